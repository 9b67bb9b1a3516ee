// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "NetTime.h"

namespace ulmaro {

// NetRemoteTOD of Samba's libnetapi in this process (anonymous credentials, its logging
// sent nowhere); 0 with the record filled, or libnetapi's failure. Only the helper
// ulmaro-nettime calls it: libnetapi prints to standard output and can wait 20 seconds.
quint32 sambaRemoteTimeOfDay(const char* serverName, TIME_OF_DAY_INFO* record);

} // namespace ulmaro
