// SPDX-License-Identifier: LGPL-2.1-or-later
// The libfprint reader end to end: F11 on the logon dialog creates the real plugin by its
// ProgID, which starts the real helper, whose reader is libfprint's virtual image device
// fed with touches cut from the fixture images. The prints are enrolled through the same
// helper and stored with the enrolment login, as an enrolment station would.
#include "HelperEnrolment.h"
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "VirtualFinger.h"

#include "db/ConnectionString.h"
#include "db/SharedObjects.h"
#include "fingerprint/fprint/HelperClient.h"
#include "platform/Beep.h"
#include "state/CurrentUserState.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <ulmaro/ComSupport.h>

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <signal.h>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

// The reader's window once it asks for the finger, or null.
QDialog* readerWindow()
{
    // A closed dialog can still exist, so the name alone is not enough. The cast relies on that
    // object name being used for a QDialog.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"ThumbGateReader"_s && w->isVisible())
            return static_cast<QDialog*>(w);
    return nullptr;
}

QString promptOf(QDialog* window)
{
    return window->findChild<QLabel*>(u"lblPrompt"_s)->text();
}

// The plugin's helper: the one ulmaro-fprint reader this process started.
pid_t readerHelper()
{
    // Searches the process table for a child of this process with the helper's name, and gives -1
    // when there is none.
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        // Not every directory under /proc is a process, and a process may end between the listing
        // and the open; both are passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(stat.readAll());
        // The name in parentheses may itself hold spaces or parentheses, so the split starts two
        // characters past the last closing one. From "4242 (ulmaro-fprint) S 4100 1" it gives S,
        // 4100 and 1, so field 1 is the parent's id.
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        if (text.contains(u"(ulmaro-fprint)"_s) && fields.value(1) == self)
            return pid_t(entry.toInt());
    }
    return -1;
}

const QString placeFinger = u"Place your finger on the reader"_s;

// The tests' deployment file with the virtual device allowed, and these reader settings.
QByteArray readerDeployment(const QByteArray& more = QByteArray())
{
    // The lines go right under the section's header. Each added setting must end with a line
    // break, as "MatchThreshold=50\n" does, or it would run into the next one. The short time-out
    // keeps the test without a touch brief.
    return testDeployment().replace("[Fingerprint]\n", "[Fingerprint]\nAllowVirtualDevices=yes\n"
                                                       "ScanTimeout=2\n" +
                                                           more);
}

// The reader's audit records since the test began, as the component logs them.
QStringList scanRecords;
QtMessageHandler previousHandler = nullptr;
void keepScanRecords(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(u"reader-scan "_s))
        scanRecords.append(message);
    // Everything is passed on, records included, so that QTest still sees the messages it prints
    // or expects.
    previousHandler(type, context, message);
}

// The score of the one record that names the employee accepted, or -1.
int acceptedScore(const QString& employee)
{
    // The employee code goes into the pattern as it is, so it must hold no regular-expression
    // characters. A record with "employee=E1001 score=57 " gives 57; "score=unknown" does not
    // match and gives -1.
    const QRegularExpression accepted(
        u"^reader-scan accepted .* employee=%1 score=(\\d+) "_s.arg(employee));
    // More than one record also gives -1, so a scan that was reported twice cannot pass as
    // accepted.
    if (scanRecords.size() != 1 || !accepted.match(scanRecords[0]).hasMatch())
        return -1;
    return accepted.match(scanRecords[0]).captured(1).toInt();
}

} // namespace

