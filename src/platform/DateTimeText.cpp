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
    // The long format has the seconds; its time zone ('t') is dropped.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    return format.trimmed();
}

} // namespace

QString dateTimeText(const QDateTime& value, const QLocale& locale)
{
    const QString date = locale.toString(value.date(), dateFormat(locale));
    if (value.time() == QTime(0, 0))
        return date;
    return date + u' ' +
           locale.toString(QTime(value.time().hour(), value.time().minute(), value.time().second()),
                           timeFormat(locale));
}

std::optional<QDateTime> parseDateTimeText(const QString& text, const QLocale& locale)
{
    const QDateTime both = locale.toDateTime(text, dateFormat(locale) + u' ' + timeFormat(locale));
    if (both.isValid())
        return QDateTime(both.date(), both.time(), Qt::LocalTime);
    const QDate date = locale.toDate(text, dateFormat(locale));
    if (date.isValid())
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    return std::nullopt;
}

} // namespace ulmaro
