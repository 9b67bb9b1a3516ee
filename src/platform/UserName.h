// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace ulmaro {

// The logon name of the user the process runs as; empty when it cannot be had.
QString logonUserName();

} // namespace ulmaro
