// SPDX-License-Identifier: LGPL-2.1-or-later
// Inside the runtime: the VARIANT types it holds.
#pragma once

#include <ulmaro/Com.h>

namespace ulmaro::com {

// The types a VARIANT of this runtime may have: Empty and Null by value, the numbers,
// texts, booleans, errors and objects by value or by reference, and a variant only by
// reference. Other valid automation types (VT_R4, VT_DATE, VT_CY and so on) are not held.
bool isKnownType(VARTYPE vt);

} // namespace ulmaro::com
