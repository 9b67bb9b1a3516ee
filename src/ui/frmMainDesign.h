// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ControlTable.h"

namespace ulmaro {

const DialogDesign& logonDialogDesign();

} // namespace ulmaro
