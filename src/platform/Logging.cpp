// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Logging.h"

namespace ulmaro {

// Defines two logging categories, both silent below warning until a rule enables more.
Q_LOGGING_CATEGORY(componentLog, "ulmaro.component", QtWarningMsg)
Q_LOGGING_CATEGORY(auditLog, "ulmaro.audit", QtWarningMsg)

} // namespace ulmaro
