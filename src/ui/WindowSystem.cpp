// SPDX-License-Identifier: LGPL-2.1-or-later
#include "WindowSystem.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace ulmaro {

namespace {
// Name of the dynamic property that markAsComponentWindow sets and isComponentWindow reads; the
// mark sits on the QWidget, not on its QWindow.
constexpr char componentWindow[] = "ulmaroComponentWindow";

bool isComponentWindow(const QWindow* window)
{
    // A QWindow is traced back to its widget through windowHandle(), since only the widget carries
    // the mark. A window with no top-level widget behind it therefore counts as the host's.
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [window](const QWidget* widget) {
        return widget->windowHandle() == window && widget->property(componentWindow).toBool();
    });
}
} // namespace

void markAsComponentWindow(QWidget* window)
{
    window->setProperty(componentWindow, true);
}

QWindow* hostWindowOfThisProcess(qint32 windowId)
{
    // Zero names no window, and without a QGuiApplication there are no Qt windows to search.
    if (windowId == 0 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    QList<QWindow*> candidates;
    // Both ids are compared as unsigned 32-bit values, so an id that arrives negative still
    // matches: -1 equals 0xFFFFFFFF.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // handle() first: winId() would make a platform window for one that has none.
        if (window->handle() && window->isVisible() &&
            static_cast<quint32>(window->winId()) == static_cast<quint32>(windowId) &&
            !isComponentWindow(window))
            candidates.append(window);
    }
    if (candidates.isEmpty())
        return nullptr;
    // focusWindow() may be null; no candidate is null, so the first one is then returned.
    if (QWindow* focus = QGuiApplication::focusWindow(); candidates.contains(focus))
        return focus;
    return candidates.first();
}

void ApplicationHostWindow::minimise(qint32 windowId)
{
    if (QWindow* window = hostWindowOfThisProcess(windowId)) {
        // A widget's window through its widget, which keeps its own window state.
        const auto widgets = QApplication::topLevelWidgets();
        const auto widget = std::find_if(widgets.begin(), widgets.end(), [window](QWidget* w) {
            return w->windowHandle() == window;
        });
        if (widget != widgets.end())
            (*widget)->showMinimized();
        else
            window->showMinimized();
        return;
    }
    // Reached only when no window of this process matched the id.
    static X11HostWindow x11;
    x11.minimise(windowId);
}

KeyboardLockPort& applicationKeyboardLock()
{
    static KeyEventKeyboardLock fromKeys;
    // The platform is asked at each call, so a call made before the QGuiApplication exists gets
    // the system's lock state, and a later one can still get the one fed by key events.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName().startsWith(QLatin1StringView("wayland")))
        return fromKeys;
    return systemKeyboardLock();
}

HostWindowPort& applicationHostWindow()
{
    static ApplicationHostWindow window;
    return window;
}

} // namespace ulmaro
