// SPDX-License-Identifier: LGPL-2.1-or-later
// The dialogs on a real Wayland compositor (weston, headless): each shows its whole
// designed client area, stands transient for the host's window, takes typing and signs
// in, and three refusals minimise the host's window.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"
#include "ui/frmAbout.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

// Makes the dialog (none: the logon dialog) and puts it in the state to measure; gives
// the client area it must show whole and the outer size the design sets at run time.
using Setup =
    std::function<QDialog*(const DialogPorts&, frmMain& logon, QSize* client, QSize* outer)>;
Q_DECLARE_METATYPE(Setup)

class TestWayland : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    ScriptedMessageBox m_messages;
    std::unique_ptr<QWidget> m_host;

    // The controls shown on the dialog itself that the area does not hold whole.
    static QStringList cutControls(const QWidget* dialog, const QRect& area)
    {
        QStringList cut;
        for (const QWidget* child : dialog->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(dialog) || child->objectName() == u"Shape1" ||
                child->isWindow() || child->objectName().isEmpty() ||
                child->parentWidget() != dialog)
                continue;
            if (!area.contains(child->geometry()))
                cut << child->objectName();
        }
        return cut;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("ULMARO_NO_WAYLAND"))
            QSKIP(qPrintable(qEnvironmentVariable("ULMARO_NO_WAYLAND") +
                             u": runs the dialogs on a real compositor "
                             "(tests/fixtures/weston-headless.sh)"_s));
        QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    }

    void init()
    {
        storeClusterSettings(m_cluster);
        currentUser() = CurrentUserState();
        m_messages = ScriptedMessageBox();
        m_host = std::make_unique<QWidget>();
        m_host->setWindowTitle(u"Host"_s);
        m_host->resize(800, 600);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        currentUser().hwndParentForm = static_cast<qint32>(m_host->winId());
    }

    void cleanup() { m_host.reset(); }

    void everyDialogShowsItsWholeDesignedClientArea_data()
    {
        QTest::addColumn<Setup>("setup");
        const auto logon = [](QSize outer, const std::function<void(frmMain&)>& change) {
            return Setup([=](const DialogPorts&, frmMain& dialog, QSize* client,
                             QSize* outerTwips) -> QDialog* {
                change(dialog);
                *client = WindowPlacement::designedClient(outer);
                *outerTwips = outer;
                return nullptr;
            });
        };
        QTest::newRow("logon") << logon(frmMain::compactSize, [](frmMain&) {});
        QTest::newRow("logon, server panel")
            << logon(frmMain::expandedSize, [](frmMain& dialog) { dialog.TrimForm(true); });
        QTest::newRow("logon, time panel") << logon({8000, 4500}, [](frmMain& dialog) {
            dialog.findChild<QPushButton*>(u"cmdCheckNetTime(3)"_s)->click();
        });
        const auto secondary =
            [](QSize designed, const std::function<QDialog*(const DialogPorts&, QWidget*)>& make) {
                return Setup([=](const DialogPorts& ports, frmMain& dialog, QSize* client, QSize*) {
                    *client = twipsToPixels(designed);
                    return make(ports, &dialog);
                });
            };
        QTest::newRow("change password")
            << secondary({5460, 2850}, [](const DialogPorts& ports, QWidget* logon) -> QDialog* {
                   return new frmChangePassword(ports, logon);
               });
        QTest::newRow("validate user")
            << secondary({7065, 2040}, [](const DialogPorts& ports, QWidget*) -> QDialog* {
                   return new frmValidateUser(ports);
               });
        QTest::newRow("about") << secondary(
            {5910, 4200},
            [](const DialogPorts&, QWidget* logon) -> QDialog* { return new frmAbout(logon); });
    }

    void everyDialogShowsItsWholeDesignedClientArea()
    {
        QFETCH(Setup, setup);
        frmMain logon({.messages = m_messages});
        logon.Form_Load();
        logon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logon));
        QSize client;
        QSize outer;
        const std::unique_ptr<QDialog> other(
            setup({.messages = m_messages}, logon, &client, &outer));
        QDialog* dialog = other ? other.get() : &logon;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The compositor's frame is the client's own here (decorations drawn by Qt).
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->windowHandle()->frameMargins().isNull(), 5000);
        const QSize frame = WindowPlacement::outerFrame(dialog).size() - dialog->size();
        // The outer size the design sets at run time where the frame leaves room for the
        // designed client area; that area whole in any case.
        const QSize expected =
            outer.isEmpty() ? client : (twipsToPixels(outer) - frame).expandedTo(client);
        QTRY_COMPARE(dialog->geometry().size(), expected);
        // Only what the design itself leaves outside its client area is cut.
        QCOMPARE(cutControls(dialog, dialog->rect()), cutControls(dialog, QRect({}, client)));
    }

    void typingSignsInOverTheHostsWindow()
    {
        frmMain dialog({.messages = m_messages});
        dialog.Form_Load();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The compositor keeps it above the host's window and places it over it.
        QCOMPARE(dialog.windowHandle()->transientParent(), m_host->windowHandle());
        auto* number = dialog.findChild<QLineEdit*>(u"txtIDNumber"_s);
        auto* password = dialog.findChild<QLineEdit*>(u"txtPassword"_s);
        QTRY_COMPARE(dialog.focusWidget(), number); // no seat here: the window is never active
        QTest::keyClicks(number, u"E1001"_s);
        QTest::keyClick(number, Qt::Key_Return);
        QCOMPARE(dialog.focusWidget(), password);
        QTest::keyClicks(password, u"nurse1"_s);
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(m_messages.shown.isEmpty());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(currentUser().Connected, automationTrue);
        QCOMPARE(currentUser().EmployeeName, u"Maria Santos"_s);
        QVERIFY(!(m_host->windowState() & Qt::WindowMinimized));
    }

    void threeRefusalsMinimiseTheHostsWindow()
    {
        frmMain dialog({.messages = m_messages});
        dialog.Form_Load();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* number = dialog.findChild<QLineEdit*>(u"txtIDNumber"_s);
        auto* password = dialog.findChild<QLineEdit*>(u"txtPassword"_s);
        QTest::keyClicks(number, u"E1001"_s);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            password->clear();
            QTest::keyClicks(password, u"wrong"_s);
            QTest::keyClick(password, Qt::Key_Return);
            QCOMPARE(m_messages.shown.size(), attempt);
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(currentUser().Connected, automationFalse);
        QTRY_VERIFY(m_host->windowState() & Qt::WindowMinimized);
    }

    // The headless compositor has no keyboard to lock: the key events carry the modifier
    // state as Qt hands on what the compositor sends with each key.
    void theCapsLockNoticeReadsTheLockFromTheKeys()
    {
        frmMain dialog({.messages = m_messages});
        dialog.Form_Load();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* password = dialog.findChild<QLineEdit*>(u"txtPassword"_s);
        auto* notice = dialog.findChild<QWidget*>(u"capsLockNotice"_s);
        // No seat, so the compositor activates no window: the test does, as a click would.
        QApplication::setActiveWindow(&dialog);
        password->setFocus();
        const auto key = [password](quint32 nativeModifiers) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier, 58, 0,
                              nativeModifiers);
            QApplication::sendEvent(password, &release);
        };
        QVERIFY(password->hasFocus());
        key(KeyEventKeyboardLock::lockMask);
        QVERIFY(notice->isVisible());
        key(0);
        QVERIFY(!notice->isVisible());
    }
};

ULMARO_TEST_MAIN(TestWayland)
#include "TestWayland.moc"
