// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "WidgetMessageBox.h"
#include "WindowSystem.h"
#include "db/SettingsStore.h"
#include "platform/Beep.h"
#include "platform/HostWindow.h"
#include "platform/KeyboardLock.h"
#include "platform/MessageBox.h"
#include "platform/NetTime.h"
#include "platform/SystemClock.h"

namespace ulmaro {

// Everything a dialog reaches the world through, given when it is made: the system's
// own unless a test names its stand-ins ({.messages = scripted, .beep = recording}).
struct DialogPorts
{
    MessageBoxPort& messages;
    HostWindowPort& hostWindow = applicationHostWindow();
    NetTimePort& netTime = systemNetTime();
    SystemClockPort& clock = systemClock();
    BeepPort& beep = systemBeep();
    BusyPort& busy = systemBusy();
    KeyboardLockPort& keyboard = applicationKeyboardLock();
    SettingsStore& settings = userSettings();
};

} // namespace ulmaro
