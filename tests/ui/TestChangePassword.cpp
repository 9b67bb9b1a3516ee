// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "cipher/DeploymentCipher.h"
#include "db/SharedObjects.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;
using Icon = MessageBoxPort::Icon;

namespace {
}

// Exercises the change-password dialog against the real database, mostly the way a user reaches
// it: F12 in a box of a shown logon dialog. init() gives each test a fresh logon dialog, empty
// messages and a keeper of E1001's stored password. A test then acts on the open dialog inside the
// callback it hands to pressF12(), and afterwards looks at the recorded messages, the procedure
// calls and the stored password. What is read from the dialog is copied into locals while it is
// open, because it is closed by the time pressF12() returns.
class TestChangePassword : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    std::unique_ptr<PasswordDb> m_db;
    // The dialogs report into this object through their ports, so init() replaces its content
    // while the object itself stays in place.
    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;
    std::unique_ptr<frmMain> m_logon;
    std::optional<StoredPasswordKeeper> m_stored; // E1001's, put back after each test

    QLineEdit* logonBox(const QString& name) { return m_logon->findChild<QLineEdit*>(name); }
    static QLineEdit* box(QWidget* dialog, const QString& name)
    {
        return dialog->findChild<QLineEdit*>(name);
    }

    // Presses F12 in a box of the logon dialog; the dialog, if it opens, is driven and
    // then closed.
    frmChangePassword* pressF12(const std::function<void(frmChangePassword*)>& drive,
                                const QString& in = u"txtIDNumber"_s)
    {
        // Stays null if F12 opens no dialog. The dialog has been closed by the time this is
        // returned, so callers only test it for null.
        frmChangePassword* opened = nullptr;
        driveModal<frmChangePassword>(
            u"frmChangePassword"_s,
            [&](frmChangePassword* dialog) {
                opened = dialog;
                drive(dialog);
            },
            [&] { QTest::keyClick(logonBox(in), Qt::Key_F12); });
        return opened;
    }

    // setText() fills the boxes without key events; a test about typing has to send the keys
    // itself.
    void fill(QWidget* dialog, const QString& old, const QString& fresh,
              const QString& confirmation)
    {
        box(dialog, u"txtOldPassword"_s)->setText(old);
        box(dialog, u"txtNewPassword"_s)->setText(fresh);
        box(dialog, u"txtConfirmPassword"_s)->setText(confirmation);
    }

    int changeCalls()
    {
        int count = 0;
        // Taking the calls also empties the record, so a second count in the same test would cover
        // only later calls. Each match adds 1, as true converts to 1.
        for (const auto& call : m_db->takeCalls())
            count += call.procedure == u"SP_Change_Password";
        return count;
    }

