// SPDX-License-Identifier: LGPL-2.1-or-later
// The time panel with a scripted time source and a recording clock: the real clock is
// never set. The workstation runs in New York (TZ from the test's environment).
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "platform/NetTime.h"
#include "platform/SystemClock.h"
#include "ui/TimePanel.h"
#include "ui/Twips.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

// Answers with the scripted record (or a failure) and notes each name it was asked for.
class ScriptedNetTime : public NetTimePort
{
public:
    // Left empty, it makes the next read fail; a test that wants a successful read sets it first.
    std::optional<TIME_OF_DAY_INFO> answer;
    QStringList names; // "<local>" for this computer
    // Counts the buffers given back, to be held against the number of reads.
    int freed = 0;
    // Sampled during the read, because the cursor has been restored by the time the caller
    // returns.
    bool cursorWasWaiting = false;

    // Hands out a buffer on failure as well, holding an all-zero record, so the caller has to free
    // it on both paths. Zero is returned for success and a non-zero status for failure.
    quint32 NetRemoteTOD(const char16_t* serverName, quint8** buffer) override
    {
        names << (serverName ? QString::fromUtf16(serverName) : u"<local>"_s);
        cursorWasWaiting = QApplication::overrideCursor() &&
                           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        *buffer =
            reinterpret_cast<quint8*>(new TIME_OF_DAY_INFO(answer.value_or(TIME_OF_DAY_INFO{})));
        return answer ? 0 : 1003;
    }
    // Casts back to the allocated type before deleting, since deleting through a void pointer is
    // undefined.
    void NetApiBufferFree(void* buffer) override
    {
        ++freed;
        delete static_cast<TIME_OF_DAY_INFO*>(buffer);
    }
};

class RecordingClock : public SystemClockPort
{
public:
    // Holds only the times that were accepted, so an empty list proves that the clock was left
    // alone.
    QList<QDateTime> set;
    // When not empty, setLocalDateTime gives this text as its reason and records nothing.
    QString refusal;
    std::optional<QDateTime> pinned; // "now", when a test fixes it
    QDateTime now() const override { return pinned.value_or(QDateTime::currentDateTime()); }
    bool setLocalDateTime(const QDateTime& local, QString* reason) override
    {
        if (!refusal.isEmpty()) {
            *reason = refusal;
            return false;
        }
        set << local;
        return true;
    }
};

// Builds a record from a UTC moment and an offset counted in minutes west of Greenwich: 300 means
// UTC-5 and -480 means UTC+8. The seconds must fit in 32 unsigned bits.
TIME_OF_DAY_INFO at(const QDateTime& utc, qint32 minutesWest)
{
    TIME_OF_DAY_INFO record{};
    record.tod_elapsedt = quint32(utc.toSecsSinceEpoch());
    record.tod_timezone = minutesWest;
    return record;
}

} // namespace

// Each test works on a new dialog wired to the doubles below, then reads the boxes, the recorded
// clock settings and the messages shown. Since init() runs before every data row too, no answer or
// count carries over.
class TestTimePanel : public QObject
{
    Q_OBJECT

    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;
    ScriptedNetTime m_time;
    RecordingClock m_clock;
    // Declared after the doubles it is given, so it is destroyed before them even if cleanup() has
    // not run.
    std::unique_ptr<frmMain> m_dialog;

    QLineEdit* box(const QString& name) { return m_dialog->findChild<QLineEdit*>(name); }
    QPushButton* button(const QString& name) { return m_dialog->findChild<QPushButton*>(name); }

private Q_SLOTS:
    // The expected texts put the month first and use AM and PM, so the locale is fixed rather than
    // taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init()
    {
        m_messages = ScriptedMessageBox();
        m_time = ScriptedNetTime();
        m_clock = RecordingClock();
        m_dialog = std::make_unique<frmMain>(DialogPorts{
            .messages = m_messages, .hostWindow = m_host, .netTime = m_time, .clock = m_clock});
        m_dialog->Form_Load();
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }
    void cleanup() { m_dialog.reset(); }

