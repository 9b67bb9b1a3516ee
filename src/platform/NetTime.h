// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QtGlobal>

#include <optional>

namespace ulmaro {

// A computer's time of day as the network call returns it (48 bytes).
struct TIME_OF_DAY_INFO
{
    quint32 tod_elapsedt; // seconds since 1970-01-01 00:00:00 UTC
    quint32 tod_msecs;
    quint32 tod_hours;
    quint32 tod_mins;
    quint32 tod_secs;
    quint32 tod_hunds;
    qint32 tod_timezone; // minutes west of UTC: east of Greenwich is negative
    quint32 tod_tinterval;
    quint32 tod_day;
    quint32 tod_month;
    quint32 tod_year;
    quint32 tod_weekday;
};
static_assert(sizeof(TIME_OF_DAY_INFO) == 48);

// Asking a computer for its time of day over the network.
class NetTimePort
{
public:
    virtual ~NetTimePort() = default;
    // serverName: "\\name" (NUL-terminated) or null for this computer. 0 is success and
    // *buffer then holds a TIME_OF_DAY_INFO; free the buffer whatever the result.
    virtual quint32 NetRemoteTOD(const char16_t* serverName, quint8** buffer) = 0;
    virtual void NetApiBufferFree(void* buffer) = 0;
};

// What libnetapi answers for any failure to connect, and what this port answers when the
// time cannot be had at all.
inline constexpr quint32 netTimeNotAvailable = 1003;

// Samba's libnetapi, asked in a helper process of the component's own (ulmaro-nettime):
// libnetapi prints to standard output, which is the host's, and has no time-out (a
// silent server holds it 20 seconds), so the helper is ended at the deployment's
// [TimeSync] Timeout. Without Samba or the helper every call fails.
class SambaNetTime : public NetTimePort
{
public:
    quint32 NetRemoteTOD(const char16_t* serverName, quint8** buffer) override;
    void NetApiBufferFree(void* buffer) override;
};

NetTimePort& systemNetTime();

// One query through the port: the call, the copy of the record out of its buffer, and the
// buffer freed whatever the result. No value when the time could not be read.
std::optional<TIME_OF_DAY_INFO> remoteTimeOfDay(NetTimePort& port, const char16_t* serverName);

} // namespace ulmaro
