// SPDX-License-Identifier: LGPL-2.1-or-later
// Setting the clock through systemd-timedated's SetTime, against a stand-in of timedated
// on a private bus of the test's own (dbus-daemon in a temp dir): the call and its
// arguments, polkit's refusal, the answer when automatic time synchronisation is on, and
// the direct call where no timedated answers. The real clock is never touched.
#include "platform/SystemClock.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

using namespace Qt::StringLiterals;
using namespace ulmaro;

namespace {

struct Script
{
    QString errorName; // empty: the call succeeds
    QString errorMessage;
    std::atomic<int> calls{0};
    std::atomic<qlonglong> usecUtc{0};
    // This and the next flag start as the opposite of what the test expects, so a call that never
    // arrived cannot pass for a right one.
    std::atomic<bool> relative{true};
    std::atomic<bool> interactive{false};
};

// timedated as this component uses it: SetTime(x usec_utc, b relative, b interactive).
class Timedate : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")

public:
    // Keeps a reference, so the script has to outlive the service.
    explicit Timedate(Script& script) : m_script(script) {}

public Q_SLOTS:
    // QtDBus derives the method's D-Bus signature from the name and the parameter types. The
    // trailing QDBusMessage is not part of it; it hands the slot the call itself, which an error
    // reply needs.
    void SetTime(qlonglong usecUtc, bool relative, bool interactive, const QDBusMessage& message)
    {
        ++m_script.calls;
        m_script.usecUtc = usecUtc;
        m_script.relative = relative;
        m_script.interactive = interactive;
        if (m_script.errorName.isEmpty())
            return; // the empty reply
        // Stops QtDBus from sending its own empty reply when the slot returns, which would tell
        // the caller that the call succeeded.
        message.setDelayedReply(true);
        // The connection named "service" is already open, so it is returned as it is and the empty
        // address is not used.
        QDBusConnection::connectToBus(QString(), u"service"_s)
            .send(message.createErrorReply(m_script.errorName, m_script.errorMessage));
    }

private:
    Script& m_script;
};

// Takes the place of the direct way to set the clock and only notes the time it was given; set
// stays empty when it was not called, and that is what the refusal test checks.
class RecordingClock : public SystemClockPort
{
public:
    std::optional<QDateTime> set;
    bool setLocalDateTime(const QDateTime& local, QString*) override
    {
        set = local;
        return true;
    }
};

} // namespace

class TestSystemClock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    Script m_script;
    Timedate* m_service = nullptr;
    // Whole seconds in local time, so multiplying the milliseconds by 1000 gives the exact
    // microseconds.
    const QDateTime m_local{QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime};

    // Qt keeps connections by name: the first call opens this one and later calls return the same.
    QDBusConnection client() { return QDBusConnection::connectToBus(m_address, u"client"_s); }

    // A separate connection from the client's, so the calls really travel over the bus.
    QDBusConnection service() { return QDBusConnection::connectToBus(m_address, u"service"_s); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed (deps/debian-packages.txt names it)");
        QFile config(m_dir.filePath(u"bus.conf"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The policy lets any client own any name, without which the test could not claim
        // org.freedesktop.timedate1 here.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                     "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:dir=" +
                     QFile::encodeName(m_dir.path()) +
                     "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                     "</policy></busconfig>\n");
        config.close();
        m_daemon.setStandardErrorFile(QProcess::nullDevice()); // its notes on fd limits
        // --nofork keeps the daemon as the direct child, so that kill() at the end reaches it; the
        // address is printed on standard output, where it is read next.
        m_daemon.start(daemon, {u"--config-file="_s + config.fileName(), u"--nofork"_s,
                                u"--print-address=1"_s});
        QVERIFY(m_daemon.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(client().isConnected());
        m_serviceThread.start();
        m_service = new Timedate(m_script);
        // QtDBus runs the slots in the thread the object lives in, so this has to come before the
        // object is exported.
        m_service->moveToThread(&m_serviceThread);
        QVERIFY(service().registerObject(u"/org/freedesktop/timedate1"_s, m_service,
                                         QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        // The thread must have ended before the object is deleted, or a slot could still be
        // running in it.
        m_serviceThread.quit();
        m_serviceThread.wait();
        delete m_service;
        QDBusConnection::disconnectFromBus(u"client"_s);
        QDBusConnection::disconnectFromBus(u"service"_s);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void withoutTimedatedTheClockIsSetDirectly()
    {
        // Makes sure that nobody owns the name, whatever ran before.
        service().unregisterService(u"org.freedesktop.timedate1"_s);
        RecordingClock direct;
        // The bus is passed as a function that returns a connection, not as a connection.
        TimedatedClock clock([this] { return client(); }, direct);
        QString reason;
        QVERIFY2(clock.setLocalDateTime(m_local, &reason), qPrintable(reason));
        // The time has to arrive unchanged, still as local time.
        QCOMPARE(direct.set, std::optional(m_local));
    }

    void setTimeReachesTimedated_data()
    {
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QString>("said"); // in the reason; empty when the call succeeds
        QTest::newRow("granted") << QString() << QString();
        // For each refusal the reason must name something the administrator can act on: here the
        // polkit action to grant, in the next row the command that switches synchronisation off.
        QTest::newRow("polkit refuses")
            << u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s
            << u"org.freedesktop.timedate1.set-time"_s;
        QTest::newRow("automatic time synchronisation is on")
            << u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s
            << u"timedatectl set-ntp false"_s;
    }
    void setTimeReachesTimedated()
    {
        QFETCH(QString, errorName);
        QFETCH(QString, said);
        QVERIFY(service().registerService(u"org.freedesktop.timedate1"_s));
        m_script.errorName = errorName;
        m_script.errorMessage = u"refused by the stand-in"_s;
        // The script is shared by all rows, so the count starts again in each.
        m_script.calls = 0;
        RecordingClock direct;
        TimedatedClock clock([this] { return client(); }, direct);
        QString reason;
        // The expected text doubles as the expected result: an empty one means that the call
        // succeeds.
        QCOMPARE(clock.setLocalDateTime(m_local, &reason), said.isEmpty());
        // Exactly one call, so a refusal is not tried again either.
        QCOMPARE(m_script.calls.load(), 1);
        // D-Bus carries UTC: the local time is turned into milliseconds since 1970 and then into
        // microseconds.
        QCOMPARE(m_script.usecUtc.load(), m_local.toMSecsSinceEpoch() * 1000);
        QVERIFY(!m_script.relative);
        QVERIFY(m_script.interactive);
        QVERIFY(!direct.set); // a refusal is never worked around
        // Every string contains the empty one, so this checks nothing in the granted row.
        QVERIFY2(reason.contains(said), qPrintable(reason));
    }
};

QTEST_GUILESS_MAIN(TestSystemClock)
#include "TestSystemClock.moc"
