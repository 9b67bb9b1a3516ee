// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QtGlobal>

namespace ulmaro {

// The keyboard's lock state, for the notice beside a password box.
class KeyboardLockPort
{
public:
    virtual ~KeyboardLockPort() = default;
    virtual bool capsLockOn() = 0;
    // The modifier state a key event carried (its native modifiers), for a window system
    // that can be asked nothing else.
    virtual void keyEventSeen(quint32 nativeModifiers) { Q_UNUSED(nativeModifiers); }
};

// The X server's Caps Lock indicator; off without an X display.
KeyboardLockPort& systemKeyboardLock();

// Wayland lets a client ask nothing of the keyboard: the compositor sends the modifier
// state with the keys, and Qt hands it on as each key event's native modifiers (the
// xkbcommon masks of the standard keymap, where Lock is the second). Off until a key
// has been seen.
class KeyEventKeyboardLock : public KeyboardLockPort
{
public:
    static constexpr quint32 lockMask = 1u << 1;
    bool capsLockOn() override { return m_on; }
    void keyEventSeen(quint32 nativeModifiers) override { m_on = nativeModifiers & lockMask; }

private:
    bool m_on = false;
};

} // namespace ulmaro
