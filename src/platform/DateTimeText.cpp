// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DateTimeText.h"

#include <QRegularExpression>

namespace ulmaro {

namespace {

QString dateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The workstation writes the whole year; Qt's short formats often give two digits.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
    return format;
}

QString timeFormat(const QLocale& locale)
{
    // The long format has the seconds; its time zone ('t') is dropped, with the brackets
    // some locales put around it.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?\\bt+\\b\\)?\\s*")));
    return format.trimmed();
}

} // namespace

QString dateTimeText(const QDateTime& value, const QLocale& locale)
{
    const QString date = locale.toString(value.date(), dateFormat(locale));
    // Whole seconds only: a clock read at midnight still carries its milliseconds.
    const QTime time(value.time().hour(), value.time().minute(), value.time().second());
    if (time == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(time, timeFormat(locale));
}

std::optional<WallClock> parseDateTimeText(const QString& text, const QLocale& locale)
{
    // Read as a wall-clock text, whatever this workstation's zone makes of it.
    const QString format = dateFormat(locale) + u' ' + timeFormat(locale);
    const QDateTime both = locale.toDateTime(text, format, QCalendar());
    if (both.isValid())
        return WallClock{both.date(), both.time()};
    const QDate date = locale.toDate(text, dateFormat(locale));
    if (date.isValid())
        return WallClock{date, QTime(0, 0)};
    // A time that this workstation skips (its clocks go forward then) reads as no time.
    const QStringList parts = text.split(u' ');
    for (qsizetype split = 1; split < parts.size(); ++split) {
        const QDate day = locale.toDate(parts.mid(0, split).join(u' '), dateFormat(locale));
        const QTime time = locale.toTime(parts.mid(split).join(u' '), timeFormat(locale));
        if (day.isValid() && time.isValid())
            return WallClock{day, time};
    }
    return std::nullopt;
}

std::optional<QDateTime> WallClock::local() const
{
    const QDateTime here(date, time, Qt::LocalTime);
    if (!here.isValid() || here.date() != date || here.time() != time)
        return std::nullopt;
    return here;
}

} // namespace ulmaro
