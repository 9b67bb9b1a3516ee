// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "db/SettingsStore.h"
#include "db/SharedObjects.h"
#include "ui/Twips.h"
#include "ui/WidgetMessageBox.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;
using Icon = MessageBoxPort::Icon;
using Answer = MessageBoxPort::Answer;

namespace {
// Drives a real logon dialog with simulated keys and clicks against a PostgreSQL cluster, with
// recording and scripted ports in place of message boxes, host window, wait pointer and keyboard
// state. Before each test init stores the cluster's settings, resets the shared user record and
// the ports, and opens a new dialog, in that order, because loading reads the settings. A test
// then acts on the dialog's widgets and checks four places: the widgets, the user record, the
// ports' recordings and the log of procedures called in the database. That log is emptied by
// reading it, so a test sees what happened since the last read. The database outlives the single
// test, so anything a test renames there must be renamed back.
QByteArray settingsFileBytes()
{
    QFile file(SettingsStore().filePath());
    // A file that cannot be opened reads as no bytes, so a before-and-after comparison also
    // notices a settings file that was newly written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The members live for the whole run and are reset in init rather than rebuilt with the object.
// The ports are declared before the dialog, so they are destroyed after it and the dialog does not
// outlive what it reports to.
class TestLogonDialog : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    // Created once in initTestCase and shared by the tests that follow, unlike the dialog, which
    // is replaced for each test.
    std::unique_ptr<PasswordDb> m_db;
    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;
    RecordingBusy m_busy;
    ScriptedKeyboard m_keyboard;
    std::unique_ptr<frmMain> m_dialog;

    // Looks the widget up by object name at each call, so no pointer is kept from one test's
    // dialog to the next. An unknown name gives null.
    QLineEdit* box(const QString& name) { return m_dialog->findChild<QLineEdit*>(name); }
    QPushButton* button(const QString& name) { return m_dialog->findChild<QPushButton*>(name); }
    CurrentUserState& state() { return currentUser(); }

    // Loads and shows the dialog, then waits for exposure and activation, because the focus checks
    // mean nothing while another window is active. It can be called again on a closed dialog to
    // start a second showing.
    void open()
    {
        m_dialog->Form_Load();
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    }

    // Puts the texts straight into the boxes, without key events, and then presses Return in the
    // password box to start the sign-in. With scripted message boxes the whole attempt has run
    // when this returns, so callers check the outcome at once.
    void typeSignIn(const QString& number, const QString& password)
    {
        box(u"txtIDNumber"_s)->setText(number);
        box(u"txtPassword"_s)->setText(password);
        QTest::keyClick(box(u"txtPassword"_s), Qt::Key_Return);
    }

    // Empties the call log and gives the procedure names in the order they were called. A second
    // call in the same test lists just the calls made in between.
    QStringList procedures()
    {
        QStringList names;
        for (const auto& call : m_db->takeCalls())
            names << call.procedure;
        return names;
    }

private Q_SLOTS:
    void initTestCase() { m_db = std::make_unique<PasswordDb>(); }

    void init()
    {
        // The settings must be on disk before the dialog is made and loaded, since its server
        // boxes are filled from them.
        storeClusterSettings(m_cluster);
        state() = CurrentUserState();
        m_messages = ScriptedMessageBox();
        m_host = RecordingHostWindow();
        m_busy = RecordingBusy();
        m_keyboard = ScriptedKeyboard();
        m_dialog = std::make_unique<frmMain>(DialogPorts{
            .messages = m_messages, .hostWindow = m_host, .busy = m_busy, .keyboard = m_keyboard});
        open();
        // Throws away calls left by the previous test or by the opening, so that a test counts
        // from zero.
        m_db->takeCalls();
    }

    // The dialog goes before the next init overwrites the ports and the user record it works with.
    void cleanup() { m_dialog.reset(); }

    void opensCompactWithTheFocusInTheNumber()
    {
        QCOMPARE(QApplication::focusWidget(), box(u"txtIDNumber"_s));
        QVERIFY(m_dialog->findChild<QWidget*>(u"txtInfo"_s)->isVisible());
        QVERIFY(!button(u"cmdMain(2)"_s)->isVisible());
        QVERIFY(!m_dialog->findChild<QWidget*>(u"fraServer"_s)->isVisible());
        // The designed size includes the title bar and borders, hence frameGeometry() and not
        // size().
        QCOMPARE(m_dialog->frameGeometry().size(), twipsToPixels(frmMain::compactSize));
        QCOMPARE(m_dialog->windowTitle(), u"ULMARO Logon build:1 0 21"_s);
        QCOMPARE(m_dialog->findChild<QLabel*>(u"lblBuild"_s)->text(), u"build 21"_s);
        QCOMPARE(box(u"txtLogIn(0)"_s)->text(), u"127.0.0.1,"_s + m_cluster.port);
        // The key hint goes for the rest of the showing once the number box loses focus.
        QTest::keyClick(box(u"txtIDNumber"_s), Qt::Key_Down);
        QVERIFY(!m_dialog->findChild<QWidget*>(u"txtInfo"_s)->isVisible());
    }

    // The rows fall into two groups because a hidden button cannot take the focus: the last three
    // need the expanded dialog.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expanded"); // in the server panel
        for (const char* name : {"cmdMain(0)", "cmdMain(1)", "cmdCheckNetTime(3)"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        for (const char* name : {"cmdMain(2)", "cmdConnect", "cmdDefault"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, name);
        QFETCH(bool, expanded);
        // Typing this phrase, leading space included, into the password box reveals the Server
        // button and its panel.
        if (expanded)
            QTest::keyClicks(box(u"txtPassword"_s), u" openup"_s);
        QPushButton* pressed = button(name);
        QSignalSpy clicks(pressed, &QPushButton::clicked);
        pressed->setFocus();
        QTest::keyClick(pressed, Qt::Key_Return);
        // Exactly one click: Return is neither ignored nor handled twice, once by the button and
        // once by the dialog.
        QCOMPARE(clicks.size(), 1);
    }

    // Enter means something in the number and password boxes and on a focused button
    // only: no button is the dialog's default, the hidden Server button least of all.
    void returnElsewherePressesNothing_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"txtLogIn(0)", "txtLogIn(1)", "txtLogIn(2)", "txtLogIn(3)", "txtDriverConnection",
              "chkFingerScan", "Text1", "txtCurrTime", "txtServerTime"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void returnElsewherePressesNothing()
    {
        QFETCH(QString, name);
        QTest::keyClicks(box(u"txtPassword"_s), u" openup"_s); // the Server button shows
        // The time panel is opened too, because every control in the table has to be able to take
        // the focus.
        m_dialog->findChild<QWidget*>(u"fraTime"_s)->show();
        QStringList pressed;
        for (QPushButton* each : m_dialog->findChildren<QPushButton*>()) {
            QVERIFY2(!each->isDefault(), qPrintable(each->objectName()));
            // The pointer is captured by value, as the loop variable changes with each button,
            // while the list of pressed names is shared by reference.
            connect(each, &QPushButton::clicked, this,
                    [&, each] { pressed << each->objectName(); });
        }
        button(u"cmdConnect"_s)->setFocus(); // a button that had the focus is no default after
        QWidget* target = m_dialog->findChild<QWidget*>(name);
        target->setFocus();
        // Makes sure the key really goes to the control under test; without this, a control that
        // refused the focus would pass unnoticed.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(pressed, QStringList());
        QVERIFY(m_dialog->isVisible());
        QVERIFY(m_dialog->findChild<QWidget*>(u"fraServer"_s)->isVisible()); // not collapsed
        QVERIFY(m_messages.shown.isEmpty());
    }

    // The function keys must be found in the accessible description of both sign-in boxes, since
    // the visible hint disappears once the number box loses the focus.
    void theKeysAreToldToAScreenReader()
    {
        for (const QString& name : {u"txtIDNumber"_s, u"txtPassword"_s}) {
            const QString said =
                QAccessible::queryAccessibleInterface(box(name))->text(QAccessible::Description);
            QVERIFY2(said.contains(u"F11"_s) && said.contains(u"F12"_s), qPrintable(said));
        }
    }

    // Switching windows also takes the focus from the number box, so the dialog has to tell that
    // loss apart from a move to another of its controls. Both kinds are tried here, the window
    // switch first, because the hint does not come back once it is gone.
    void theKeyHintStaysWhenOnlyTheWindowLosesActivation()
    {
        QWidget* hint = m_dialog->findChild<QWidget*>(u"txtInfo"_s);
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        QVERIFY(hint->isVisible());
        QTest::keyClick(box(u"txtIDNumber"_s), Qt::Key_Tab); // within the dialog: it goes
        QVERIFY(!hint->isVisible());
    }

    // The seven characters on the clipboard, five of text plus a carriage return and a line feed,
    // must arrive as the five of text in both boxes.
    void pastedLineBreaksAreDropped()
    {
        QApplication::clipboard()->setText(u"E1001\r\n"_s);
        // Reads the text back first: without a working clipboard the paste would fail for a reason
        // that has nothing to do with the boxes.
        if (QApplication::clipboard()->text() != u"E1001\r\n")
            QSKIP("this platform has no clipboard");
        for (const QString& name : {u"txtIDNumber"_s, u"txtPassword"_s}) {
            box(name)->setFocus();
            QTest::keyClick(box(name), Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(box(name)->text(), u"E1001"_s);
        }
    }

    void capsLockIsNoticedBesideAFocusedPasswordBox()
    {
        QWidget* notice = m_dialog->findChild<QWidget*>(u"capsLockNotice"_s);
        QVERIFY(notice);
        // Set before the focus moves, because the dialog asks the keyboard port for the state when
        // the password box receives the focus.
        m_keyboard.capsLock = true;
        box(u"txtPassword"_s)->setFocus();
        QVERIFY(notice->isVisible());
        QCOMPARE(qobject_cast<QLabel*>(notice)->text(), u"Caps Lock is on"_s);
        // The notice's position is compared in screen coordinates. For a box whose left edge is at
        // 300 and whose width is 120, the notice must begin at 420 or further right, so it does
        // not cover the typed text.
        QVERIFY(notice->geometry().left() >=
                box(u"txtPassword"_s)->mapToGlobal(QPoint(box(u"txtPassword"_s)->width(), 0)).x());
        box(u"txtIDNumber"_s)->setFocus(); // not a password box
        QVERIFY(!notice->isVisible());
        box(u"txtPassword"_s)->setFocus();
        m_keyboard.capsLock = false;
        // Changing the scripted state sends no event; the key press is what makes the dialog ask
        // again and take the notice away.
        QTest::keyClick(box(u"txtPassword"_s), Qt::Key_CapsLock);
        QVERIFY(!notice->isVisible());
    }

    void theCapsLockNoticeFollowsItsBoxAndIsToldToAScreenReader()
    {
        QLineEdit* password = box(u"txtPassword"_s);
        QWidget* notice = m_dialog->findChild<QWidget*>(u"capsLockNotice"_s);
        m_keyboard.capsLock = true;
        password->setFocus();
        QVERIFY(notice->isVisible());
        // Queried afresh at each call, because the description changes as the notice comes and
        // goes.
        const auto description = [password] {
            return QAccessible::queryAccessibleInterface(password)->text(QAccessible::Description);
        };
        QVERIFY(description().startsWith(u"Caps Lock is on."_s));

        // The distance from the box to the notice is the value that must hold: after the dialog
        // moves by 40 and 30 pixels, the notice must have moved by the same amount.
        const QPoint offset = notice->pos() - password->mapToGlobal(QPoint());
        m_dialog->move(m_dialog->pos() + QPoint(40, 30));
        // A window move may be reported later through the event loop, so this comparison is
        // retried until it holds or times out.
        QTRY_COMPARE(notice->pos() - password->mapToGlobal(QPoint()), offset);
        m_dialog->findChild<QPushButton*>(u"cmdCheckNetTime(3)"_s)->click(); // a taller layout
        QCOMPARE(notice->pos() - password->mapToGlobal(QPoint()), offset);

        // Hiding the dialog must take away both forms of the warning, the visible notice and the
        // sentence added to the description.
        m_dialog->hide();
        QVERIFY(!notice->isVisible());
        QVERIFY(!description().contains(u"Caps Lock"_s));
    }

    // The port counts how often the wait pointer was asked for and how deep the requests are
    // nested. The count must grow by at least two for each action, one for connecting and one for
    // the query, and the depth must be back at 0 afterwards, or the pointer would stay busy.
    void everyBlockingCallShowsTheWaitPointer()
    {
        typeSignIn(u"E1001"_s, u"wrong"_s); // connect, then the log-on check
        QVERIFY(m_busy.shown >= 2);
        QCOMPARE(m_busy.depth, 0);
        const int before = m_busy.shown;
        box(u"txtIDNumber"_s)->setText(u"nobody"_s);
        QTest::keyClick(box(u"txtIDNumber"_s), Qt::Key_F12); // connect, then the look-up
        // Measured from the count after the sign-in: if that was 2, the look-up has to bring it to
        // 4 or more.
        QVERIFY(m_busy.shown >= before + 2);
        QCOMPARE(m_busy.depth, 0);
    }

    void passwordsShowAStarForEveryCharacter()
    {
        for (const QString& name : {u"txtPassword"_s, u"txtLogIn(3)"_s}) {
            QLineEdit* password = box(name);
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            // Password echo mode leaves the choice of masking character to the style, so the style
            // is asked with this box as the widget; the mode alone would not prove a star.
            QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                  password),
                     int(u'*'));
        }
    }

    void everyReachableControlHasAnAccessibleName()
    {
        // Lays the dialog out expanded without typing the phrase, so the server panel's controls
        // are checked as well.
        m_dialog->TrimForm(true);
        QCOMPARE(controlsWithoutAccessibleName(m_dialog.get()), QStringList());
    }

    // Two controls with the same spoken name cannot be told apart by ear. The walk collects names
    // of controls that Tab can reach and that are visible in the dialog, and lists each clash with
    // both object names. The second half checks that the Server button's state is spoken too.
    void aScreenReaderTellsEveryControlApart()
    {
        QTest::keyClicks(box(u"txtPassword"_s), u" openup"_s); // the unlock phrase
        QMap<QString, QString> named;                          // name -> control
        QStringList twice;
        for (QWidget* control : m_dialog->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisibleTo(m_dialog.get()))
                continue;
            const QString name =
                QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
            if (named.contains(name))
                twice << u"%1 and %2: \"%3\""_s.arg(named[name], control->objectName(), name);
            // Overwrites an earlier entry, so a third control of the same name is reported against
            // the second.
            named[name] = control->objectName();
        }
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(u"; "_s)));

