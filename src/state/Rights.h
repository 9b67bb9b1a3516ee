// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QStringView>

namespace ulmaro {

// Lengths were 16-bit: a longer rights text is an overflow, never a wrong answer.
inline constexpr qsizetype maxRightsLength = 32767;

// True when the two texts share at least one character, compared code unit by code
// unit (case matters, order does not). An empty text on either side is false; otherwise
// throws Error (Overflow) when either text is longer than maxRightsLength.
bool sharesARight(QStringView programRights, QStringView userRights);

// The rights test against this thread's signed-in employee.
bool HasAnyRight(QStringView strProgRights);

} // namespace ulmaro
