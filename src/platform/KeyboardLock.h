// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

namespace ulmaro {

// The keyboard's lock state, for the notice beside a password box.
class KeyboardLockPort
{
public:
    virtual ~KeyboardLockPort() = default;
    virtual bool capsLockOn() = 0;
};

// The X server's Caps Lock indicator; off without an X display.
KeyboardLockPort& systemKeyboardLock();

} // namespace ulmaro
