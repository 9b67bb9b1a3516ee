// SPDX-License-Identifier: LGPL-2.1-or-later
// libfprint's stored print ("FP3" and a GVariant): the minutiae of each touch it holds,
// and a print of one touch made from them, so that each touch can be scored alone.
#pragma once

#include "fingerprint/fprint/PreFilter.h"

#include <optional>
#include <string>
#include <string_view>

namespace ulmaro::fprint {

// The touches of a minutiae print; nothing for anything else.
std::optional<std::vector<Scan>> scansOf(std::string_view stored);

// A print of these touches, for the device of that driver.
std::string printOf(const std::vector<Scan>& scans, const char* driver, const char* deviceId);

} // namespace ulmaro::fprint