// Runs real scans through the plugin, its helper process and libfprint, with only the finger
// simulated. Since F11 blocks until the scan ends, each test first starts a timer that waits for
// the reader's prompt and then touches, cancels or kills. initTestCase() enrols E1001 and E1002
// through a helper of its own; afterwards the plugin's helper may live on from test to test, so
// whatever changes its environment must end it first. Results are read from the user record, the
// messages, the beeps and the audit records.
class TestFingerprintReader : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    std::unique_ptr<PasswordDb> m_db;
    // Holds the virtual device's socket, so it must last as long as a helper or the finger may use
    // it.
    QTemporaryDir m_dir;
    std::unique_ptr<DeploymentOverride> m_deployment;
    std::optional<VirtualFinger> m_finger; // once $FP_VIRTUAL_IMAGE is set
    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;
    CountingBeep m_beep;

    // The handle is passed by value but shares the one open connection. A failed check returns
    // from here only, so the caller goes on without the row.
    void store(QSqlDatabase enrolment, const QString& employee, const QByteArray& stored,
               int finger = 2, const QString& driver = u"virtual_image"_s)
    {
        QSqlQuery insert(enrolment);
        QVERIFY(insert.prepare(u"INSERT INTO Password.dbo.tbFingerprint (EmployeeID, Finger, "
                               "Driver, DeviceId, Template, EnrolledBy, WitnessedBy) "
                               "VALUES (?, ?, ?, '0', ?, 'E1003', 'E1002')"_s));
        // Bound by position, so the order must stay that of the placeholders: employee, finger,
        // driver, template.
        for (const QVariant& value :
             {QVariant(employee), QVariant(finger), QVariant(driver), QVariant(stored)})
            insert.addBindValue(value);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }

    // F11 on a new logon dialog with this touch: who signed in.
    QString signInWith(const Touch& touch)
    {
        // Cleared first, so that an empty result means this touch signed no one in. Messages,
        // beeps and audit records are not cleared and add up over several calls within a test.
        currentUser() = CurrentUserState();
        auto dialog = logonDialog();
        QTimer poll;
        // Must be armed before the key press, which returns only when the scan is over; the timer
        // fires in the event loop that runs meanwhile.
        whenTheReaderAsks([&](QDialog*) { m_finger->place(touch); }, poll);
        QTest::keyClick(dialog->findChild<QLineEdit*>(u"txtIDNumber"_s), Qt::Key_F11);
        return currentUser().EmployeeCode;
    }

    std::unique_ptr<frmMain> logonDialog()
    {
        auto dialog = std::make_unique<frmMain>(
            DialogPorts{.messages = m_messages, .hostWindow = m_host, .beep = m_beep});
        dialog->Form_Load();
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            qWarning("the logon dialog was not exposed");
        return dialog;
    }

    // Ends the plugin's helper, so that the next scan starts one with the environment then.
    void endTheHelper()
    {
        // The check matters: given -1, kill would signal every process this one may signal.
        if (const pid_t helper = readerHelper(); helper > 0) {
            ::kill(helper, SIGKILL);
            // A killed child keeps its entry in /proc until this process has collected it, so the
            // wait lets the event loop run until the entry is gone.
            QTRY_VERIFY(readerHelper() < 0);
        }
    }

    // Runs act on the reader's window once it asks for the finger, while F11 waits.
    void whenTheReaderAsks(const std::function<void(QDialog*)>& act, QTimer& poll)
    {
        // The timer belongs to the caller and is held by reference, so it must live until the key
        // press returns. Its end also stops the polling if the reader never asks.
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&poll, act] {
            // The window alone is not enough: a touch sent before the prompt appears could come
            // before the reader is waiting for one.
            if (QDialog* window = readerWindow(); window && promptOf(window) == placeFinger) {
                // Stopped before acting, so that the action runs once even if it lets the event
                // loop run.
                poll.stop();
                act(window);
            }
        });
        poll.start();
    }