private Q_SLOTS:
    void initTestCase() { m_db = std::make_unique<PasswordDb>(); }

    void init()
    {
        storeClusterSettings(m_cluster);
        // This state is shared by the whole process and outlives a test, so it goes back to its
        // defaults before a new logon dialog is made.
        currentUser() = CurrentUserState();
        m_messages = ScriptedMessageBox();
        m_logon =
            std::make_unique<frmMain>(DialogPorts{.messages = m_messages, .hostWindow = m_host});
        m_logon->Form_Load();
        m_logon->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_logon.get()));
        m_stored.emplace(*m_db, u"E1001"_s);
        // Drops the calls made while setting up, so that a test sees only its own.
        m_db->takeCalls();
    }

    void cleanup()
    {
        m_logon.reset();
        // Destroying the keeper puts E1001's password back, which it does through m_db; that
        // object lives on until all tests have run.
        m_stored.reset();
    }

    void f12ChecksInOrder_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("goodSettings");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        // This number is as unusable as the one in the next row, but only the settings are
        // complained about, which proves the order of the checks.
        QTest::newRow("unusable settings come first")
            << u"   "_s << false << u"Invalid Connection Settings!"_s << int(Icon::Critical);
        QTest::newRow("spaces only")
            << u"   "_s << true << u"Enter your Employee ID."_s << int(Icon::Exclamation);
        QTest::newRow("unknown") << u"E9999"_s << true << u"Invalid Employee ID."_s
                                 << int(Icon::Exclamation);
        // Eleven characters, one more than ten, get the same answer as a number that does not
        // exist.
        QTest::newRow("longer than 10")
            << u"E1001E1001E"_s << true << u"Invalid Employee ID."_s << int(Icon::Exclamation);
    }
    void f12ChecksInOrder()
    {
        QFETCH(QString, number);
        QFETCH(bool, goodSettings);
        QFETCH(QString, message);
        QFETCH(int, icon);
        // Spoils the settings in this dialog's box only, and the dialog is rebuilt for the next
        // row.
        if (!goodSettings)
            logonBox(u"txtLogIn(3)"_s)->setText(u"not the password"_s);
        logonBox(u"txtIDNumber"_s)->setText(number);
        // Nothing is driven here: a dialog that opened would give a pointer that is not null and
        // fail the row.
        QCOMPARE(pressF12([](frmChangePassword*) {}), nullptr);
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, message);
        QCOMPARE(int(m_messages.shown[0].icon), icon);
        QCOMPARE(m_messages.shown[0].title, u"ULMARO Current User"_s);
        // The connection is judged apart from the number: a bad number leaves this true, and only
        // the unusable settings make it false.
        QCOMPARE(m_logon->serverPanel().booConnectOK, goodSettings);
    }

    void f12InThePasswordBoxOpensItForTheTypedNumber()
    {
        logonBox(u"txtIDNumber"_s)->setText(u"E1002"_s);
        // F12 neither checks this text against the employee nor clears it, as the last comparison
        // shows.
        logonBox(u"txtPassword"_s)->setText(u"half typed"_s);
        QString shownId;
        const auto* dialog = pressF12(
            [&](frmChangePassword* d) { shownId = d->findChild<QLabel*>(u"lblUserID"_s)->text(); },
            u"txtPassword"_s);
        QVERIFY(dialog);
        QCOMPARE(shownId, u"E1002"_s);
        QCOMPARE(logonBox(u"txtPassword"_s)->text(), u"half typed"_s);
    }

    void numberWithSpacesIsPassedAsTyped()
    {
        // The stored number has the spaces too, so a trimmed "E7" would not find this row.
        m_db->exec(u"INSERT INTO dbo.tbPasswordMain (EmployeeID, LastName, FirstName) "
                   "VALUES (' E7 ', 'Spaced', 'Sam')"_s);
        logonBox(u"txtIDNumber"_s)->setText(u" E7 "_s);
        QString shownId, shownName;
        const auto* dialog = pressF12([&](frmChangePassword* d) {
            shownId = d->findChild<QLabel*>(u"lblUserID"_s)->text();
            shownName = d->findChild<QLabel*>(u"lblUserName"_s)->text();
        });
        // Deleted before the checks, because a failing check returns at once and would leave the
        // row in the database.
        m_db->exec(u"DELETE FROM dbo.tbPasswordMain WHERE EmployeeID = ' E7 '"_s);
        QVERIFY(dialog);
        QCOMPARE(shownId, u" E7 "_s);
        QCOMPARE(shownName, u"Spaced ,Sam "_s);
    }

    void saveChecks_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        const int info = int(Icon::Information);
        // Two spaces count as missing, just like an empty box.
        QTest::newRow("old missing")
            << u"  "_s << u"a"_s << u"a"_s << u"Old Password required."_s << info;
        QTest::newRow("new missing")
            << u"nurse1"_s << u" "_s << u"a"_s << u"New Password required."_s << info;
        QTest::newRow("confirmation missing")
            << u"nurse1"_s << u"a"_s << QString() << u"Confirm Password required."_s << info;
        // Sixteen characters, one over the limit; the next row holds the old password to the same
        // limit.
        QTest::newRow("new too long")
            << u"nurse1"_s << u"1234567890123456"_s << u"1234567890123456"_s
            << u"Password must not be longer than 15 characters."_s << info;
        QTest::newRow("old too long")
            << u"1234567890123456"_s << u"a"_s << u"a"_s
            << u"Password must not be longer than 15 characters."_s << info;
        // Differs from the right password "nurse1" only in the case of its first letter, so the
        // comparison has to be case-sensitive.
        QTest::newRow("old wrong") << u"Nurse1"_s << u"a"_s << u"a"_s
                                   << u"Old Password is invalid."_s << int(Icon::Critical);
        // Two things are wrong here, but the old password is checked first and gives the only
        // message.
        QTest::newRow("old wrong before the mismatch")
            << u"Nurse1"_s << u"a"_s << u"b"_s << u"Old Password is invalid."_s
            << int(Icon::Critical);
        QTest::newRow("case-only mismatch")
            << u"nurse1"_s << u"Secret"_s << u"secret"_s
            << u"Confirm Password should be the same with New Password."_s << info;
    }
    void saveChecks()
    {
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        QFETCH(int, icon);
        logonBox(u"txtIDNumber"_s)->setText(u"E1001"_s);
        QString boxesAfter;
        // Starts as false, so the test also fails if the dialog never opens.
        bool stillOpen = false;
        pressF12([&](frmChangePassword* dialog) {
            fill(dialog, old, fresh, confirmation);
            QTest::mouseClick(dialog->findChild<QPushButton*>(u"cmdSave"_s), Qt::LeftButton);
            stillOpen = dialog->isVisible();
            boxesAfter = box(dialog, u"txtOldPassword"_s)->text() + u'|' +
                         box(dialog, u"txtNewPassword"_s)->text() + u'|' +
                         box(dialog, u"txtConfirmPassword"_s)->text();
        });
        QVERIFY(stillOpen);
        // A refusal leaves all three boxes as they were, for the user to correct.
        QCOMPARE(boxesAfter, old + u'|' + fresh + u'|' + confirmation);
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, message);
        QCOMPARE(int(m_messages.shown[0].icon), icon);
        // The refusal comes before the procedure that changes the password is called, so nothing
        // is left to undo.
        QCOMPARE(changeCalls(), 0);
        QCOMPARE(m_stored->now(), m_stored->before());
    }

    void successStoresTheNewPasswordEnciphered_data()
    {
        QTest::addColumn<QString>("fresh");
        QTest::newRow("ordinary") << u"Ward 7"_s;
        QTest::newRow("leading space kept") << u" lead"_s;
        // Using the old password again is allowed.
        QTest::newRow("same as the old") << u"nurse1"_s;
        // Exactly 15 characters is the longest password accepted; saveChecks() has the refusal at
        // 16.
        QTest::newRow("15 characters") << u"123456789012345"_s;
    }
    void successStoresTheNewPasswordEnciphered()
    {
        QFETCH(QString, fresh);
        logonBox(u"txtIDNumber"_s)->setText(u"E1001"_s);
        logonBox(u"txtPassword"_s)->setText(u"typed before"_s);
        bool closed = false;
        pressF12([&](frmChangePassword* dialog) {
            // The confirmation is left empty because keyClicks() adds to what a box already holds.
            fill(dialog, u"nurse1"_s, fresh, QString());
            // Enter in the confirmation box saves, as the button does.
            QTest::keyClicks(box(dialog, u"txtConfirmPassword"_s), fresh);
            QTest::keyClick(box(dialog, u"txtConfirmPassword"_s), Qt::Key_Return);
            closed = !dialog->isVisible();
        });
        QVERIFY(closed);
        QVERIFY(m_messages.shown.isEmpty());
        // The stored form is compared with a new encipherment of the same text, so this relies on
        // equal input giving equal output.
        QCOMPARE(m_stored->now(), cryptWithDeployment(u"E"_s, fresh));
        QCOMPARE(logonBox(u"txtIDNumber"_s)->text(), u"E1001"_s);
        // The logon dialog keeps what was typed there; the new password is not copied into it.
        QCOMPARE(logonBox(u"txtPassword"_s)->text(), u"typed before"_s);
    }

    void keysOfTheBoxesAndTheButtons()
    {
        logonBox(u"txtIDNumber"_s)->setText(u"E1001"_s);
        pressF12([&](frmChangePassword* dialog) {
            // Enter and Esc do nothing in the old and new password boxes.
            for (const QString& name : {u"txtOldPassword"_s, u"txtNewPassword"_s}) {
                // A QDialog would by default close on Esc and press its default button on Enter,
                // so the boxes have to keep both keys from it.
                for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
                    QTest::keyClick(box(dialog, name), key);
            }
            // Inside the callback a failing check leaves only the callback, though the test is
            // still marked as failed.
            QVERIFY(dialog->isVisible());
            QVERIFY(m_messages.shown.isEmpty());
            // Neither button is the default, nor drawn as one.
            for (QPushButton* each : dialog->findChildren<QPushButton*>())
                QVERIFY2(!each->isDefault() && !each->autoDefault(),
                         qPrintable(each->objectName()));
            // Enter on a focused button presses it: Save checks, Close closes.
            auto* save = dialog->findChild<QPushButton*>(u"cmdSave"_s);
            save->setFocus();
            QTest::keyClick(save, Qt::Key_Return);
            QCOMPARE(m_messages.shown.size(), 1);
            // The boxes are empty, so this message shows that Enter really ran the save.
            QCOMPARE(m_messages.shown[0].text, u"Old Password required."_s);
            auto* close = dialog->findChild<QPushButton*>(u"cmdClose"_s);
            close->setFocus();
            QTest::keyClick(close, Qt::Key_Return);
            QVERIFY(!dialog->isVisible());
        });
    }

    void tabWalksTheDesignedOrder()
    {
        logonBox(u"txtIDNumber"_s)->setText(u"E1001"_s);
        QStringList walked;
        pressF12([&](frmChangePassword* dialog) {
            // Six steps for five controls: the focus is noted before each Tab, so the first entry
            // is where the dialog opens and the sixth shows the walk wrapping round to the start.
            for (int step = 0; step < 6; ++step) {
                walked << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QVERIFY(dialog->isVisible());
        });
        QCOMPARE(walked,
                 (QStringList{u"txtOldPassword"_s, u"txtNewPassword"_s, u"txtConfirmPassword"_s,
                              u"cmdSave"_s, u"cmdClose"_s, u"txtOldPassword"_s}));
    }

    void aNewPasswordWithACharacterNoPasswordCanHold()
    {
        logonBox(u"txtIDNumber"_s)->setText(u"E1001"_s);
        pressF12([&](frmChangePassword* dialog) {
            // The old password is right and the two new ones agree, so the character U+0109, which
            // Windows-1252 lacks, is the only reason left to refuse.
            fill(dialog, u"nurse1"_s, u"\u0109a"_s, u"\u0109a"_s);
            dialog->cmdSave_Click();
            QVERIFY(dialog->isVisible());
            dialog->reject();
        });
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text,
                 u"The new password holds a character that cannot be used in a password. Type "
                 "it without that character."_s);
        QCOMPARE(m_stored->now(), m_stored->before());
    }

    void theWaitPointerShowsWhileTheDatabaseWorks()
    {
        // This dialog is made directly rather than by F12, so the test itself opens the shared
        // connection it works on.
        sharedConnection()->Open(m_cluster.connectionString());
        RecordingBusy busy;
        frmChangePassword dialog({.messages = m_messages, .busy = busy});
        // The number has to be set before Form_Load(), which looks up the name that belongs to it.
        dialog.setUserID(u"E1001"_s);
        dialog.Form_Load(); // the name is looked up
        QCOMPARE(busy.shown, 1);
        fill(&dialog, u"nurse1"_s, u"fresh1"_s, u"fresh1"_s);
        dialog.cmdSave_Click(); // the old password checked, the new one stored
        // One wait for the name, then one for the check and one for the storing: 1 + 2 = 3. A
        // depth of 0 means that every wait has also ended.
        QCOMPARE(busy.shown, 3);
        QCOMPARE(busy.depth, 0);
        QVERIFY(m_messages.shown.isEmpty());
        sharedConnection()->Close();
    }

    void secondOpeningStartsEmptyWithTheNewLabels()
    {
        logonBox(u"txtIDNumber"_s)->setText(u"E1001"_s);
        // Leaves text in all three boxes without saving, so that anything carried over would show
        // in the second opening.
        pressF12([&](frmChangePassword* dialog) { fill(dialog, u"a"_s, u"b"_s, u"c"_s); });
        logonBox(u"txtIDNumber"_s)->setText(u"E1002"_s);
        QString seen;
        QStringList unnamed;
        pressF12([&](frmChangePassword* dialog) {
            seen = box(dialog, u"txtOldPassword"_s)->text() +
                   box(dialog, u"txtNewPassword"_s)->text() +
                   box(dialog, u"txtConfirmPassword"_s)->text() + u'|' +
                   dialog->findChild<QLabel*>(u"lblUserID"_s)->text() + u'|' +
                   dialog->findChild<QLabel*>(u"lblUserName"_s)->text();
            unnamed = controlsWithoutAccessibleName(dialog);
        });
        // Nothing stands before the first bar because the three password boxes are empty; the
        // number and name are those of the second employee.
        QCOMPARE(seen, u"|E1002|Reyes ,Jose "_s);
        QCOMPARE(unnamed, QStringList());
    }

    void databaseFailureIsShownAndTheDialogStays()
    {
        logonBox(u"txtIDNumber"_s)->setText(u"E1001"_s);
        bool stillOpen = false;
        pressF12([&](frmChangePassword* dialog) {
            // Closed only once the dialog is open, so that F12 still passes its own checks and the
            // failure strikes during the save.
            sharedConnection()->Close();
            fill(dialog, u"nurse1"_s, u"a"_s, u"a"_s);
            dialog->cmdSave_Click();
            stillOpen = dialog->isVisible();
        });
        QVERIFY(stillOpen);
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].icon, Icon::Critical);
        // The text of the database error reaches the user in a single critical message, and the
        // dialog remains open.
        QCOMPARE(m_messages.shown[0].text,
                 u"Operation is not allowed when the object is closed."_s);
    }
};

ULMARO_TEST_MAIN(TestChangePassword)
#include "TestChangePassword.moc"
