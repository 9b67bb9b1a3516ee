// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QtGlobal>

namespace ulmaro {

// The host's top-level window, by the native id the host gave: minimised when the
// logon dialog closes without a sign-in. A port, so tests can see the request.
class HostWindowPort
{
public:
    virtual ~HostWindowPort() = default;
    virtual void minimise(qint32 windowId) = 0;
};

// Asks the X11 window manager to iconify the window (the ICCCM WM_CHANGE_STATE
// request). Does nothing for 0, for an id that is no window, or without an X display.
class X11HostWindow : public HostWindowPort
{
public:
    void minimise(qint32 windowId) override;
};

} // namespace ulmaro
