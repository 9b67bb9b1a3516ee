// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "platform/HostWindow.h"
#include "platform/KeyboardLock.h"

class QWindow;
class QWidget;

namespace ulmaro {

// The host's top-level window that hwndParentForm names, when it is a shown window of
// this process (a QWindow the host made), on any platform; null otherwise. Wayland gives
// every window the same id (1): there the focus window wins among the host's windows,
// then the first shown. The component's own windows are never the host's.
QWindow* hostWindowOfThisProcess(qint32 windowId);

// Marks a window of the component, so it is never taken for the host's.
void markAsComponentWindow(QWidget* window);

// Minimises the host's window: a window of this process through Qt (Wayland too),
// otherwise an X11 window by its id.
class ApplicationHostWindow : public HostWindowPort
{
public:
    void minimise(qint32 windowId) override;
};

HostWindowPort& applicationHostWindow();

// The keyboard's lock state as the application's window system tells it: X11 asked,
// Wayland read from the key events.
KeyboardLockPort& applicationKeyboardLock();

} // namespace ulmaro
