// SPDX-License-Identifier: LGPL-2.1-or-later
#include "HostWindow.h"

#include <X11/Xlib.h>

namespace ulmaro {

namespace {
// A bad id must not end the host: Xlib's default handler exits the process.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void X11HostWindow::minimise(qint32 windowId)
{
    if (windowId == 0)
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const auto previous = XSetErrorHandler(ignoreXError);
    const Window window = static_cast<Window>(static_cast<quint32>(windowId));
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0)
        XIconifyWindow(display, window, XScreenNumberOfScreen(attributes.screen));
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

} // namespace ulmaro
