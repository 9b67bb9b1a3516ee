// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QLoggingCategory>

namespace ulmaro {

// The component's diagnostics: the host's message handler decides where they go.
// ulmaro.component: what went wrong and why (warnings shown by default);
// ulmaro.audit: each record of the audit trail as it goes to the system log (info, off
// by default). QT_LOGGING_RULES="ulmaro.*.debug=true" turns on everything.
Q_DECLARE_LOGGING_CATEGORY(componentLog)
Q_DECLARE_LOGGING_CATEGORY(auditLog)

} // namespace ulmaro
