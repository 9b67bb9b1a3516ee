// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QLoggingCategory>

namespace ulmaro {

// The component's diagnostics: the host's message handler decides where they go.
Q_DECLARE_LOGGING_CATEGORY(componentLog)

} // namespace ulmaro
