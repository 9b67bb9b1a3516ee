// SPDX-License-Identifier: LGPL-2.1-or-later
#include "KeyboardLock.h"

#include <QMutex>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace ulmaro {

namespace {
class X11KeyboardLock : public KeyboardLockPort
{
public:
    bool capsLockOn() override
    {
        QMutexLocker locker(&m_mutex);
        // One connection of its own, made when first asked and kept: asked at each key.
        if (!m_tried) {
            m_tried = true;
            m_display = XOpenDisplay(nullptr);
        }
        unsigned int indicators = 0;
        if (!m_display || XkbGetIndicatorState(m_display, XkbUseCoreKbd, &indicators) != Success)
            return false;
        return indicators & 1u; // the first indicator is Caps Lock
    }

private:
    QMutex m_mutex;
    bool m_tried = false;
    Display* m_display = nullptr;
};
} // namespace

KeyboardLockPort& systemKeyboardLock()
{
    static X11KeyboardLock lock;
    return lock;
}

} // namespace ulmaro
