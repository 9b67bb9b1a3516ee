// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QDateTime>
#include <QString>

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

// clock_settime on the real-time clock.
class RealSystemClock : public SystemClockPort
{
public:
    bool setLocalDateTime(const QDateTime& local, QString* reason) override;
};

SystemClockPort& systemClock();

} // namespace ulmaro
