// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "db/SettingsStore.h"
#include "db/SharedObjects.h"
#include "ui/frmValidateUser.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

// Exercises the employee password dialog through its blocking call, against a real database. Each
// test starts from a reset current user, an open shared connection and a new dialog; validate()
// then opens the dialog, runs the test's actions inside the modal loop and hands back what the
// call returned. The outcome is checked in that result, in the shared current user state and in
// the recorded message boxes. The actions must end by closing the dialog, as the call does not
// return before that.
class TestValidateUser : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    ScriptedMessageBox m_messages;
    std::unique_ptr<frmValidateUser> m_dialog;

    QLineEdit* box(const QString& name) { return m_dialog->findChild<QLineEdit*>(name); }

    // Calls ValidateUserID with a driver that acts inside the open dialog.
    QString validate(const QString& userId, bool allowFingerScan,
                     const std::function<void()>& drive)
    {
        // Filled only once the modal call returns, so it stays null when the dialog never opened.
        QString result;
        const bool opened = driveModal<frmValidateUser>(
            u"frmValidateUser"_s,
            [&](frmValidateUser*) {
                // If a check inside has already failed, the actions may have stopped early with
                // the dialog still open. That first failure is enough, so no second one is added.
                drive();
                // The driver closes it, so a failed check never leaves the test waiting.
                if (m_dialog->isVisible() && !QTest::currentTestFailed())
                    QFAIL("the driver left the dialog open");
            },
            [&] { result = m_dialog->ValidateUserID(userId, allowFingerScan); });
        // Calls qFail directly because the QFAIL macro contains a bare return, which does not
        // compile in a function that returns a string.
        if (!opened)
            QTest::qFail("the dialog did not open", __FILE__, __LINE__);
        return result;
    }

    // Presses Return in the box instead of calling the handler, so the dialog's own key handling
    // is covered. The text is replaced, not added to, on each try.
    void tryPassword(const QString& password)
    {
        box(u"txtPassword"_s)->setText(password);
        QTest::keyClick(box(u"txtPassword"_s), Qt::Key_Return);
    }

