// SPDX-License-Identifier: LGPL-2.1-or-later
// The ADO-to-ODBC connection string translation on arbitrary text. A value the caller
// quoted must come out as one value, whole: the ODBC string reads back to the same
// four keywords with the password unchanged.
#include "db/ConnectionString.h"
#include "platform/Error.h"

#include <QList>
#include <QPair>

#include <cstdint>
#include <cstdlib>

namespace {

// How an ODBC driver reads the string: name=value pairs split by ';', a value in braces
// running to the '}' that is not doubled.
QList<QPair<QString, QString>> odbcFields(const QString& s)
{
    QList<QPair<QString, QString>> fields;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype equals = s.indexOf(u'=', i);
        if (equals < 0)
            break;
        const QString name = s.mid(i, equals - i);
        QString value;
        i = equals + 1;
        if (i < s.size() && s[i] == u'{') {
            for (++i; i < s.size(); ++i) {
                if (s[i] == u'}' && i + 1 < s.size() && s[i + 1] == u'}') {
                    value += u'}';
                    ++i;
                } else if (s[i] == u'}') {
                    ++i;
                    break;
                } else {
                    value += s[i];
                }
            }
        } else {
            const qsizetype end = s.indexOf(u';', i);
            value = s.mid(i, (end < 0 ? s.size() : end) - i);
            i = end < 0 ? s.size() : end;
        }
        fields.append({name, value});
        if (i < s.size() && s[i] == u';')
            ++i;
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)ulmaro::toOdbcConnectionString(text, QStringLiteral("FreeTDS"));
    } catch (const ulmaro::Error&) {
    }
    // A password of any content, quoted, never adds a keyword.
    const QString quoted = ulmaro::quoteConnectionStringValue(text);
    try {
        const QString odbc = ulmaro::toOdbcConnectionString(
            QStringLiteral("Driver={PostgreSQL Unicode};Server=h;UID=u;Password=") + quoted,
            QString());
        const auto fields = odbcFields(odbc);
        if (fields.size() != 4 || fields.last().first != u"PWD" || fields.last().second != text)
            std::abort();
    } catch (const ulmaro::Error&) {
    }
    return 0;
}
