// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QDateTime>
#include <QLocale>

#include <optional>

namespace ulmaro {

// A date and time written as the workstation's clock is: the locale's short date with a
// four-digit year, a space and the time with seconds (United States: 12/24/2026
// 3:04:05 PM); the date alone at exactly midnight. No time zone is written.
QString dateTimeText(const QDateTime& value, const QLocale& locale = QLocale());

// Reads such a text back under the same locale; nullopt when it is not one.
std::optional<QDateTime> parseDateTimeText(const QString& text, const QLocale& locale = QLocale());

} // namespace ulmaro
