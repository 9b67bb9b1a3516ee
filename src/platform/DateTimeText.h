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

// A date and a time as a wall clock shows them, with no zone of their own.
struct WallClock
{
    QDate date;
    QTime time;
    // The same as this workstation's local time; nullopt where its clocks skip it (the
    // hour a move to daylight-saving time leaves out).
    std::optional<QDateTime> local() const;
};

// Reads such a text back under the same locale; nullopt when it is not one.
std::optional<WallClock> parseDateTimeText(const QString& text, const QLocale& locale = QLocale());

} // namespace ulmaro
