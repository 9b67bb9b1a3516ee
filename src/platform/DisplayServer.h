// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QByteArray>

namespace ulmaro {

// Whether a display server answers, asked without Qt: a Qt platform that cannot reach
// its display ends the process, so the component asks before it makes one.

// The X server that $DISPLAY names.
bool x11DisplayAnswers();
// The compositor that $WAYLAND_DISPLAY names (a socket in $XDG_RUNTIME_DIR, or a path).
bool waylandDisplayAnswers();

} // namespace ulmaro
