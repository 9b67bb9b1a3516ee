// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

namespace ulmaro {

// The standard system beep.
class BeepPort
{
public:
    virtual ~BeepPort() = default;
    virtual void beep() = 0;
};

// The X server's bell; nothing without a display.
BeepPort& systemBeep();

} // namespace ulmaro
