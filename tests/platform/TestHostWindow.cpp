// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/HostWindow.h"

#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;
using ulmaro::X11HostWindow;

// Runs a private virtual display and stands as its window manager, to see the request
// a real one would act on.
class TestHostWindow : public QObject
{
    Q_OBJECT

    QProcess m_xvfb;
    // The colon and the number Xvfb chose, kept so that DISPLAY can be put back after a test
    // removes it.
    QByteArray m_display;
    // Stays null when Xvfb cannot be started, which is why the cleanup tests it.
    Display* m_wm = nullptr;

    // The WM_CHANGE_STATE requests the manager received for the window, in order.
    QList<long> changeStates(Window window)
    {
        QList<long> states;
        const Atom changeState = XInternAtom(m_wm, "WM_CHANGE_STATE", False);
        // The round trip to the server brings events already sent to this connection into the
        // queue before XPending counts them; False keeps them there.
        XSync(m_wm, False);
        while (XPending(m_wm)) {
            XEvent event;
            XNextEvent(m_wm, &event);
            // Events of other kinds or windows are taken out and dropped, so each call empties the
            // queue and the next one sees only what came since.
            if (event.type == ClientMessage && event.xclient.window == window &&
                event.xclient.message_type == changeState)
                states.append(event.xclient.data.l[0]);
        }
        return states;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With -displayfd 1 the server picks a free display number and writes it to standard
        // output, so a display already in use does no harm.
        m_xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s});
        if (!m_xvfb.waitForStarted(5000))
            QSKIP("Xvfb is not installed");
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 10000);
        m_display = ':' + m_xvfb.readLine().trimmed();
        // The host window code is given no display, so it has to find this one through the
        // environment.
        qputenv("DISPLAY", m_display);
        m_wm = XOpenDisplay(m_display.constData());
        QVERIFY(m_wm);
        // X grants SubstructureRedirectMask on the root window to one client at a time; holding it
        // makes this connection the window manager, and requests sent to the root window with
        // these masks arrive here.
        XSelectInput(m_wm, DefaultRootWindow(m_wm),
                     SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(m_wm, False);
    }

    void cleanupTestCase()
    {
        if (m_wm)
            XCloseDisplay(m_wm);
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }

    void asksTheManagerToIconifyTheWindow()
    {
        const Window window =
            XCreateSimpleWindow(m_wm, DefaultRootWindow(m_wm), 0, 0, 100, 100, 0, 0, 0);
        XSync(m_wm, False);
        // Empties the queue of what creating the window caused, so that the comparison sees only
        // the effect of minimise().
        changeStates(window);
        X11HostWindow().minimise(static_cast<qint32>(window));
        // One request and no more, asking for the iconic state.
        QCOMPARE(changeStates(window), QList<long>{IconicState});
        XDestroyWindow(m_wm, window);
    }

    void zeroOrAGoneWindowOrNoDisplayDoesNothing()
    {
        X11HostWindow host;
        host.minimise(0);
        host.minimise(0x7ffffff0); // no such window: the host must not be ended by Xlib
        qunsetenv("DISPLAY");
        host.minimise(0x12345);
        // Put back before the last check, so that later tests find the display again.
        qputenv("DISPLAY", m_display);
        QVERIFY(changeStates(0x7ffffff0).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHostWindow)
#include "TestHostWindow.moc"
