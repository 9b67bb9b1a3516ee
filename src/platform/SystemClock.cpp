// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SystemClock.h"

#include <QDBusError>
#include <QDBusMessage>

#include <cerrno>
#include <cstring>
#include <ctime>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
// One instant for both: the wall-clock time as this workstation reads it.
QDateTime asLocal(const QDateTime& local)
{
    // Only the date and time fields are kept and any zone in local is dropped: 14:30 marked as UTC
    // becomes 14:30 in this workstation's zone.
    return QDateTime(local.date(), local.time(), Qt::LocalTime);
}

// Begins with a space because it is appended to a finished sentence.
const QString grantHint =
    u" IT grants the right with a polkit rule for org.freedesktop.timedate1.set-time (see "
    "the README of ulmaro-currentuser)."_s;
} // namespace

bool DirectSystemClock::setLocalDateTime(const QDateTime& local, QString* reason)
{
    // One call sets the date and the time together, so no moment has one without the other.
    timespec when{};
    // tv_nsec stays 0, so the fraction is dropped: 10:15:30.900 sets 10:15:30.
    when.tv_sec = static_cast<time_t>(asLocal(local).toSecsSinceEpoch());
    if (clock_settime(CLOCK_REALTIME, &when) == 0)
        return true;
    // errno is read before any other system call can replace it.
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

TimedatedClock::TimedatedClock(std::function<QDBusConnection()> bus, SystemClockPort& direct)
    : m_bus(std::move(bus)), m_direct(direct)
{
}

bool TimedatedClock::setLocalDateTime(const QDateTime& local, QString* reason)
{
    // The bus is asked for at each call, so a connection that is missing now does not decide later
    // calls.
    QDBusConnection bus = m_bus();
    if (!bus.isConnected())
        return m_direct.setLocalDateTime(local, reason);
    // The factor 1000 turns milliseconds into microseconds, so 1700000000123 is sent as
    // 1700000000123000 and the fraction survives, unlike on the direct route. The false marks the
    // time as absolute, the true permits interaction.
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.timedate1"_s, u"/org/freedesktop/timedate1"_s,
        u"org.freedesktop.timedate1"_s, u"SetTime"_s);
    // Microseconds since the epoch in UTC, absolute, and polkit may ask the user.
    call << qlonglong(asLocal(local).toMSecsSinceEpoch()) * 1000 << false << true;
    call.setInteractiveAuthorizationAllowed(true);
    // Blocks the calling thread until the reply or the time-out; a time-out comes back as an error
    // message and ends in the last branch below.
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    const QString name = reply.errorName();
    // These names mean that no service took the request, so the direct route is tried. A refusal
    // is not in the list: it is reported to the caller and the clock stays as it was.
    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == u"org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == u"org.freedesktop.DBus.Error.NoServer" ||
        name == u"org.freedesktop.systemd1.NoSuchUnit")
        return m_direct.setLocalDateTime(local, reason); // no timedated on this machine
    if (reason) {
        if (name == u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled")
            *reason = u"automatic time synchronisation (NTP) is on, so the system keeps the "
                      "clock itself; an administrator turns it off with "
                      "\"timedatectl set-ntp false\" to set it by hand."_s;
        else if (name == u"org.freedesktop.DBus.Error.AccessDenied" ||
                 name == u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
                 name.startsWith(u"org.freedesktop.PolicyKit1.Error."_s))
            *reason =
                u"this user may not change the system time (%1)."_s.arg(reply.errorMessage()) +
                grantHint;
        else
            *reason = u"systemd-timedated answered: %1 (%2)"_s.arg(reply.errorMessage(), name);
    }
    return false;
}

SystemClockPort& systemClock()
{
    // direct is constructed before clock, which is given it, and function statics are destroyed in
    // reverse order, so it outlives clock.
    static DirectSystemClock direct;
    static TimedatedClock clock([] { return QDBusConnection::systemBus(); }, direct);
    return clock;
}

} // namespace ulmaro
