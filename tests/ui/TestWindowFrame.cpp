// SPDX-License-Identifier: LGPL-2.1-or-later
// The dialogs under a real window manager that frames them: the designed sizes hold from
// the first showing, and the outer frame stands centred on the screen, once the frame is
// known.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/Twips.h"
#include "ui/WidgetMessageBox.h"
#include "ui/WindowPlacement.h"
#include "ui/frmAbout.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

using DialogMaker = std::function<QDialog*(const DialogPorts&, QWidget* logon)>;
Q_DECLARE_METATYPE(DialogMaker)

// What the window manager says of a window, read from the X server as a pager would.
class X11Look
{
public:
    X11Look() : m_display(XOpenDisplay(nullptr)) {}
    ~X11Look()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    X11Look(const X11Look&) = delete;
    X11Look& operator=(const X11Look&) = delete;

    QList<unsigned long> property(WId window, const char* name, Atom type)
    {
        QList<unsigned long> values;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 1024,
                               False, type, &actualType, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values = QList<unsigned long>(longs, longs + count);
        }
        if (data)
            XFree(data);
        return values;
    }
    QStringList allowedActions(WId window)
    {
        QStringList names;
        for (unsigned long atom : property(window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
            char* name = XGetAtomName(m_display, atom);
            names << QString::fromLatin1(name);
            XFree(name);
        }
        return names;
    }
    bool iconic(WId window)
    {
        const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
        const auto state = property(window, "WM_STATE", wmState);
        return !state.isEmpty() && state.first() == IconicState;
    }
    // What a click on the frame's minimise button asks of the manager.
    void iconify(WId window)
    {
        XIconifyWindow(m_display, window, DefaultScreen(m_display));
        XFlush(m_display);
    }

private:
    Display* m_display;
};

// Calls back for every event the object receives.
class EventWatch : public QObject
{
public:
    EventWatch(QObject* watched, std::function<void(QEvent*)> seen) : m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_seen(event);
        return false;
    }

private:
    std::function<void(QEvent*)> m_seen;
};

class TestWindowFrame : public QObject
{
    Q_OBJECT

    // A host program's main window, as a host hands it to the component.
    static std::unique_ptr<QWidget> showHost()
    {
        auto host = std::make_unique<QWidget>();
        host->setWindowTitle(u"Host"_s);
        host->resize(700, 500);
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get()))
            return nullptr;
        currentUser().hwndParentForm = static_cast<qint32>(host->winId());
        return host;
    }

    static void waitForTheFrame(QWidget& dialog)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The manager's frame arrives after the window is mapped.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.windowHandle()->frameMargins().isNull(), 5000);
        QTRY_VERIFY(!WindowPlacement::of(&dialog)->waitingForTheFrame());
    }

    static void showFramed(frmMain& dialog)
    {
        dialog.Form_Load();
        dialog.show();
        waitForTheFrame(dialog);
    }

    ScriptedMessageBox m_messages;

