// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace ulmaro {

// A program that ships with the component (a helper), found in $ULMARO_HELPER_DIR, else
// beside the library or program that holds this code or in its ulmaro/ folder, else where
// the package installs it; empty when it is nowhere.
QString componentFile(const QString& name);

} // namespace ulmaro
