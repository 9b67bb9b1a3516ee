// SPDX-License-Identifier: LGPL-2.1-or-later
// Finger-scan sign-in and validation against the PostgreSQL fixture, with the scripted
// reader registered as ThumbGate.Reader in this test's class registry.
#include "ModalWatchdog.h"
#include "ScriptedReader.h"
#include "SystemLogStandIn.h"
#include "TestSupport.h"
#include "db/SettingsStore.h"
#include "db/SharedObjects.h"
#include "platform/Beep.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <ulmaro/ClassRegistry.h>
#include <ulmaro/ComSupport.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {
// Notes the first paint of a widget.
class PaintWatch : public QObject
{
public:
    // The flag is borrowed and written through later, so it must outlive the watch. The watch
    // itself may go before the widget, since Qt drops a destroyed filter object.
    PaintWatch(QWidget* widget, bool* painted) : m_painted(painted)
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The flag is set and never cleared here, so it tells whether a paint has reached the
        // widget at some time, not whether one has just come.
        if (event->type() == QEvent::Paint)
            *m_painted = true;
        // False passes the event on to the widget; true would swallow the paint and leave the
        // window empty.
        return false;
    }

private:
    bool* m_painted;
};

} // namespace

// Drives the logon and validation dialogs with key presses while a reader plugin, steered through
// a shared script object, plays the device. Each test sets the script, presses F11 or lets the
// opening timer scan, then compares the script's counters, the shared current-user record, the
// message box and beep recorders and the recorded procedure calls. The plugin is loaded once for
// the class; init() puts the shared state back before each test, so tests do not depend on their
// order.
class TestFingerScan : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    std::unique_ptr<PasswordDb> m_db;
    // Points into the plugin's own memory, so it is valid only while the library stays loaded; the
    // handle in m_plugin is never closed.
    ScriptedReaderScript* m_reader = nullptr;
    void* m_plugin = nullptr;
    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;
    CountingBeep m_beep;

    // A failed QVERIFY returns from this helper only: the test is marked failed, but the caller
    // goes on with the old setting.
    void setAutoScan(bool on)
    {
        QVERIFY(SettingsStore().write(
            {{SettingsStore::Key::FingerprintEnabled, on ? u"1"_s : u"0"_s}}));
    }

    // The logon dialog, loaded and shown; its opening tick has run.
    std::unique_ptr<frmMain> logonDialog()
    {
        auto dialog = std::make_unique<frmMain>(
            DialogPorts{.messages = m_messages, .hostWindow = m_host, .beep = m_beep});
        dialog->Form_Load();
        dialog->show();
        // A window that is not exposed only draws a warning, because this function must return a
        // dialog and the QTest check macros return nothing.
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            qWarning("the logon dialog was not exposed");
        // Runs the event loop for 20 ms, so that the opening timer fires here and not in the
        // middle of the test's own steps.
        QTest::qWait(20);
        return dialog;
    }

    // The key is delivered synchronously and the scan runs inside its handling, so callers can
    // check the outcome on the next line.
    void pressF11(QWidget* dialog, const QString& boxName = u"txtIDNumber"_s)
    {
        QTest::keyClick(dialog->findChild<QLineEdit*>(boxName), Qt::Key_F11);
    }

    // Taking the calls empties the record, so a second call lists only what ran since the first.
    QStringList procedures()
    {
        QStringList names;
        for (const auto& call : m_db->takeCalls())
            names << call.procedure;
        return names;
    }

    // Calls ValidateUserID while drive acts in the open dialog; gives the result.
    QString validate(frmValidateUser& dialog, const QString& preset, bool allow,
                     const std::function<void()>& drive)
    {
        // ValidateUserID blocks while its dialog is open. The driver therefore gets two callbacks:
        // the second opens the dialog, the first acts in it once it is found by its object name.
        // The result is null until the dialog has closed.
        QString result;
        driveModal<frmValidateUser>(
            u"frmValidateUser"_s, [&](frmValidateUser*) { drive(); },
            [&] { result = dialog.ValidateUserID(preset, allow); });
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<PasswordDb>();
        // A registry left by an earlier run could name another reader, so registration starts from
        // no file.
        QFile::remove(qEnvironmentVariable("ULMARO_CLASS_REGISTRY"));
        // Loading the same file again yields the same copy in memory. The script fetched below is
        // therefore the one that readers created through the registry obey.
        m_plugin = dlopen(ULMARO_SCRIPTED_READER, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(m_plugin, dlerror());
        QCOMPARE(
            reinterpret_cast<DllRegisterServerFunction>(dlsym(m_plugin, "DllRegisterServer"))(),
            S_OK);
        m_reader = reinterpret_cast<ScriptedReaderScriptFunction>(
            dlsym(m_plugin, "ScriptedReaderScriptOf"))();
    }

    // The settings, the user record and the recorders outlive a test, so each is put back here.
    // The procedure calls are discarded last, so that a test's list starts empty.
    void init()
    {
        storeClusterSettings(m_cluster);
        setAutoScan(false);
        currentUser() = CurrentUserState();
        m_reader->reset();
        m_messages = ScriptedMessageBox();
        m_beep = CountingBeep();
        m_db->takeCalls();
    }

    void aScanOnTheLogonDialogSignsTheEmployeeIn()
    {
        // Set before the scan so that the check of the third procedure argument can tell a kept
        // department from a cleared one.
        currentUser().PasswordDeptCode = u"ER"_s;
        m_reader->answer = u"E1001"_s;
        SystemLogStandIn systemLog;
        auto dialog = logonDialog();
        pressF11(dialog.get());
        if (systemLog.available()) {
            const QByteArray trail = systemLog.take().join('\n');
            QVERIFY2(trail.contains("finger-scan accepted employee=E1001 caption=\"User Login\""),
                     trail.constData());
            QVERIFY(trail.contains("sign-in accepted employee=E1001"));
        }
        QCOMPARE(m_reader->caption, u"User Login"_s);
        QCOMPARE(m_reader->flag, VARIANT_TRUE);
        // The user object must arrive by plain assignment, not by reference assignment, which
        // would show as DISPATCH_PROPERTYPUTREF.
        QCOMPARE(m_reader->currentUserFlags, WORD(DISPATCH_PROPERTYPUT));
        QCOMPARE(m_reader->connectionState, 1); // connected before the reader was made
        QCOMPARE(m_reader->readersAlive, 0);    // released at the end of the attempt
        QCOMPARE(currentUser().Connected, automationTrue);
        QCOMPARE(currentUser().EmployeeCode, u"E1001"_s);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!currentUser().FingerScanBusy);
        // The scan's new object left the host's department for the check.
        const auto calls = m_db->takeCalls();
        // Guards the index below: with no recorded call, calls[0] would be out of range.
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls[0].procedure, u"sp_Pass_CheckLogIn"_s);
        QCOMPARE(calls[0].args[2].toString(), u"ER"_s);

        // The object handed over carried the one shared connection object.
        const com::ComPtr<IDispatch> user = com::createObject(u"Ulmaro_User.clsCurrentUser"_s);
        const auto shared = com::getProperty(user.get(), u"SQLConnection"_s).dispatch();
        // Compared as addresses: an equal but separate connection object would fail, which is what
        // proves that the connection is shared.
        QCOMPARE(m_reader->connection, reinterpret_cast<std::uintptr_t>(shared.get()));
    }

    void theOpeningScanWaitsForTheFirstFrame()
    {
        // A slow or silent server must never leave an empty window: nothing blocks first.
        setAutoScan(true);
        m_reader->answer = u"E1001"_s;
        // Built by hand, since logonDialog() returns only after the opening tick and the watch
        // must be in place before it.
        auto dialog = std::make_unique<frmMain>(
            DialogPorts{.messages = m_messages, .hostWindow = m_host, .beep = m_beep});
        bool painted = false, paintedBeforeTheTick = false;
        PaintWatch watch(dialog.get(), &painted);
        // Takes a snapshot when the timeout arrives. Reading painted at the end would prove
        // nothing, because the window is painted sooner or later anyway.
        connect(dialog->findChild<QTimer*>(u"Timer2"_s), &QTimer::timeout, this,
                [&] { paintedBeforeTheTick = painted; });
        dialog->Form_Load();
        dialog->show();
        // Keeps the event loop running until the scan has happened; without it neither the paint
        // nor the timer would be handled.
        QTRY_VERIFY(m_reader->scans == 1);
        QVERIFY(paintedBeforeTheTick);
    }

    void aDatabaseFailureAfterTheScanIsTheDatabasesMessage()
    {
        m_reader->answer = u"E1001"_s;
        auto dialog = logonDialog();
        // The table goes missing only after the dialog is up, so the scan succeeds and the
        // password check behind it is what fails.
        m_db->exec(u"ALTER TABLE dbo.tbPasswordMain RENAME TO away"_s);
        pressF11(dialog.get());
        // Restored before the first check, because a failing check leaves the test at once and
        // would leave the table renamed for the tests that follow.
        m_db->exec(u"ALTER TABLE dbo.away RENAME TO tbPasswordMain"_s);
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY2(!m_messages.shown[0].text.contains(u"fingerprint reader"_s),
                 qPrintable(m_messages.shown[0].text));
        // PostgreSQL folds unquoted names to lower case, so its message may not spell the table as
        // the code does.
        QVERIFY(m_messages.shown[0].text.contains(u"tbpasswordmain"_s, Qt::CaseInsensitive));
        QCOMPARE(m_messages.shown[0].icon, MessageBoxPort::Icon::Critical);
        QCOMPARE(m_messages.shown[0].title, u"ULMARO Current User"_s);
        QVERIFY(dialog->isVisible());
    }

    void f11DuringAScanStartsNoSecondOne()
    {
        m_reader->answer = u"E1001"_s;
        auto dialog = logonDialog();
        // The process id of the server session: a reconnect would get another one. A failed query
        // gives a null string, which the hook rules out first, since two failures would compare
        // equal.
        const auto backend = [] {
            QSqlQuery query(sharedConnection()->database());
            return query.exec(u"SELECT pg_backend_pid()"_s) && query.next()
                       ? query.value(0).toString()
                       : QString();
        };
        // Runs inside the reader's scan call, with the first key press still on the stack. It
        // refers to this test's locals, so it must not run after the test ends.
        m_reader->duringScan = [&] {
            QVERIFY(currentUser().FingerScanBusy);
            const QString before = backend();
            QVERIFY(!before.isEmpty());
            pressF11(dialog.get());
            QCOMPARE(backend(), before); // nor reconnected under the reader
        };
        pressF11(dialog.get());
        QCOMPARE(m_reader->readersCreated, 1);
        QCOMPARE(m_reader->scans, 1);
        QCOMPARE(m_beep.beeps, 0);
    }

    void noOneIdentifiedBeepsOnceAndSubmitsNothing()
    {
        // The script has no answer after its reset, so the scan completes and names no one. The
        // typed number must survive that.
        auto dialog = logonDialog();
        dialog->findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(u"typed"_s);
        pressF11(dialog.get());
        QCOMPARE(m_beep.beeps, 1);
        QCOMPARE(dialog->findChild<QLineEdit*>(u"txtIDNumber"_s)->text(), u"typed"_s);
        QVERIFY(dialog->isVisible());
        QVERIFY(!procedures().contains(u"sp_Pass_CheckLogIn"_s));
        QVERIFY(m_messages.shown.isEmpty());
    }

    void anEmployeeWithoutAStoredPasswordDoesNothing()
    {
        m_reader->answer = u"E1005"_s;
        auto dialog = logonDialog();
        pressF11(dialog.get());
        // The scan did run and did name someone, which is why there is no beep, unlike a scan that
        // identifies no one.
        QCOMPARE(m_reader->scans, 1);
        QCOMPARE(m_beep.beeps, 0);
        QVERIFY(m_messages.shown.isEmpty());
        QVERIFY(dialog->findChild<QLineEdit*>(u"txtIDNumber"_s)->text().isEmpty());
        QVERIFY(dialog->isVisible());
    }

    void f11InThePasswordBoxDoesNotScan()
    {
        auto dialog = logonDialog();
        pressF11(dialog.get(), u"txtPassword"_s);
        QCOMPARE(m_reader->readersCreated, 0);
    }

    void autoScanOffTicksOnceAndDoesNothing()
    {
        auto dialog = logonDialog();
        // By now the opening tick has passed, so a timer still active would mean that it repeats.
        QVERIFY(!dialog->findChild<QTimer*>(u"Timer2"_s)->isActive());
        QCOMPARE(m_reader->readersCreated, 0);
    }

    void aFailingReaderIsReportedAndALaterF11TriesAgain_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("notText");
        // The second row makes the call succeed but return an object where text is expected. In
        // the third no reader can be created, so its failure code is never reached.
        QTest::newRow("a failing call") << true << false;
        QTest::newRow("a result that is not text") << true << true;
        QTest::newRow("not registered") << false << false;
    }
    void aFailingReaderIsReportedAndALaterF11TriesAgain()
    {
        QFETCH(bool, registered);
        QFETCH(bool, notText);
        auto entry = [&](const char* name) {
            return reinterpret_cast<DllRegisterServerFunction>(dlsym(m_plugin, name));
        };
        if (!registered)
            QCOMPARE(entry("DllUnregisterServer")(), S_OK);
        m_reader->failure = notText ? S_OK : E_FAIL;
        m_reader->answerAnObject = notText;
        auto dialog = logonDialog();
        pressF11(dialog.get());
        // Registered again before the checks, for a failing one would leave the test with the
        // registry empty for later tests.
        if (!registered)
            QCOMPARE(entry("DllRegisterServer")(), S_OK);
        QVERIFY(!currentUser().FingerScanBusy);
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY(m_messages.shown[0].text.startsWith(u"The fingerprint reader is not available."_s));
        QCOMPARE(m_messages.shown[0].icon, MessageBoxPort::Icon::Critical);
        QCOMPARE(m_messages.shown[0].title, u"ULMARO Current User"_s);
        // Only a failing call has a description of its own to pass on; the other rows have just
        // the general message.
        if (registered && !notText)
            QVERIFY(m_messages.shown[0].text.contains(u"The scripted reader failed."_s));
        QVERIFY(dialog->isVisible());
        QCOMPARE(m_reader->readersAlive, 0);

        // The same dialog is used again with a working script, so a busy flag or reader left over
        // from the failure would show here.
        m_reader->failure = S_OK;
        m_reader->answerAnObject = false;
        m_reader->answer = u"E1001"_s;
        pressF11(dialog.get());
        QCOMPARE(currentUser().Connected, automationTrue);
    }

    void onlyTheMachinesReaderUnlessTheDeploymentAllowsTheUsers()
    {
        QByteArray text = testDeployment();
        text.replace("AllowUserReader=yes", "AllowUserReader=no");
        // In force until the end of the test, so both key presses below run under it.
        const DeploymentOverride deployment(text);
        m_reader->answer = u"E1001"_s;
        auto dialog = logonDialog();
        const QRegularExpression ignored(u"ThumbGate.Reader in .* is ignored"_s);
        // Besides silencing the warning this demands it: QTest fails the test if it never comes.
        // One call covers one message, hence the repeat before the second F11.
        QTest::ignoreMessage(QtWarningMsg, ignored);
        pressF11(dialog.get()); // registered by this user alone
        QCOMPARE(m_reader->readersCreated, 0);
        QCOMPARE(currentUser().Connected, automationFalse);
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY2(m_messages.shown[0].text.contains(com::ClassRegistry::machinePath()),
                 qPrintable(m_messages.shown[0].text));

        // The same reader, registered by the machine's administrator, is used.
        QVERIFY(QFile::copy(com::ClassRegistry::path(), com::ClassRegistry::machinePath()));
        QTest::ignoreMessage(QtWarningMsg, ignored);
        pressF11(dialog.get());
        QFile::remove(com::ClassRegistry::machinePath());
        QCOMPARE(m_reader->readersCreated, 1);
        QCOMPARE(currentUser().Connected, automationTrue);
    }

    void validationScanReplacesALockedNumberAndFollowsTheSetting()
    {
        m_reader->answer = u"E1001"_s;
        frmValidateUser dialog({.messages = m_messages, .beep = m_beep});
        // No logon has run in this test, so the connection and the signed-in record are set up by
        // hand.
        sharedConnection()->Open(m_cluster.connectionString());
        currentUser().UserRights = u"ABC"_s;
        currentUser().Connected = automationTrue;
        currentUser().PasswordDeptCode = u"ER"_s;
        currentUser().Password = u"signed in"_s;
        // Check box hidden, setting on: the opening scan runs and replaces the preset.
        setAutoScan(true);
        // Nothing is done in the dialog: the scan at opening answers and closes it by itself,
        // turning E1002 into E1001.
        const QString got = validate(dialog, u"E1002"_s, false, [] {});
        QCOMPARE(got, u"E1001"_s);
        QCOMPARE(m_reader->caption, u"User Validation"_s);
        QCOMPARE(m_reader->flag, VARIANT_FALSE);
        // The signed-in employee keeps the record the scan's new object would have cleared.
        QCOMPARE(currentUser().UserRights, u"ABC"_s);
        QCOMPARE(currentUser().Connected, automationTrue);
        QCOMPARE(currentUser().PasswordDeptCode, u"ER"_s);
        QCOMPARE(currentUser().Password, u"signed in"_s);

        // Setting off: no opening scan, but F11 in the number box still scans.
        setAutoScan(false);
        // Clears the reader count of the first validation too; otherwise the check for zero
        // readers below would fail.
        m_reader->reset();
        m_reader->answer = u"E1001"_s;
        const QString again = validate(dialog, QString(), false, [&] {
            QCOMPARE(m_reader->readersCreated, 0);
            pressF11(&dialog);
        });
        QCOMPARE(again, u"E1001"_s);
    }

    void theOptionIsSharedByBothDialogs()
    {
        frmValidateUser dialog({.messages = m_messages, .beep = m_beep});
        validate(dialog, QString(), true, [&] {
            auto* check = dialog.findChild<QCheckBox*>(u"chkFingerScan"_s);
            QVERIFY(!check->isChecked());
            check->click(); // saved at once
        });
        QCOMPARE(SettingsStore().number(SettingsStore::Key::FingerprintEnabled), 1);
        // The logon dialog now scans as it opens.
        m_reader->answer = QString();
        auto logon = logonDialog();
        QVERIFY(logon->findChild<QCheckBox*>(u"chkFingerScan"_s)->isChecked());
        QTRY_COMPARE(m_reader->scans, 1);
        QCOMPARE(m_beep.beeps, 1);
    }

    void theSimulatorListsTheEmployeesAndAnswersTheChosenOne()
    {
        void* simulator = dlopen(ULMARO_READER_SIMULATOR, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(simulator, dlerror());
        // The class object is asked for directly, without the registry, so the scripted reader
        // stays the registered one.
        auto getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(dlsym(simulator, "DllGetClassObject"));
        const GUID clsid{
            0x80716E9C, 0xCDEA, 0x4A21, {0x80, 0xB6, 0x29, 0xBB, 0x22, 0xFF, 0x8F, 0xBB}};
        com::ComPtr<IClassFactory> factory;
        QCOMPARE(getClassObject(clsid, IID_IClassFactory, factory.putVoid()), S_OK);
        com::ComPtr<IDispatch> reader;
        QCOMPARE(factory->CreateInstance(nullptr, IID_IDispatch, reader.putVoid()), S_OK);
        sharedConnection()->Open(m_cluster.connectionString());
        const com::ComPtr<IDispatch> user = com::createObject(u"Ulmaro_User.clsCurrentUser"_s);
        com::putProperty(reader.get(), u"CurrentUser"_s, com::Variant::object(user.get()));

        // Both rounds use the same reader object, so a choice kept from the first round would show
        // as an answer after the rejection in the second.
        for (const bool choose : {true, false}) {
            QStringList listed;
            com::Variant answer;
            const bool opened = driveModal<QDialog>(
                u"ThumbGateSimulator"_s,
                [&](QDialog* dialog) {
                    QCOMPARE(dialog->windowTitle(), u"User Login"_s);
                    auto* list = dialog->findChild<QListWidget*>();
                    for (int row = 0; row < list->count(); ++row)
                        listed << list->item(row)->text().section(u' ', 0, 0);
                    list->setCurrentRow(int(listed.indexOf(u"E1003"_s)));
                    choose ? dialog->accept() : dialog->reject();
                },
                [&] {
                    answer = com::callMethod(
                        reader.get(), u"FingerScan"_s,
                        {com::Variant(u"User Login"_s), com::Variant::boolean(true)});
                });
            // Checked before the answer, since a dialog that never opened would also leave no
            // employee named in the second round.
            QVERIFY(opened);
            QCOMPARE(answer.text(), choose ? u"E1003"_s : QString());
            if (choose)
                QVERIFY(listed.contains(u"E1001"_s) && listed.contains(u"E1003"_s));
        }
    }
};

ULMARO_TEST_MAIN(TestFingerScan)
#include "TestFingerScan.moc"
