// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SystemClock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace ulmaro {

bool RealSystemClock::setLocalDateTime(const QDateTime& local, QString* reason)
{
    // One call sets the date and the time together, so no moment has one without the other.
    const QDateTime wallClock(local.date(), local.time(), Qt::LocalTime);
    timespec when{};
    when.tv_sec = static_cast<time_t>(wallClock.toSecsSinceEpoch());
    if (clock_settime(CLOCK_REALTIME, &when) == 0)
        return true;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

SystemClockPort& systemClock()
{
    static RealSystemClock clock;
    return clock;
}

} // namespace ulmaro