private Q_SLOTS:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(keepScanRecords);
        // The audit records are at info level; were that level filtered out, the handler would see
        // none and acceptedScore() would give -1.
        QLoggingCategory::setFilterRules(u"ulmaro.audit.info=true"_s);
        QVERIFY(m_dir.isValid());
        // Set before the finger is made and before a helper starts, since a child process gets its
        // environment when it starts.
        qputenv("FP_VIRTUAL_IMAGE", QFile::encodeName(m_dir.filePath(u"reader"_s)));
        m_finger.emplace();
        m_deployment = std::make_unique<DeploymentOverride>(readerDeployment());
        m_db = std::make_unique<PasswordDb>();
        QFile::remove(qEnvironmentVariable("ULMARO_CLASS_REGISTRY"));
        // The handle is not kept and the library not closed, so the plugin stays loaded for the
        // whole run.
        void* plugin = dlopen(ULMARO_FPRINT_READER, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(plugin, dlerror());
        QCOMPARE(reinterpret_cast<DllRegisterServerFunction>(dlsym(plugin, "DllRegisterServer"))(),
                 S_OK);

        // A connection under its own name leaves the application's connection alone and lets later
        // tests fetch this one by that name.
        QSqlDatabase enrolment = QSqlDatabase::addDatabase(u"QODBC"_s, u"enrolment"_s);
        PgCluster station = m_cluster;
        station.login = u"ulmaro_enrol"_s;
        enrolment.setDatabaseName(toOdbcConnectionString(station.connectionString(), QString()));
        QVERIFY2(enrolment.open(), qPrintable(enrolment.lastError().text()));
        // Only the two prints stored below may be candidates; one left by an earlier run could be
        // matched as well and change who is named.
        QSqlQuery(enrolment).exec(u"DELETE FROM Password.dbo.tbFingerprint"_s);
        {
            // Lives in a block of its own, so that it is gone before the plugin starts its helper
            // for the same virtual device.
            fprint::HelperClient helper;
            QString why;
            QVERIFY2(helper.ensureReady(true, &why), qPrintable(why));
            QCOMPARE(helper.driver(), u"virtual_image"_s);
            // E1001 gets the tented arch and E1002 the arch. Later touches must use these names to
            // be recognised; the right loop is enrolled for no one.
            for (const auto& [employee, finger] :
                 {std::pair{u"E1001"_s, "tented_arch"}, {u"E1002"_s, "arch"}}) {
                const QByteArray stored = enrolThroughHelper(helper, *m_finger, finger);
                // Serialised libfprint prints begin with these three characters, so an enrolment
                // that brought no print is caught before it is stored.
                QVERIFY2(stored.startsWith("FP3"), finger);
                store(enrolment, employee, stored);
            }
        }
        QFile::remove(m_dir.filePath(u"reader"_s)); // the next helper's device listens there
    }

    // The helper and the deployment file are left as they are. The audit records are emptied,
    // because acceptedScore() accepts only a list of one.
    void init()
    {
        storeClusterSettings(m_cluster);
        currentUser() = CurrentUserState();
        m_messages = ScriptedMessageBox();
        m_beep = CountingBeep();
        scanRecords.clear();
    }

    // Takes the handler out before the test object and the list of records are torn down.
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void f11SignsInByFinger_data()
    {
        // The rows follow one rule: a scan that ends without naming anyone beeps once and shows no
        // message, while a failing reader shows a message and does not beep.
        QTest::addColumn<QString>("act");
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QString>("message");
        QTest::newRow("an enrolled finger's new touch")
            << u"touch E1001"_s << u"E1001"_s << 0 << QString();
        QTest::newRow("a stranger's finger") << u"stranger"_s << QString() << 1 << QString();
        QTest::newRow("a retry prompt, then the touch")
            << u"retry"_s << u"E1001"_s << 0 << QString();
        QTest::newRow("a device error")
            << u"device error"_s << QString() << 0 << u"The fingerprint reader is not available."_s;
        QTest::newRow("the reader unplugged")
            << u"removed"_s << QString() << 0 << u"The fingerprint reader is not available."_s;
        QTest::newRow("the reader too hot: said, and empty")
            << u"too hot"_s << QString() << 1 << QString();
        QTest::newRow("Cancel") << u"cancel"_s << QString() << 1 << QString();
        // This act matches no branch below, so no touch comes and the two-second time-out from the
        // deployment ends the scan.
        QTest::newRow("the time-out") << u"nothing"_s << QString() << 1 << QString();
        QTest::newRow("the helper killed mid-scan")
            << u"kill"_s << QString() << 0 << u"The fingerprint reader is not available."_s;
    }
    void f11SignsInByFinger()
    {
        QFETCH(QString, act);
        QFETCH(QString, signedIn);
        QFETCH(int, beeps);
        QFETCH(QString, message);
        auto dialog = logonDialog();
        QString secondPrompt;
        // Both timers are declared out here because they must outlive the callbacks that start
        // them while the scan is running.
        QTimer poll, prompted;
        // Once the window shows another prompt: that prompt noted, then the next act.
        auto afterThePrompt = [&](QDialog* window, std::function<void()> next) {
            prompted.setInterval(20);
            // The window and the next act are captured by copy, since they are parameters of a
            // call that has returned by the time the timer fires.
            connect(&prompted, &QTimer::timeout, this, [&, window, next] {
                // The old prompt still stands, so the reader has not yet dealt with what was sent;
                // the timer looks again in 20 ms.
                if (promptOf(window) == placeFinger)
                    return;
                prompted.stop();
                secondPrompt = promptOf(window);
                next();
            });
            prompted.start();
        };
        whenTheReaderAsks(
            [&](QDialog* window) {
                if (act == u"touch E1001"_s)
                    m_finger->place(touchOf("tented_arch", 5));
                else if (act == u"stranger"_s)
                    m_finger->place(touchOf("loop-right", 5));
                else if (act == u"device error"_s)
                    m_finger->send(VirtualFinger::error());
                else if (act == u"removed"_s)
                    m_finger->send(VirtualFinger::error(0x100)); // FP_DEVICE_ERROR_REMOVED
                else if (act == u"cancel"_s)
                    window->findChild<QPushButton*>(u"cmdCancel"_s)->click();
                else if (act == u"kill"_s)
                    ::kill(readerHelper(), SIGKILL);
                else if (act == u"retry"_s) {
                    m_finger->send(VirtualFinger::retry());
                    // The second touch waits for the new prompt, so the test proves both that the
                    // retry is shown and that the same scan can still succeed.
                    afterThePrompt(window, [&] { m_finger->place(touchOf("tented_arch", 6)); });
                } else if (act == u"too hot"_s) {
                    m_finger->send(VirtualFinger::error(0x101)); // FP_DEVICE_ERROR_TOO_HOT
                    // The notice stays until the window is closed, so the test cancels it. That
                    // makes the result empty, with a beep and no message box.
                    afterThePrompt(window, [window] {
                        window->findChild<QPushButton*>(u"cmdCancel"_s)->click();
                    });
                }
            },
            poll);
        // Returns only when the scan has ended; the acts above run from the timers during this
        // call.
        QTest::keyClick(dialog->findChild<QLineEdit*>(u"txtIDNumber"_s), Qt::Key_F11);

        QCOMPARE(currentUser().Connected, signedIn.isEmpty() ? automationFalse : automationTrue);
        QCOMPARE(currentUser().EmployeeCode, signedIn);
        QCOMPARE(m_beep.beeps, beeps);
        QCOMPARE(m_messages.shown.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(m_messages.shown[0].text.startsWith(message),
                     qPrintable(m_messages.shown[0].text));
        // The score must be a number of 40 or more: an accepted scan without a score gives -1 and
        // fails here.
        if (!signedIn.isEmpty()) // with the score libfprint told
            QVERIFY2(acceptedScore(signedIn) >= 40, qPrintable(scanRecords.join(u'\n')));
        if (act == u"retry"_s)
            QVERIFY2(!secondPrompt.isEmpty(), "the retry was not shown");
        if (act == u"too hot"_s)
            QVERIFY2(secondPrompt.contains(u"too hot"_s), qPrintable(secondPrompt));
        // However the scan ended, no visible reader window may be left behind.
        QVERIFY(!readerWindow());

        if (act == u"kill"_s) {
            // The next F11 starts a helper afresh.
            QTimer again;
            // The dialog is still open because no one was signed in, and the user record is still
            // empty, so E1001 below can come only from this second scan.
            whenTheReaderAsks([&](QDialog*) { m_finger->place(touchOf("tented_arch", 7)); }, again);
            QTest::keyClick(dialog->findChild<QLineEdit*>(u"txtIDNumber"_s), Qt::Key_F11);
            QCOMPARE(currentUser().EmployeeCode, u"E1001"_s);
        }
    }

    void thePrintsAreReadAgainWhenTheyChangeAndOnlyTheReadersDrivers()
    {
        QSqlDatabase enrolment = QSqlDatabase::database(u"enrolment"_s);
        QSqlQuery copy(enrolment);
        QVERIFY(copy.exec(u"SELECT Template FROM Password.dbo.tbFingerprint WHERE "
                          "EmployeeID = 'E1001'"_s) &&
                copy.next());
        // Read from the table rather than enrolled anew, so that the copies stored below match the
        // same finger exactly.
        const QByteArray hers = copy.value(0).toByteArray();
        // A failing check leaves the test early, and a copy left under E1003 would make E1001's
        // finger ambiguous in the tests after this one.
        auto cleanUp = qScopeGuard([&] {
            QSqlQuery(enrolment).exec(
                u"DELETE FROM Password.dbo.tbFingerprint WHERE EmployeeID = 'E1003'"_s);
        });
        QCOMPARE(signInWith(touchOf("tented_arch", 5)), u"E1001"_s); // read, and held
        // Her print under another employee and another driver is not this reader's.
        store(enrolment, u"E1003"_s, hers, 3, u"uru4000"_s);
        // The added row carries another driver's name. Had it been loaded, two employees would
        // match and no one would be signed in, as in the last step.
        QCOMPARE(signInWith(touchOf("tented_arch", 6)), u"E1001"_s);
        // Under this reader's driver it is read at the next scan: now two employees reach
        // the threshold, and no one is named.
        store(enrolment, u"E1003"_s, hers, 4);
        QCOMPARE(signInWith(touchOf("tented_arch", 7)), QString());
        // The recorder is reset only between tests, so this also shows that the first two scans
        // did not beep.
        QCOMPARE(m_beep.beeps, 1);
    }

    void withoutScoresOnlyLibfprintsOwnThresholdServes()
    {
        // A libfprint whose log tells no scores, preloaded into the helper and its matchers
        // (ahead of a sanitised build's runtime).
        const bool hadAsanOptions = qEnvironmentVariableIsSet("ASAN_OPTIONS");
        const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
        // Set up before the environment is changed, so that a failure at any step undoes it. The
        // helper is ended last, so that the next one starts with the restored values.
        auto restore = qScopeGuard([&] {
            qunsetenv("LD_PRELOAD");
            if (hadAsanOptions)
                qputenv("ASAN_OPTIONS", asanOptions);
            else
                qunsetenv("ASAN_OPTIONS");
            endTheHelper();
        });
        // Takes effect only in processes started from now on; this test process keeps the
        // libfprint it has.
        qputenv("LD_PRELOAD", ULMARO_NO_SCORE_LOG);
        // A sanitised program refuses to start when another library is loaded ahead of its
        // runtime, which a preload causes; this option turns that check off. The earlier options
        // are kept in front of it.
        qputenv("ASAN_OPTIONS", asanOptions + ":verify_asan_link_order=0");
        // A helper still running from an earlier test would have the old environment and would go
        // on telling scores.
        endTheHelper();

        // At libfprint's own threshold, its identify's answer signs her in.
        QCOMPARE(signInWith(touchOf("tented_arch", 5)), u"E1001"_s);
        QVERIFY2(scanRecords.size() == 1 &&
                     scanRecords[0].contains(u" employee=E1001 score=unknown "_s),
                 qPrintable(scanRecords.join(u'\n')));

        // A stricter one cannot be checked: no one, a message that says so, the reason on
        // record.
        scanRecords.clear();
        // Laid over the class's own deployment until the test ends. With the threshold at 50,
        // libfprint's plain yes no longer suffices.
        const DeploymentOverride stricter(readerDeployment("MatchThreshold=50\n"));
        QCOMPARE(signInWith(touchOf("tented_arch", 5)), QString());
        QCOMPARE(m_messages.shown.size(), 1);
        const QString shown = m_messages.shown[0].text;
        QVERIFY2(shown.startsWith(u"The fingerprint reader is not available."_s) &&
                     shown.contains(u"The threshold of 50 needs libfprint's match scores"_s),
                 qPrintable(shown));
        QVERIFY2(scanRecords.size() == 1 && scanRecords[0].startsWith(u"reader-scan failed "_s) &&
                     scanRecords[0].contains(u"score lines for"_s),
                 qPrintable(scanRecords.join(u'\n')));
        QVERIFY(!readerWindow());
    }

    void aBadReaderSettingStopsTheScan_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::newRow("a threshold under libfprint's") << QByteArray("MatchThreshold=20");
        QTest::newRow("a witness held to less") << QByteArray("ValidationThreshold=39");
        QTest::newRow("a time-out near the cut-off") << QByteArray("ScanTimeout=170");
        QTest::newRow("virtual devices neither yes nor no") << QByteArray("AllowVirtualDevices=1");
    }
    void aBadReaderSettingStopsTheScan()
    {
        QFETCH(QByteArray, setting);
        // Built on the plain test file, because readerDeployment() already sets ScanTimeout and
        // AllowVirtualDevices and those rows would then have the key twice.
        const DeploymentOverride bad(
            testDeployment().replace("[Fingerprint]\n", "[Fingerprint]\n" + setting + '\n'));
        auto dialog = logonDialog();
        // No touch is prepared: the scan must stop at the setting, before a reader window opens.
        QTest::keyClick(dialog->findChild<QLineEdit*>(u"txtIDNumber"_s), Qt::Key_F11);
        QCOMPARE(m_messages.shown.size(), 1);
        // Cuts the setting at its equals sign, so "ScanTimeout=170" requires the message to
        // contain "[Fingerprint] ScanTimeout" and thus to name the key at fault.
        const QString key = QString::fromLatin1(setting.left(setting.indexOf('=')));
        QVERIFY2(m_messages.shown[0].text.contains(u"[Fingerprint] "_s + key),
                 qPrintable(m_messages.shown[0].text));
        QVERIFY(!readerWindow());
        QCOMPARE(currentUser().Connected, automationFalse);
    }

    void aVirtualDeviceServesOnlyWhereTheDeploymentAllowsIt()
    {
        // The tests' own file, without AllowVirtualDevices: $FP_VIRTUAL_IMAGE is still set.
        const DeploymentOverride strict(testDeployment());
        auto dialog = logonDialog();
        // No touch is armed here either, as no reader may be offered; the message must say so
        // although the device's variable is set.
        QTest::keyClick(dialog->findChild<QLineEdit*>(u"txtIDNumber"_s), Qt::Key_F11);
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY2(
            m_messages.shown[0].text.startsWith(u"The fingerprint reader is not available."_s) &&
                m_messages.shown[0].text.contains(u"No fingerprint reader is connected."_s),
            qPrintable(m_messages.shown[0].text));
        QCOMPARE(currentUser().Connected, automationFalse);
    }

    void aWitnessIsValidatedByFinger()
    {
        // No logon dialog runs in this test, so the connection that the validation needs is opened
        // by hand.
        sharedConnection()->Open(m_cluster.connectionString());
        frmValidateUser dialog({.messages = m_messages, .beep = m_beep});
        QTimer poll;
        whenTheReaderAsks(
            [&](QDialog* window) {
                // Should the title differ, this returns from the callback without a touch, and the
                // scan then ends by its time-out instead of hanging.
                QCOMPARE(window->windowTitle(), u"User Validation"_s);
                m_finger->place(touchOf("arch", 5));
            },
            poll);
        QString validated;
        // Two waits are nested here: the validation dialog blocks in the last callback, and F11 in
        // the first one blocks until the reader is done. The timer started above serves the inner
        // one.
        driveModal<frmValidateUser>(
            u"frmValidateUser"_s,
            [&](frmValidateUser*) {
                QTest::keyClick(dialog.findChild<QLineEdit*>(u"txtIDNumber"_s), Qt::Key_F11);
            },
            [&] { validated = dialog.ValidateUserID(QString(), false); });
        QCOMPARE(validated, u"E1002"_s);
        QCOMPARE(m_beep.beeps, 0);
        // The stricter threshold was held against a score libfprint told.
        QVERIFY2(acceptedScore(u"E1002"_s) >= 50, qPrintable(scanRecords.join(u'\n')));
    }
};

ULMARO_TEST_MAIN(TestFingerprintReader)
#include "TestFingerprintReader.moc"