private Q_SLOTS:
    void init() { currentUser().hwndParentForm = 0; } // no host window unless a test shows one

    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("ULMARO_NO_WM"))
            QSKIP(qPrintable(qEnvironmentVariable("ULMARO_NO_WM") +
                             u": runs the dialog under a real window manager "
                             "(tests/fixtures/xvfb-wm.sh)"_s));
    }

    void theFirstShowingHasTheDesignedOuterSize()
    {
        ScriptedMessageBox messages;
        RecordingHostWindow host;
        frmMain dialog({.messages = messages, .hostWindow = host});
        dialog.Form_Load();
        dialog.show();
        waitForTheFrame(dialog);
        QTRY_COMPARE(WindowPlacement::outerFrame(&dialog).size(),
                     twipsToPixels(frmMain::compactSize));
    }

    void theSecondaryDialogsStandCentredOnTheScreen_data()
    {
        QTest::addColumn<DialogMaker>("make");
        QTest::addColumn<QSize>("clientTwips");
        QTest::newRow("change password")
            << DialogMaker([](const DialogPorts& ports, QWidget* logon) -> QDialog* {
                   return new frmChangePassword(ports, logon);
               })
            << QSize(5460, 2850);
        QTest::newRow("validate user")
            << DialogMaker([](const DialogPorts& ports, QWidget*) -> QDialog* {
                   return new frmValidateUser(ports);
               })
            << QSize(7065, 2040);
        QTest::newRow("about") << DialogMaker([](const DialogPorts&, QWidget* logon) -> QDialog* {
            return new frmAbout(logon);
        }) << QSize(5910, 4200);
    }

    // Centred on the screen, not over the logon dialog, which stands in a corner here.
    void theSecondaryDialogsStandCentredOnTheScreen()
    {
        QFETCH(DialogMaker, make);
        QFETCH(QSize, clientTwips);
        ScriptedMessageBox messages;
        RecordingHostWindow host;
        frmMain logon({.messages = messages, .hostWindow = host});
        logon.Form_Load();
        logon.show();
        waitForTheFrame(logon);
        logon.move(0, 0);
        QTRY_COMPARE(WindowPlacement::outerFrame(&logon).topLeft(), QPoint(0, 0));

        const std::unique_ptr<QDialog> dialog(
            make({.messages = messages, .hostWindow = host}, &logon));
        dialog->show();
        waitForTheFrame(*dialog);
        const QPoint centre = dialog->screen()->availableGeometry().center();
        const auto where = [&dialog] {
            QString text;
            QDebug(&text) << WindowPlacement::outerFrame(dialog.get());
            return text;
        };
        QTRY_VERIFY2(
            (WindowPlacement::outerFrame(dialog.get()).center() - centre).manhattanLength() <= 1,
            qPrintable(where()));
        QCOMPARE(dialog->geometry().size(), twipsToPixels(clientTwips));
    }

    void theLogonDialogOffersNoMaximiseAndStandsTransientForTheHost()
    {
        const auto host = showHost();
        QVERIFY(host);
        frmMain dialog({.messages = m_messages});
        showFramed(dialog);
        X11Look look;
        QTRY_VERIFY(!look.allowedActions(dialog.winId()).isEmpty());
        const QStringList actions = look.allowedActions(dialog.winId());
        QVERIFY2(!actions.contains(u"_NET_WM_ACTION_MAXIMIZE_HORZ"_s) &&
                     !actions.contains(u"_NET_WM_ACTION_MAXIMIZE_VERT"_s),
                 qPrintable(actions.join(u' ')));
        QCOMPARE(look.property(dialog.winId(), "WM_TRANSIENT_FOR", XA_WINDOW),
                 QList<unsigned long>{host->winId()});
    }

    // The manager minimises a transient window with its owner; the host learns of it too.
    void minimisingTheDialogMinimisesTheHostWithIt()
    {
        const auto host = showHost();
        QVERIFY(host);
        frmMain dialog({.messages = m_messages});
        showFramed(dialog);
        X11Look look;
        look.iconify(dialog.winId());
        QTRY_VERIFY(look.iconic(host->winId()));
        QTRY_VERIFY(host->isMinimized());
    }

    // With no host window to go with it, a minimised dialog would leave a blocked host
    // with no sign of why: it comes back.
    void aDialogWithNoHostWindowComesBackWhenMinimised()
    {
        frmMain dialog({.messages = m_messages});
        showFramed(dialog);
        bool wasMinimised = false;
        const EventWatch watch(&dialog, [&](QEvent* event) {
            if (event->type() == QEvent::WindowStateChange && dialog.isMinimized())
                wasMinimised = true;
        });
        X11Look look;
        look.iconify(dialog.winId());
        QTRY_VERIFY(wasMinimised);
        QTRY_VERIFY(!dialog.isMinimized());
        QTRY_VERIFY(!look.iconic(dialog.winId()));
        QVERIFY(dialog.isVisible());
    }

    // The shortest message of all under the manager's title bar: its title whole, with
    // room for the bar's icon and three buttons (each about as wide as the bar is high).
    void aMessageBoxIsWideEnoughForItsTitle()
    {
        WidgetMessageBox messages;
        QString title;
        int width = 0;
        int room = 0;
        QVERIFY(driveModal<QMessageBox>(
            QString(),
            [&](QMessageBox* box) {
                QTRY_VERIFY_WITH_TIMEOUT(!box->windowHandle()->frameMargins().isNull(), 5000);
                title = box->windowTitle();
                width = box->width();
                room = box->fontMetrics().horizontalAdvance(title) +
                       5 * box->windowHandle()->frameMargins().top();
                box->accept();
            },
            [&] {
                static_cast<MessageBoxPort&>(messages).show(u"No Access."_s, u"Login Error"_s,
                                                            MessageBoxPort::Icon::Exclamation);
            }));
        QCOMPARE(title, u"Login Error"_s);
        QVERIFY2(width >= room, qPrintable(u"%1 < %2"_s.arg(width).arg(room)));
    }
};

ULMARO_TEST_MAIN(TestWindowFrame)
#include "TestWindowFrame.moc"
