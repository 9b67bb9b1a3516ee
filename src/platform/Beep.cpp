// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Beep.h"

#include <X11/Xlib.h>

namespace ulmaro {

namespace {
// Rings the X server's bell over a connection opened for each beep; the flush sends the request
// before the connection closes.
class X11Beep : public BeepPort
{
public:
    void beep() override
    {
        if (Display* display = XOpenDisplay(nullptr)) {
            XBell(display, 0);
            XFlush(display);
            XCloseDisplay(display);
        }
    }
};
} // namespace

BeepPort& systemBeep()
{
    static X11Beep bell;
    return bell;
}

} // namespace ulmaro
