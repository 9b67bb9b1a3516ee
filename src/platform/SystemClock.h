// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QString>

#include <functional>

namespace ulmaro {

// Setting the workstation's clock.
class SystemClockPort
{
public:
    virtual ~SystemClockPort() = default;
    // The workstation's local date and time now.
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // Sets the local date and time (to the second). False with *reason set when the
    // system refuses, for example for want of the right to change the time.
    virtual bool setLocalDateTime(const QDateTime& local, QString* reason) = 0;
};

// clock_settime on the real-time clock: needs CAP_SYS_TIME.
class DirectSystemClock : public SystemClockPort
{
public:
    bool setLocalDateTime(const QDateTime& local, QString* reason) override;
};

// The desktop's way: systemd-timedated's SetTime over D-Bus, where polkit decides who may
// (IT grants org.freedesktop.timedate1.set-time to a group with one rule). When automatic
// time synchronisation is on, timedated refuses and the reason says so. Where no timedated
// answers on the bus, the clock falls back to direct (clock_settime).
class TimedatedClock : public SystemClockPort
{
public:
    // The bus is reached only when the clock is first set: a dialog that never syncs
    // never touches it.
    TimedatedClock(std::function<QDBusConnection()> bus, SystemClockPort& direct);
    bool setLocalDateTime(const QDateTime& local, QString* reason) override;

    static constexpr int replyTimeoutMs = 60000; // a polkit agent may ask for a password

private:
    std::function<QDBusConnection()> m_bus;
    SystemClockPort& m_direct;
};

// Timedated on the system bus, else direct.
SystemClockPort& systemClock();

} // namespace ulmaro
