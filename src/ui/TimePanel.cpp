// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TimePanel.h"

#include "platform/Busy.h"
#include "platform/DateTimeText.h"
#include "platform/MessageBox.h"
#include "platform/SystemClock.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
// Shows the workstation's time beside the server's and sets the workstation's clock from the
// latter. cmdCheckNetTime_Click reveals the panel and starts a one-second single-shot timer, whose
// tick fills both boxes through refreshTimes. cmdSync_Click runs that same tick at once, then
// parses the server box's text back into a time. m_serverTimeRead links the two steps, telling a
// real reading from the text of a failed one.
constexpr int panelHeight = 4500; // the dialog's outer height in twips while it shows
} // namespace

TimePanel::TimePanel(const Controls& controls, NetTimePort& netTime, SystemClockPort& clock,
                     MessageBoxPort& messages, BusyPort& busy, std::function<void(int)> setHeight,
                     QObject* parent)
    : QObject(parent), ui(controls), m_netTime(netTime), m_clock(clock), m_messages(messages),
      m_busy(busy), m_setHeight(std::move(setHeight)), m_timer1(new QTimer(this))
{
    ui.cmdSync->setToolTip(u"Synchornize local system time to db server time"_s);
    connect(ui.cmdSync, &QPushButton::clicked, this, &TimePanel::cmdSync_Click);
    m_timer1->setObjectName(u"Timer1"_s);
    m_timer1->setInterval(1000);
    m_timer1->setSingleShot(true);
    connect(m_timer1, &QTimer::timeout, this, &TimePanel::Timer1_Timer);
}

// Clicking again within the second restarts the wait, so only one tick follows.
void TimePanel::cmdCheckNetTime_Click()
{
    ui.fraTime->setVisible(true);
    m_setHeight(panelHeight);
    m_timer1->start();
}

// Drops a pending tick; the panel and its texts stay as they are.
void TimePanel::stop()
{
    m_timer1->stop();
}

void TimePanel::Timer1_Timer()
{
    m_timer1->stop();
    refreshTimes();
}

void TimePanel::refreshTimes()
{
    // The workstation's time is taken before the server is asked.
    ui.txtCurrTime->setText(dateTimeText(m_clock.now()));
    const TIME_OF_DAY_INFO record = GetServerTimeOfDay(ui.serverBox->text());
    // Zero seconds is what GetServerTimeOfDay gives when the read fails.
    m_serverTimeRead = record.tod_elapsedt != 0;
    ui.txtServerTime->setText(TimeOfDayToText(record));
}

void TimePanel::cmdSync_Click()
{
    Timer1_Timer(); // exactly one tick: the pending one is not asked again
    // Without the flag, a failed read's 1970-01-01 text could be parsed and set as the clock.
    const std::optional<WallClock> serverTime =
        m_serverTimeRead ? parseDateTimeText(ui.txtServerTime->text()) : std::nullopt;
    if (!serverTime) {
        m_messages.show(u"Unable to read the time of the database server."_s, applicationTitle,
                        MessageBoxPort::Icon::Exclamation);
        return;
    }
    QString reason;
    const std::optional<QDateTime> local = serverTime->local();
    if (!local)
        reason = u"the local time %1 does not exist on this workstation (its clocks skip that "
                 "hour for daylight-saving time)."_s.arg(ui.txtServerTime->text());
    // The clock is touched only when the local time exists; the message carries whichever reason
    // applies.
    if (!local || !m_clock.setLocalDateTime(*local, &reason))
        m_messages.show(u"Unable to set the system time: "_s + reason, applicationTitle,
                        MessageBoxPort::Icon::Critical);
}

QString TimePanel::GetNetTime(const QString& server)
{
    return TimeOfDayToText(GetServerTimeOfDay(server));
}

TIME_OF_DAY_INFO TimePanel::GetServerTimeOfDay(const QString& server)
{
    if (server.isEmpty())
        return localTimeOfDay(); // this computer: its own clock, no SMB server asked
    const Busy wait(m_busy);
    // Kept in a variable so that the UTF-16 pointer stays valid throughout the call.
    const QString name = u"\\\\"_s + computerOf(server);
    return remoteTimeOfDay(m_netTime, reinterpret_cast<const char16_t*>(name.utf16()))
        .value_or(TIME_OF_DAY_INFO{});
}

QString TimePanel::computerOf(const QString& server)
{
    // SQL Server's forms name an instance or a port after the computer: "host,1433",
    // "SERVER\\INSTANCE"; the time is the computer's.
    QString name = server.startsWith(u"\\\\"_s) ? server.mid(2) : server;
    // "\\SRV\INST,1433" loses its leading backslashes, then ",1433", then "\INST", leaving "SRV".
    // If nothing is left, as with ",1433", the text is returned as given.
    name = name.section(u',', 0, 0).section(u'\\', 0, 0).trimmed();
    return name.isEmpty() ? server : name;
}

TIME_OF_DAY_INFO TimePanel::localTimeOfDay() const
{
    const QDateTime now = m_clock.now();
    TIME_OF_DAY_INFO record{};
    record.tod_elapsedt = quint32(now.toSecsSinceEpoch());
    // Qt counts seconds east of UTC, the record minutes west: UTC+2 gives 7200, stored as -120.
    record.tod_timezone = -now.offsetFromUtc() / 60;
    return record;
}

// With 3600 elapsed seconds and a timezone of -60, the text reads 02:00 on 1970-01-01. Computing
// in UTC keeps this workstation's own zone and daylight-saving rules out of it.
QString TimePanel::TimeOfDayToText(const TIME_OF_DAY_INFO& record)
{
    // The server's own wall-clock time: UTC less its offset west of Greenwich.
    const QDateTime wallClock = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)
                                    .addSecs(qint64(record.tod_elapsedt))
                                    .addSecs(-qint64(record.tod_timezone) * 60);
    return dateTimeText(wallClock);
}

} // namespace ulmaro