private Q_SLOTS:
    void init()
    {
        // This state is shared by the whole process, so a number validated by an earlier test
        // would otherwise still stand here.
        currentUser() = CurrentUserState();
        // No opening scan unless a test asks for one (a test before may have left it on).
        QVERIFY(SettingsStore().write({SettingsStore::autoFingerScan(false)}));
        // Opened for every test, since the database failure test leaves the shared connection
        // closed.
        sharedConnection()->Open(m_cluster.connectionString());
        m_messages = ScriptedMessageBox();
        m_dialog = std::make_unique<frmValidateUser>(DialogPorts{.messages = m_messages});
    }
    void cleanup() { m_dialog.reset(); }

    void endings_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("result");
        // Two ways to start times five endings give ten rows; only success returns the number, and
        // the other endings return an empty string.
        for (const QString& preset : {QString(), u"E1001"_s}) {
            const QString tag = preset.isEmpty() ? u"typed"_s : u"preset"_s;
            QTest::newRow(qPrintable(tag + u", success"_s)) << preset << u"success"_s << u"E1001"_s;
            QTest::newRow(qPrintable(tag + u", Cancel"_s)) << preset << u"cancel"_s << QString();
            QTest::newRow(qPrintable(tag + u", Esc"_s)) << preset << u"esc"_s << QString();
            QTest::newRow(qPrintable(tag + u", close box"_s)) << preset << u"close"_s << QString();
            QTest::newRow(qPrintable(tag + u", three failures"_s))
                << preset << u"fail"_s << QString();
        }
    }
    void endings()
    {
        QFETCH(QString, preset);
        QFETCH(QString, ending);
        QFETCH(QString, result);
        const QString got = validate(preset, false, [&] {
            // Without a preset the number has to be typed first. With one, the focus must already
            // be in the password box.
            if (preset.isEmpty())
                box(u"txtIDNumber"_s)->setText(u"E1001"_s);
            else
                QCOMPARE(m_dialog->focusWidget(), box(u"txtPassword"_s));
            if (ending == u"success") {
                tryPassword(u"nurse1"_s);
            } else if (ending == u"cancel") {
                m_dialog->findChild<QPushButton*>(u"cmdCancel"_s)->click();
            } else if (ending == u"esc") {
                QTest::keyClick(box(u"txtPassword"_s), Qt::Key_Escape);
            } else if (ending == u"close") {
                m_dialog->close();
            } else {
                // The dialog must still be open before each of the three tries and closed after
                // the last; validate() reports it if the third failure leaves it open. The boxes
                // can still be read then, because closing does not destroy them.
                for (int attempt = 0; attempt < 3; ++attempt) {
                    QVERIFY(m_dialog->isVisible());
                    tryPassword(u"wrong"_s);
                    QCOMPARE(box(u"txtPassword"_s)->text(), u"wrong"_s); // kept between tries
                }
            }
        });
        QCOMPARE(got, result);
        // The shared state must agree with the returned value, so a preset number does not linger
        // there after a cancelled or failed check.
        QCOMPARE(currentUser().ValidatedUserID, result);
        if (ending == u"fail") {
            // The third failure shows its message too, before the dialog gives up.
            QCOMPARE(m_messages.shown.size(), 3);
            QCOMPARE(m_messages.shown[0].text, u"No Access."_s);
            QCOMPARE(m_messages.shown[0].title, u"Login Error"_s);
            QCOMPARE(m_messages.shown[0].icon, MessageBoxPort::Icon::Exclamation);
        }
    }

    void askedAgainWhileOpenItThrowsAndChangesNothing()
    {
        std::optional<Error> again;
        // The outer call allows the fingerprint box and the inner one does not, so the box
        // vanishing would reveal that the second call had got through.
        const QString got = validate(u"E1001"_s, true, [&] {
            box(u"txtPassword"_s)->setText(u"typed"_s);
            // As a host timer would during the modal loop.
            again = errorOf([&] { m_dialog->ValidateUserID(u"E1002"_s, false); });
            // The preset number is already in the shared state while the dialog is open, before a
            // password has been accepted.
            QCOMPARE(currentUser().ValidatedUserID, u"E1001"_s);
            QCOMPARE(box(u"txtPassword"_s)->text(), u"typed"_s);
            QVERIFY(m_dialog->findChild<QCheckBox*>(u"chkFingerScan"_s)->isVisible());
            tryPassword(u"nurse1"_s);
        });
        QVERIFY(again);
        QCOMPARE(again->kind(), Error::Kind::FormShown);
        QCOMPARE(got, u"E1001"_s);
    }

    // A named employee puts the password box first; the check box is last when shown.
    void tabWalksTheDesignedOrder_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("order");
        const QStringList buttons{u"cmdOk"_s, u"cmdCancel"_s, u"chkFingerScan"_s};
        QTest::newRow("typed") << QString()
                               << QStringList{u"txtIDNumber"_s, u"txtPassword"_s} + buttons;
        // The locked number box stays in the Tab order but moves behind the password box.
        QTest::newRow("named") << u"E1001"_s
                               << QStringList{u"txtPassword"_s, u"txtIDNumber"_s} + buttons;
    }
    void tabWalksTheDesignedOrder()
    {
        QFETCH(QString, preset);
        QFETCH(QStringList, order);
        QStringList walked;
        validate(preset, true, [&] {
            // Goes one step beyond the five controls: the sixth name recorded must be the first
            // again, which shows that Tab wraps round. Each name is noted before the key is
            // pressed.
            for (qsizetype step = 0; step <= order.size(); ++step) {
                walked << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            m_dialog->reject();
        });
        QCOMPARE(walked, order + QStringList{order.first()});
    }

    void presetNumberIsLocked()
    {
        const QString got = validate(u"E1001"_s, false, [&] {
            QVERIFY(box(u"txtIDNumber"_s)->isReadOnly());
            // Uses key presses because read-only stops only typing; setText would change the box
            // regardless.
            QTest::keyClicks(box(u"txtIDNumber"_s), u"X"_s);
            QCOMPARE(box(u"txtIDNumber"_s)->text(), u"E1001"_s);
            tryPassword(u"nurse1"_s);
        });
        QCOMPARE(got, u"E1001"_s);
    }

    // The same dialog object is opened twice, so the count of the first call must not carry over.
    // Two wrong passwords and then the right one succeed only if all three tries are available
    // again.
    void aSecondCallGivesThreeTriesAgain()
    {
        validate(u"E1001"_s, false, [&] {
            for (int attempt = 0; attempt < 3; ++attempt)
                tryPassword(u"wrong"_s);
        });
        const QString got = validate(u"E1001"_s, false, [&] {
            QCOMPARE(m_dialog->intLoginTries, 0);
            // The password is kept between tries within one call, but a new call must start with
            // an empty box.
            QVERIFY(box(u"txtPassword"_s)->text().isEmpty());
            tryPassword(u"wrong"_s);
            tryPassword(u"wrong"_s);
            tryPassword(u"nurse1"_s);
        });
        QCOMPARE(got, u"E1001"_s);
    }

    void trailingSpaceIsKept()
    {
        PasswordDb db;
        // Copies the stored password of E1001 to a number that ends in a space, so the same
        // password opens both. If the space were trimmed on the way, the number returned would
        // differ.
        db.exec(u"INSERT INTO dbo.tbPasswordMain (EmployeeID, password) SELECT 'E8 ', password "
                "FROM dbo.tbPasswordMain WHERE EmployeeID = 'E1001'"_s);
        const QString got = validate(QString(), false, [&] {
            QVERIFY(!box(u"txtIDNumber"_s)->isReadOnly());
            QCOMPARE(m_dialog->focusWidget(), box(u"txtIDNumber"_s));
            box(u"txtIDNumber"_s)->setText(u"E8 "_s);
            tryPassword(u"nurse1"_s);
        });
        // Deleted before the comparison, because a failing QCOMPARE leaves the function at once
        // and the row would remain in the database.
        db.exec(u"DELETE FROM dbo.tbPasswordMain WHERE EmployeeID = 'E8 '"_s);
        QCOMPARE(got, u"E8 "_s);
    }

    void checkBoxShownOnlyWhenAllowedAndLoadedFromTheSetting_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("allowed, on") << true << u"1"_s;
        QTest::newRow("allowed, off") << true << u"0"_s;
        // The setting is loaded into the check box even when the box is hidden, so it must be
        // checked here too.
        QTest::newRow("left out, on") << false << u"1"_s;
    }
    void checkBoxShownOnlyWhenAllowedAndLoadedFromTheSetting()
    {
        QFETCH(bool, allowed);
        QFETCH(QString, enabled);
        QVERIFY(SettingsStore().write({{SettingsStore::Key::FingerprintEnabled, enabled}}));
        // Starts as the opposite of what is expected, so the test fails if the driver never ran.
        bool visible = !allowed, checked = false;
        QStringList unnamed;
        validate(QString(), allowed, [&] {
            auto* check = m_dialog->findChild<QCheckBox*>(u"chkFingerScan"_s);
            // The values are only collected here and compared after the dialog has closed, so a
            // mismatch cannot leave it open.
            visible = check->isVisible();
            checked = check->isChecked();
            unnamed = controlsWithoutAccessibleName(m_dialog.get());
            m_dialog->reject();
        });
        QCOMPARE(visible, allowed);
        QCOMPARE(checked, enabled == u"1");
        QCOMPARE(unnamed, QStringList());
    }

    void databaseFailureIsReportedAndCountsAsATry()
    {
        // Closed before the dialog opens, so the password is right and only the lookup can fail.
        sharedConnection()->Close();
        const QString got = validate(u"E1001"_s, false, [&] {
            tryPassword(u"nurse1"_s);
            // The failure uses up one of the three tries and leaves the dialog open, so the driver
            // has to dismiss it.
            QCOMPARE(m_dialog->intLoginTries, 1);
            QVERIFY(m_dialog->isVisible());
            m_dialog->reject();
        });
        QCOMPARE(got, QString());
        QCOMPARE(m_messages.shown.size(), 1);
        // A database failure shows the critical icon, unlike the exclamation mark of a wrong
        // password, so the user can tell the two apart.
        QCOMPARE(m_messages.shown[0].icon, MessageBoxPort::Icon::Critical);
        QCOMPARE(m_messages.shown[0].title, u"ULMARO Current User"_s);
    }
};

ULMARO_TEST_MAIN(TestValidateUser)
#include "TestValidateUser.moc"