    void serverNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("asked");
        QTest::newRow("a name gets the prefix") << u"dbserver"_s << u"\\\\dbserver"_s;
        QTest::newRow("(LOCAL) is not translated") << u"(LOCAL)"_s << u"\\\\(LOCAL)"_s;
        QTest::newRow("a prefix is kept") << u"\\\\dbserver"_s << u"\\\\dbserver"_s;
        QTest::newRow("host,port: the host") << u"10.1.2.3,1433"_s << u"\\\\10.1.2.3"_s;
        QTest::newRow("SERVER\\INSTANCE: the server") << u"DBSRV\\SQLEXPRESS"_s << u"\\\\DBSRV"_s;
        // Both cuts apply at once: the leading prefix must survive while the later backslash and
        // the port are dropped, leaving only DBSRV behind the prefix.
        QTest::newRow("with the prefix too") << u"\\\\DBSRV\\SQL2,1500"_s << u"\\\\DBSRV"_s;
    }
    // No answer is scripted, so every row takes the failure path; the buffer and the cursor must
    // be put right there as well.
    void serverNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, asked);
        m_dialog->findChild<TimePanel*>()->GetNetTime(typed);
        QCOMPARE(m_time.names, QStringList{asked});
        QCOMPARE(m_time.freed, 1); // freed after a failure too
        QVERIFY(m_time.cursorWasWaiting);
        QCOMPARE(QApplication::overrideCursor(), nullptr); // restored after the failure
    }

    void texts_data()
    {
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<int>("minutesWest");
        QTest::addColumn<QString>("text");
        const QDateTime utc(QDate(2026, 12, 24), QTime(15, 4, 5), Qt::UTC);
        QTest::newRow("at Greenwich") << utc << 0 << u"12/24/2026 3:04:05 PM"_s;
        // The offset is subtracted: 15:04:05 less -480 minutes is 23:04:05, shown as 11:04:05 PM.
        QTest::newRow("east: UTC+8") << utc << -480 << u"12/24/2026 11:04:05 PM"_s;
        QTest::newRow("west: UTC-5") << utc << 300 << u"12/24/2026 10:04:05 AM"_s;
        // 15:04:05 plus ten hours is 1:04:05 on the next day, so the date has to move with the
        // time.
        QTest::newRow("east past midnight") << utc << -600 << u"12/25/2026 1:04:05 AM"_s;
        // 5:00 UTC less 300 minutes is 0:00:00, and at exactly midnight the text drops the time
        // and keeps the date.
        QTest::newRow("exactly midnight")
            << QDateTime(QDate(2026, 12, 25), QTime(5, 0), Qt::UTC) << 300 << u"12/25/2026"_s;
    }
    void texts()
    {
        QFETCH(QDateTime, utc);
        QFETCH(int, minutesWest);
        QFETCH(QString, text);
        QCOMPARE(TimePanel::TimeOfDayToText(at(utc, minutesWest)), text);
        // An all-zero record is the start of 1970 at midnight, hence a date alone. The box shows
        // this same text after a failed read.
        QCOMPARE(TimePanel::TimeOfDayToText(TIME_OF_DAY_INFO{}), u"1/1/1970"_s);
    }

    void theButtonShowsThePanelAndFillsBothBoxesAfterATick()
    {
        auto* timer = m_dialog->findChild<QTimer*>(u"Timer1"_s);
        QVERIFY(!m_dialog->findChild<QGroupBox*>(u"fraTime"_s)->isVisible());
        QCOMPARE(button(u"cmdSync"_s)->toolTip(),
                 u"Synchornize local system time to db server time"_s);
        m_time.answer = at(QDateTime(QDate(2026, 12, 24), QTime(15, 4, 5), Qt::UTC), 0);
        box(u"txtLogIn(0)"_s)->setText(u"db1"_s);
        box(u"txtServerTime"_s)->setText(u"typed by hand"_s);
        // Taken before the click, as opening the panel may change the height but not the width.
        const int width = m_dialog->frameGeometry().width();

        button(u"cmdCheckNetTime(3)"_s)->click();
        QVERIFY(m_dialog->findChild<QGroupBox*>(u"fraTime"_s)->isVisible());
        QCOMPARE(m_dialog->frameGeometry().height(), twipsToPixels(QSize(0, 4500)).height());
        QCOMPARE(m_dialog->frameGeometry().width(), width);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        // The click only starts the timer. No events have been processed since, so the tick cannot
        // have come yet.
        QVERIFY(m_time.names.isEmpty()); // nothing before the tick

        // Runs the event loop for up to three seconds, which leaves ample room for the one-second
        // timer.
        QTRY_COMPARE_WITH_TIMEOUT(m_time.names, QStringList{u"\\\\db1"_s}, 3000);
        QVERIFY(!timer->isActive()); // one tick
        QCOMPARE(box(u"txtServerTime"_s)->text(), u"12/24/2026 3:04:05 PM"_s);
        QVERIFY(!box(u"txtCurrTime"_s)->text().isEmpty());
    }

    // 15:04:05 UTC is 23:04:05 at the server, and those hours go to the clock as they are;
    // converting them to New York time would give 10:04:05.
    void syncRefreshesFirstAndSetsTheServersWallClockTime()
    {
        // The server runs at UTC+8; the workstation in New York gets the server's hours.
        m_time.answer = at(QDateTime(QDate(2026, 12, 24), QTime(15, 4, 5), Qt::UTC), -480);
        box(u"txtServerTime"_s)->setText(u"1/2/2000 1:00:00 AM"_s); // overwritten first
        button(u"cmdSync"_s)->click();
        QCOMPARE(m_time.names.size(), 1);
        QCOMPARE(m_clock.set.size(), 1);
        QCOMPARE(m_clock.set[0].date(), QDate(2026, 12, 24));
        QCOMPARE(m_clock.set[0].time(), QTime(23, 4, 5));
        QVERIFY(m_messages.shown.isEmpty());
    }

    // The failed read still puts the 1970 text in the box, so Sync must tell it from a real time
    // and must not pass it to the clock.
    void syncAfterAFailedReadSetsNothing()
    {
        button(u"cmdSync"_s)->click();
        QCOMPARE(box(u"txtServerTime"_s)->text(), u"1/1/1970"_s);
        QVERIFY(m_clock.set.isEmpty());
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, u"Unable to read the time of the database server."_s);
        QCOMPARE(m_messages.shown[0].icon, MessageBoxPort::Icon::Exclamation);
        QCOMPARE(m_messages.shown[0].title, u"ULMARO Current User"_s);
    }

    void anEmptyServerBoxReadsThisComputersClock()
    {
        // New York in December: five hours west of Greenwich.
        m_clock.pinned = QDateTime(QDate(2026, 12, 24), QTime(9, 30, 0), Qt::LocalTime);
        QCOMPARE(m_dialog->findChild<TimePanel*>()->GetNetTime(QString()),
                 u"12/24/2026 9:30:00 AM"_s);
        QVERIFY(m_time.names.isEmpty()); // no SMB server asked
    }

    void theWorkstationAtExactlyMidnightShowsTheDateAlone()
    {
        // The 123 milliseconds must not count: the time is still midnight to the second, so only
        // the date is shown. No answer is scripted, so the workstation's box is filled even though
        // the server read fails.
        m_clock.pinned = QDateTime(QDate(2026, 12, 24), QTime(0, 0, 0, 123), Qt::LocalTime);
        box(u"txtLogIn(0)"_s)->setText(u"db1"_s);
        button(u"cmdSync"_s)->click();
        QCOMPARE(box(u"txtCurrTime"_s)->text(), u"12/24/2026"_s);
    }

    // Sync has to cancel the pending tick. If it did not, the wait of 1500 ms would outlast the
    // 1000 ms timer and a second name would be recorded.
    void syncRightAfterTimeSyncAsksOnce()
    {
        m_time.answer = at(QDateTime(QDate(2026, 12, 24), QTime(15, 4, 5), Qt::UTC), 0);
        box(u"txtLogIn(0)"_s)->setText(u"db1"_s);
        button(u"cmdCheckNetTime(3)"_s)->click();
        button(u"cmdSync"_s)->click(); // before the panel's tick
        QTest::qWait(1500);            // past the tick that Sync took the place of
        QCOMPARE(m_time.names.size(), 1);
        QCOMPARE(m_clock.set.size(), 1);
    }

    void aTimeTheWorkstationSkipsIsAClockRefusal()
    {
        // 2:30 AM on 8 March 2026 does not exist in New York: the clocks go from 2 to 3.
        m_time.answer = at(QDateTime(QDate(2026, 3, 8), QTime(2, 30, 0), Qt::UTC), 0);
        // The clock double has no refusal set and would accept any time, so the error must arise
        // before the time reaches it.
        box(u"txtLogIn(0)"_s)->setText(u"db1"_s);
        button(u"cmdSync"_s)->click();
        QCOMPARE(box(u"txtServerTime"_s)->text(), u"3/8/2026 2:30:00 AM"_s);
        QVERIFY(m_clock.set.isEmpty());
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY2(m_messages.shown[0].text.startsWith(u"Unable to set the system time: "_s) &&
                     m_messages.shown[0].text.contains(u"does not exist"_s),
                 qPrintable(m_messages.shown[0].text));
        QCOMPARE(m_messages.shown[0].icon, MessageBoxPort::Icon::Critical);
    }

    // The clock's own reason is appended to the fixed wording, and the dialog stays open so that
    // the user can go on.
    void aRefusalToSetTheClockIsReported()
    {
        m_time.answer = at(QDateTime(QDate(2026, 12, 24), QTime(15, 4, 5), Qt::UTC), 0);
        m_clock.refusal = u"Operation not permitted"_s;
        button(u"cmdSync"_s)->click();
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text,
                 u"Unable to set the system time: Operation not permitted"_s);
        QCOMPARE(m_messages.shown[0].icon, MessageBoxPort::Icon::Critical);
        QVERIFY(m_dialog->isVisible());
    }
};

ULMARO_TEST_MAIN(TestTimePanel)
#include "TestTimePanel.moc"