        QPushButton* server = button(u"cmdMain(2)"_s);
        const auto said = [server](QAccessible::Text text) {
            return QAccessible::queryAccessibleInterface(server)->text(text);
        };
        // The spoken name stays the same while the arrows in the caption change with the panel;
        // whether the panel is open is told by the description.
        QCOMPARE(said(QAccessible::Name), u"Server"_s);
        QCOMPARE(said(QAccessible::Description), u"The server panel is shown."_s);
        QCOMPARE(server->text(), u"<<&Server"_s); // the caption as designed
        server->click();
        QCOMPARE(said(QAccessible::Description), u"The server panel is hidden."_s);
        QCOMPARE(server->text(), u"&Server>>"_s);
    }

    void f1OpensAboutFromAnyControl_data()
    {
        QTest::addColumn<QString>("control");
        for (const QString& name : {u"txtIDNumber"_s, u"txtPassword"_s, u"cmdMain(1)"_s,
                                    u"cmdCheckNetTime(3)"_s, u"txtLogIn(2)"_s, u"chkFingerScan"_s})
            QTest::newRow(qPrintable(name)) << name;
    }

    void f1OpensAboutFromAnyControl()
    {
        QFETCH(QString, control);
        // Expands the dialog first, since some of the controls in the table cannot take the focus
        // in the compact layout.
        m_dialog->TrimForm(true);
        auto* widget = m_dialog->findChild<QWidget*>(control);
        widget->setFocus();
        // The designed tab order stays (the whole walk has its own test).
        QVERIFY(driveModal<QDialog>(
            u"frmAbout"_s, [](QDialog* about) { about->reject(); },
            [widget] { QTest::keyClick(widget, Qt::Key_F1); }));
    }

    // Uses the real wait pointer rather than the recording port. It is given no window, yet the
    // open dialog's description must change while it is busy.
    void theBusyStateIsToldToAScreenReader()
    {
        const auto said = [this] {
            return QAccessible::queryAccessibleInterface(m_dialog.get())
                ->text(QAccessible::Description);
        };
        const QString before = said();
        WaitPointer pointer;
        pointer.setBusy(true);
        QCOMPARE(said(), WaitPointer::busyText());
        pointer.setBusy(true); // nested blocking work says it once
        // The calls nest: after two calls with true, the first call with false leaves the text in
        // place and the second restores the description.
        pointer.setBusy(false);
        QCOMPARE(said(), WaitPointer::busyText());
        pointer.setBusy(false);
        QCOMPARE(said(), before);
    }

    // The refused password stays in the box, focused and selected, so the next key replaces it:
    // typing one letter gives that letter alone and not the old text with a letter added. The user
    // record keeps the refused password until the next attempt.
    void afterARefusalTypingReplacesThePassword()
    {
        typeSignIn(u"E1001"_s, u"wrong"_s);
        QLineEdit* password = box(u"txtPassword"_s);
        QCOMPARE(QApplication::focusWidget(), password);
        QCOMPARE(password->selectedText(), u"wrong"_s);
        QTest::keyClicks(password, u"n"_s);
        QCOMPARE(password->text(), u"n"_s);
        QCOMPARE(state().Password, u"wrong"_s); // what the refused check used
    }

    void theDriverConnectionBoxShowsTheStartOfItsText()
    {
        QLineEdit* driver = box(u"txtDriverConnection"_s);
        m_dialog->TrimForm(true);
        // The text must be wider than the box, or the cursor check below would prove nothing, as a
        // short text is visible from its start anyway.
        QVERIFY(driver->fontMetrics().horizontalAdvance(driver->text()) > driver->width());
        QCOMPARE(driver->cursorPosition(), 0);
    }

    // Server and Sync Local Time share Alt+S: each press moves the focus to the next of
    // them, and neither is pressed.
    void anAccessKeyTwoControlsShareMovesTheFocusInTurn()
    {
        QTest::keyClicks(box(u"txtPassword"_s), u" openup"_s); // the unlock phrase
        button(u"cmdCheckNetTime(3)"_s)->click();
        QPushButton* server = button(u"cmdMain(2)"_s);
        QPushButton* sync = button(u"cmdSync"_s);
        QVERIFY(server->isVisible() && sync->isVisible());
        QSignalSpy serverPressed(server, &QPushButton::clicked);
        QSignalSpy syncPressed(sync, &QPushButton::clicked);
        QSet<QWidget*> reached;
        for (int press = 0; press < 2; ++press) {
            // The key goes to whichever widget has the focus at that moment, because the first
            // press has already moved it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
            reached << QApplication::focusWidget();
        }
        // Compared as a set, so either button may come first; two presses must still reach two
        // different buttons.
        QCOMPARE(reached, (QSet<QWidget*>{server, sync}));
        QCOMPARE(serverPressed.size() + syncPressed.size(), 0);
        QVERIFY(m_dialog->findChild<QWidget*>(u"fraServer"_s)->isVisible());
    }

    // With a number but no password, Return acts as a step to the next box: no procedure is
    // called, no message appears and no attempt is counted against the employee.
    void enterInTheNumberWithoutAPasswordMovesOn()
    {
        box(u"txtIDNumber"_s)->setText(u"E1001"_s);
        QTest::keyClick(box(u"txtIDNumber"_s), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), box(u"txtPassword"_s));
        QVERIFY(procedures().isEmpty());
        QVERIFY(m_messages.shown.isEmpty());
    }

    // Follows one accepted sign-in through to the record handed to the host. The connection fields
    // come from the server boxes as loaded from the settings, the password from what was typed,
    // and the employee's name and the company from the database.
    void acceptedSignInFillsTheRecordAndCloses()
    {
        typeSignIn(u"E1001"_s, u"nurse1"_s);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(state().Connected, automationTrue);
        QCOMPARE(state().EmployeeName, u"Maria Santos"_s);
        // The panel was never shown; its boxes count all the same.
        QCOMPARE(state().ServerName, u"127.0.0.1,"_s + m_cluster.port);
        QCOMPARE(state().Database, u"password"_s);
        QCOMPARE(state().UserID, m_cluster.login);
        QCOMPARE(state().ServerPassword, m_cluster.loginPassword);
        QCOMPARE(state().UlmaroPassword, u"nurse1"_s);
        QCOMPARE(state().CompanyName, u"Ulmaro General Hospital"_s);
        // The order matters: the log-on is recorded after the check has accepted the employee, and
        // each procedure is called once.
        QCOMPARE(procedures(), (QStringList{u"sp_Pass_CheckLogIn"_s, u"sp_Pass_SaveLogIn"_s}));
        QVERIFY(m_messages.shown.isEmpty());
        // The host window is minimised when the dialog closes without a sign-in, so here the list
        // must stay empty.
        QVERIFY(m_host.minimised.isEmpty());
        QCOMPARE(SettingsStore().text(SettingsStore::Key::FingerprintEnabled), u"0"_s);
    }

    // Attempts 1 and 2 leave the dialog open and attempt 3 closes it and minimises the host window
    // given by its handle. The same dialog is then opened again to show that loading sets the
    // count back to 0, so one more refusal gives 1 and not 4.
    void threeRefusalsCloseAndTheNextShowingCountsAgain()
    {
        state().hwndParentForm = 4242;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            typeSignIn(u"E1001"_s, u"wrong%1"_s.arg(attempt));
            QCOMPARE(m_dialog->logonFlow().intLoginTries, attempt);
            QCOMPARE(m_messages.shown.last().title, u"Login Error"_s);
            QCOMPARE(m_messages.shown.last().icon, Icon::Exclamation);
            QCOMPARE(m_dialog->isVisible(), attempt < 3);
            QCOMPARE(state().Connected, automationFalse);
            QCOMPARE(state().Password, u"wrong%1"_s.arg(attempt));
        }
        QCOMPARE(m_host.minimised, QList<qint32>{4242});
        open();
        QCOMPARE(m_dialog->logonFlow().intLoginTries, 0);
        typeSignIn(u"E1001"_s, u"wrong"_s);
        QCOMPARE(m_dialog->logonFlow().intLoginTries, 1);
    }

    // A wrong server password stops the attempt before the employee is checked, so it must not use
    // up one of the three tries. No answer is scripted, and the message box then answers Cancel,
    // which leaves the dialog open after a single message.
    void connectionFailureThenCancelCountsNothing()
    {
        box(u"txtLogIn(3)"_s)->setText(u"not the password"_s);
        typeSignIn(u"E1001"_s, u"nurse1"_s);
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].buttons, MessageBoxPort::Buttons::RetryCancel);
        QCOMPARE(m_dialog->logonFlow().intLoginTries, 0);
        QVERIFY(m_dialog->isVisible());
        QVERIFY(procedures().isEmpty());
    }

    void exitCopiesTheTypedTextsAndEscDoesNot()
    {
        // A known earlier value shows that Esc leaves the record untouched, where an empty field
        // could not tell that from copying an empty text.
        state().EmployeeCode = u"before"_s;
        box(u"txtIDNumber"_s)->setText(u"E7"_s);
        box(u"txtPassword"_s)->setText(u"typed"_s);
        QTest::keyClick(box(u"txtPassword"_s), Qt::Key_Escape);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(state().EmployeeCode, u"before"_s);

        // The same dialog is shown again with the same texts, so the way of leaving is the one
        // difference between the two halves.
        open();
        box(u"txtIDNumber"_s)->setText(u"E7"_s);
        box(u"txtPassword"_s)->setText(u"typed"_s);
        QTest::mouseClick(button(u"cmdMain(1)"_s), Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(state().EmployeeCode, u"E7"_s);
        QCOMPARE(state().Password, u"typed"_s);
    }

    void closingWithoutASignInSavesNothingAndMinimisesTheHost()
    {
        state().hwndParentForm = 77;
        const QByteArray before = settingsFileBytes();
        // An edit that was not confirmed by a sign-in; the settings file must come out byte for
        // byte as it was.
        box(u"txtLogIn(1)"_s)->setText(u"ELSEWHERE"_s);
        m_dialog->close(); // the close box
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(settingsFileBytes(), before);
        QCOMPARE(m_host.minimised, QList<qint32>{77});
        QCOMPARE(state().Connected, automationFalse);
    }

    void failedLogOnRecordKeepsTheAcceptedEmployee()
    {
        // Renaming the procedure lets the password check succeed and makes just the following
        // record fail.
        m_db->exec(u"ALTER FUNCTION dbo.sp_Pass_SaveLogIn(varchar, varchar) RENAME TO away"_s);
        m_messages.answers = {Answer::Retry};
        typeSignIn(u"E1001"_s, u"nurse1"_s);
        // Renamed back before the first check, because a failed check leaves the test at once and
        // the shared database would stay altered for the tests after it.
        m_db->exec(u"ALTER FUNCTION dbo.away(varchar, varchar) RENAME TO sp_Pass_SaveLogIn"_s);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_messages.shown.last().text, u"Unable to Save User LogIn!"_s);
        QCOMPARE(m_messages.shown.last().title, u"LogIn Save Error"_s);
        QCOMPARE(m_messages.shown.last().icon, Icon::Critical);
        // The employee already counts as connected although the dialog is still open, because the
        // check itself succeeded.
        QCOMPARE(state().Connected, automationTrue);
        m_db->takeCalls();

        // A different number is typed after the acceptance. Exit must then repeat the outstanding
        // record for the accepted employee and must not take over the new text, as it would
        // without an accepted sign-in.
        box(u"txtIDNumber"_s)->setText(u"E1002"_s);
        QTest::mouseClick(button(u"cmdMain(1)"_s), Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
        const auto calls = m_db->takeCalls();
        // One call means that the record alone was repeated and the password was not checked
        // again.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].args[0].toString(), u"E1001"_s);
        QCOMPARE(state().EmployeeCode, u"E1001"_s);
    }

    // A record that always fails must not hold the host in ShowMain for ever.
    void failedLogOnRecordCanBeWithdrawn()
    {
        state().hwndParentForm = 91;
        m_db->exec(u"ALTER FUNCTION dbo.sp_Pass_SaveLogIn(varchar, varchar) RENAME TO away"_s);
        m_messages.answers = {Answer::Retry}; // then Cancel
        typeSignIn(u"E1001"_s, u"nurse1"_s);
        QVERIFY(m_dialog->isVisible());
        // Esc normally leaves without touching the database; with a record outstanding it first
        // tries once more, which explains the second message. Cancel then withdraws the sign-in.
        QTest::keyClick(box(u"txtPassword"_s), Qt::Key_Escape); // tries again; Cancel
        m_db->exec(u"ALTER FUNCTION dbo.away(varchar, varchar) RENAME TO sp_Pass_SaveLogIn"_s);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_messages.shown.size(), 2);
        for (const auto& shown : m_messages.shown) {
            QCOMPARE(shown.text, u"Unable to Save User LogIn!"_s);
            QCOMPARE(shown.title, u"LogIn Save Error"_s);
            QCOMPARE(shown.buttons, MessageBoxPort::Buttons::RetryCancel);
        }
        // The connection flag, set when the check succeeded, is taken back, and the host is
        // treated as after any closing without a sign-in.
        QCOMPARE(state().Connected, automationFalse);
        QVERIFY(!m_dialog->logonFlow().booLoginAccepted);
        QCOMPARE(m_host.minimised, QList<qint32>{91});
        QCOMPARE(procedures(), QStringList{u"sp_Pass_CheckLogIn"_s}); // nothing recorded
    }

    // The panel opens while the phrase is being typed, with no Return needed. The dialog grows,
    // the focus moves to the first server box and the phrase remains in the password box. The
    // Server button then folds the panel away and opens it again.
    void unlockPhraseInAnyCaseRevealsTheServerButton()
    {
        QTest::keyClicks(box(u"txtPassword"_s), u" openup"_s);
        QVERIFY(button(u"cmdMain(2)"_s)->isVisible());
        QVERIFY(m_dialog->findChild<QWidget*>(u"fraServer"_s)->isVisible());
        QCOMPARE(m_dialog->frameGeometry().size(), twipsToPixels(frmMain::expandedSize));
        QCOMPARE(button(u"cmdMain(2)"_s)->text(), u"<<&Server"_s);
        QCOMPARE(QApplication::focusWidget(), box(u"txtLogIn(0)"_s));
        QCOMPARE(box(u"txtPassword"_s)->text(), u" openup"_s);
        QTest::mouseClick(button(u"cmdMain(2)"_s), Qt::LeftButton);
        QCOMPARE(button(u"cmdMain(2)"_s)->text(), u"&Server>>"_s);
        QCOMPARE(m_dialog->frameGeometry().size(), twipsToPixels(frmMain::compactSize));
        QTest::mouseClick(button(u"cmdMain(2)"_s), Qt::LeftButton);
        QCOMPARE(button(u"cmdMain(2)"_s)->text(), u"<<&Server"_s);
    }

    void withoutAnUnlockPhraseThePanelStaysHidden()
    {
        // Replaces the deployment settings for this test with a set that has no unlock phrase but
        // still has the cipher key, without which the sign-in at the end would stop with a
        // message.
        const DeploymentOverride deployment(
            "[Cipher]\nKey=TESTKEYQWERTY\nInitialChainByte=5A\n"
            "[Database]\nHospitalInfoTable=Password.Patient_Data.tbHospitalInfo\n");
        // A character is typed first so that clearing the box is a real change of text; clearing
        // an empty box would signal nothing and leave the comparison untried.
        QTest::keyClicks(box(u"txtPassword"_s), u"x"_s);
        box(u"txtPassword"_s)->clear(); // an empty box must not match an empty phrase
        QVERIFY(!button(u"cmdMain(2)"_s)->isVisible());
        typeSignIn(u"E1001"_s, u"nurse1"_s);
        QCOMPARE(state().Connected, automationTrue); // sign-in works as usual
    }

    void everyLoadStartsFromTheSavedSettingsOrTheDesign_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved settings") << true;
        QTest::newRow("none saved") << false;
    }
    void everyLoadStartsFromTheSavedSettingsOrTheDesign()
    {
        QFETCH(bool, saved);
        // Without the file the dialog falls back on its designed values. The next init stores the
        // settings again.
        if (!saved)
            QFile::remove(SettingsStore().filePath());
        const QStringList boxes{u"txtLogIn(0)"_s, u"txtLogIn(1)"_s, u"txtLogIn(2)"_s,
                                u"txtLogIn(3)"_s, u"txtDriverConnection"_s};
        // What the last showing left: typed into every box, the auto scan ticked.
        m_dialog->TrimForm(true);
        for (const QString& name : boxes)
            box(name)->setText(u"typed"_s);
        auto* autoScan = m_dialog->findChild<QCheckBox*>(u"chkFingerScan"_s);
        autoScan->setChecked(true);
        // A second load of a dialog already in use must replace every text typed above and clear
        // the tick.
        m_dialog->Form_Load();
        // The values stand in the same order as the box names and are compared by index. With
        // nothing saved, the user box takes the Windows user name in lower case, and the last two
        // boxes are empty.
        const QStringList expected =
            saved ? QStringList{u"127.0.0.1,"_s + m_cluster.port, u"password"_s, m_cluster.login,
                                m_cluster.loginPassword, u"Driver={PostgreSQL Unicode}"_s}
                  : QStringList{u"(LOCAL)"_s, u"PASSWORD"_s, GetWindowsUserName().toLower(),
                                QString(), QString()};
        for (qsizetype i = 0; i < boxes.size(); ++i)
            QCOMPARE(box(boxes[i])->text(), expected[i]);
        QVERIFY(!autoScan->isChecked());
        QCOMPARE(m_dialog->findChild<QLabel*>(u"lblBuild"_s)->text(), u"build 21"_s);
    }

    // The vendor texts are appended to the suite's own deployment settings, so the other entries
    // stay in force.
    void theVendorsTextsFollowTheDeploymentFileAtEveryLoad()
    {
        // The dialog was made (and loaded) under the suite's own deployment file.
        const DeploymentOverride deployment(testDeployment() +
                                            "\n[Branding]\nVendorShortName=Northwind\n"
                                            "VendorFullName=Northwind Clinical Systems\n"
                                            "VendorWebAddress=northwind.example\n");
        // The label was filled by the load in init; loading again must read the deployment
        // settings anew and not reuse the first text.
        m_dialog->Form_Load();
        QCOMPARE(m_dialog->findChild<QLabel*>(u"Label2(7)"_s)->text(), u"Northwind"_s);
        frmAbout about(m_dialog.get());
        QCOMPARE(about.findChild<QLabel*>(u"Text1"_s)->text(),
                 u"Northwind Clinical Systems\n\nnorthwind.example"_s);
    }

    // The server and database boxes turn typed ab1c into AB1C, while the user and password boxes
    // keep it as typed. The change happens to typed keys and not to the finished text, so a pasted
    // name keeps its case.
    void typedLettersBecomeCapitalsInServerAndDatabaseOnly()
    {
        m_dialog->TrimForm(true);
        for (const QString& name :
             {u"txtLogIn(0)"_s, u"txtLogIn(1)"_s, u"txtLogIn(2)"_s, u"txtLogIn(3)"_s}) {
            box(name)->clear();
            QTest::keyClicks(box(name), u"ab1c"_s);
        }
        QCOMPARE(box(u"txtLogIn(0)"_s)->text(), u"AB1C"_s);
        QCOMPARE(box(u"txtLogIn(1)"_s)->text(), u"AB1C"_s);
        QCOMPARE(box(u"txtLogIn(2)"_s)->text(), u"ab1c"_s);
        QCOMPARE(box(u"txtLogIn(3)"_s)->text(), u"ab1c"_s);
        QApplication::clipboard()->setText(u"pasted"_s);
        // Without a working clipboard just the paste part is left out; the typing above has been
        // checked by then.
        if (QApplication::clipboard()->text() == u"pasted") {
            box(u"txtLogIn(0)"_s)->clear();
            QTest::keyClick(box(u"txtLogIn(0)"_s), Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(box(u"txtLogIn(0)"_s)->text(), u"pasted"_s);
        }
    }

    void keyboardMap_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("Down in the number")
            << u"txtIDNumber"_s << int(Qt::Key_Down) << u"txtPassword"_s;
        QTest::newRow("Up in the password")
            << u"txtPassword"_s << int(Qt::Key_Up) << u"txtIDNumber"_s;
        // In the compact layout the Server button is hidden, so both Down and Tab go from the
        // password to the first visible button.
        QTest::newRow("Down in the password")
            << u"txtPassword"_s << int(Qt::Key_Down) << u"cmdMain(0)"_s;
        // A sign-in without a number is not attempted: Return leads back to the empty box, and no
        // message is shown.
        QTest::newRow("Enter in the password, number empty")
            << u"txtPassword"_s << int(Qt::Key_Return) << u"txtIDNumber"_s;
        QTest::newRow("Tab from the number")
            << u"txtIDNumber"_s << int(Qt::Key_Tab) << u"txtPassword"_s;
        QTest::newRow("Tab from the password")
            << u"txtPassword"_s << int(Qt::Key_Tab) << u"cmdMain(0)"_s;
    }
    void keyboardMap()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        m_dialog->findChild<QWidget*>(from)->setFocus();
        QTest::keyClick(m_dialog->findChild<QWidget*>(from), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
        QVERIFY(m_messages.shown.isEmpty());
    }

    // Tab walks the designed order round, compact and expanded; hidden controls are passed.
    void tabWalksTheWholeOrder_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QStringList>("order");
        const QStringList signIn{u"txtIDNumber"_s, u"txtPassword"_s};
        QTest::newRow("compact") << false
                                 << signIn + QStringList{u"cmdMain(0)"_s, u"cmdMain(1)"_s,
                                                         u"cmdCheckNetTime(3)"_s};
        QTest::newRow("expanded")
            << true
            << signIn + QStringList{u"cmdMain(2)"_s,   u"cmdMain(0)"_s,  u"cmdMain(1)"_s,
                                    u"txtLogIn(0)"_s,  u"txtLogIn(1)"_s, u"txtLogIn(2)"_s,
                                    u"txtLogIn(3)"_s,  u"cmdConnect"_s,  u"txtDriverConnection"_s,
                                    u"Text1"_s,        u"cmdDefault"_s,  u"cmdCheckNetTime(3)"_s,
                                    u"chkFingerScan"_s};
    }
    void tabWalksTheWholeOrder()
    {
        QFETCH(bool, expanded);
        QFETCH(QStringList, order);
        // Typing the phrase moves the focus into the server panel, which is why the walk sets it
        // back to the number before it starts.
        if (expanded)
            QTest::keyClicks(box(u"txtPassword"_s), u" openup"_s);
        box(u"txtIDNumber"_s)->setFocus();
        QStringList walked;
        // Runs one step more than there are names to prove that the order closes into a ring.
        // Compact, five names give six entries, the sixth being the number box again; expanded,
        // fifteen names give sixteen.
        for (qsizetype step = 0; step <= order.size(); ++step) {
            walked << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(walked, order + QStringList{order.first()});
    }

    void altKeysReachTheBoxes()
    {
        // Sent to the dialog and not to a box, as the access keys have to work from anywhere. The
        // password comes first because the number has the focus at the start, where a dead key for
        // it would go unnoticed.
        QTest::keyClick(m_dialog.get(), Qt::Key_P, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), box(u"txtPassword"_s));
        QTest::keyClick(m_dialog.get(), Qt::Key_E, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), box(u"txtIDNumber"_s));
    }

    void aCharacterNoPasswordCanHoldIsSaidPlainly()
    {
        // The last character lies outside those a password can hold. The sign-in stops before any
        // procedure is called and does not count as a try, since the employee was not refused.
        typeSignIn(u"E1001"_s, u"nurs\u0109"_s);
        QCOMPARE(m_messages.shown.size(), 1);
        // The box is named; what was typed in it is never repeated on the screen.
        QCOMPARE(m_messages.shown[0].text,
                 u"The password holds a character that cannot be used in a password. Type it "
                 "without that character."_s);
        QCOMPARE(m_dialog->logonFlow().intLoginTries, 0);
        QCOMPARE(procedures(), QStringList());
    }

    void missingCipherKeyIsAClearMessageAndTheDialogStaysUsable()
    {
        // These settings leave out the cipher key. The message has to name the missing entry, no
        // procedure may be called, no try is counted, and the exit button must still close the
        // dialog.
        const DeploymentOverride deployment("[Cipher]\nInitialChainByte=5A\n");
        typeSignIn(u"E1001"_s, u"nurse1"_s);
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY(m_messages.shown[0].text.contains(u"[Cipher] Key"_s));
        QCOMPARE(m_dialog->logonFlow().intLoginTries, 0);
        QVERIFY(procedures().isEmpty());
        QTest::mouseClick(button(u"cmdMain(1)"_s), Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
    }

    void unreadableHospitalInfoIsShownAndTheSignInStands()
    {
        // The hospital's table is out of reach just for the sign-in and is put back before the
        // checks, so a failed check cannot leave it renamed for later tests.
        m_db->exec(u"ALTER TABLE patient_data.tbHospitalInfo RENAME TO away"_s);
        typeSignIn(u"E1001"_s, u"nurse1"_s);
        m_db->exec(u"ALTER TABLE patient_data.away RENAME TO tbHospitalInfo"_s);
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY(m_messages.shown[0].text.startsWith(u"The hospital's name and address"_s));
        // The message is for information: the employee was accepted, so the dialog closes as
        // connected and the company name is left empty.
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(state().Connected, automationTrue);
        QCOMPARE(state().CompanyName, QString());
    }

    void aRealMessageBoxIsAnsweredByTheEmployee()
    {
        WidgetMessageBox real(m_dialog.get());
        // A second dialog with a real message box in place of the scripted one; the busy and
        // keyboard ports are left at their defaults.
        frmMain dialog({.messages = real, .hostWindow = m_host});
        dialog.Form_Load();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QString seen;
        dialog.findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(u"E1001"_s);
        dialog.findChild<QLineEdit*>(u"txtPassword"_s)->setText(u"wrong"_s);
        // The click handler does not return while the message box is open, so the box is read and
        // answered from within. Its text is kept for the check afterwards, because a failed check
        // inside the lambda would leave the lambda and not the test.
        driveModal<QMessageBox>(
            QString(),
            [&](QMessageBox* box) {
                seen = box->windowTitle() + u'|' + box->text();
                box->button(QMessageBox::Ok)->click();
            },
            [&] { dialog.cmdMain_Click(0); });
        QVERIFY2(seen.startsWith(u"Login Error|The Employee Number or Password is incorrect."_s),
                 qPrintable(seen));
        QCOMPARE(dialog.logonFlow().intLoginTries, 1);
    }
};

ULMARO_TEST_MAIN(TestLogonDialog)
#include "TestLogonDialog.moc"
