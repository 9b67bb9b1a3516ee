// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DatabaseErrors.h"

#include "CommandExecution.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace ulmaro {

// Builds the Error values for database failures from three sources: the fixed numbers and texts of
// AdoError, what Qt keeps in a QSqlError, and the diagnostic record on an ODBC statement handle.
// The QSqlError overload that also takes the query calls the plain one and adds the SQLSTATE
// through firstDiagnostic, and readFailure relies on that record alone. ODBC keeps diagnostics
// only for the last call on a handle, so both must run before the statement is used again.
Error databaseError(AdoError error, const QString& detail)
{
    // ADO reports its own errors as HRESULTs of facility 0x0A (0x800A0000 + number).
    auto adoNumber = [](int number) { return static_cast<qint32>(0x800A0000u + number); };
    // Numbers are signed 32-bit: 3704 is 0x0E78, so ObjectClosed becomes 0x800A0E78, which reads
    // as -2146824584.
    QString text;
    qint32 number = 0;
    switch (error) {
    case AdoError::ObjectClosed:
        number = adoNumber(3704);
        text = u"Operation is not allowed when the object is closed."_s;
        break;
    case AdoError::ObjectOpen:
        number = adoNumber(3705);
        text = u"Operation is not allowed when the object is open."_s;
        break;
    case AdoError::ProviderNotFound:
        number = adoNumber(3706);
        text = u"Provider cannot be found. It may not be properly installed."_s;
        break;
    case AdoError::ItemNotFound:
        number = adoNumber(3265);
        text = u"Item cannot be found in the collection corresponding to the requested name "
               "or ordinal."_s;
        break;
    case AdoError::NoCurrentRecord:
        number = adoNumber(3021);
        text = u"Either BOF or EOF is True, or the current record has been deleted. Requested "
               "operation requires a current record."_s;
        break;
    case AdoError::ArgumentOutOfRange:
        number = adoNumber(3001);
        text = u"Arguments are of the wrong type, are out of acceptable range, or are in "
               "conflict with one another."_s;
        break;
    case AdoError::NoCommandText:
        number = static_cast<qint32>(0x80040E0Cu); // an OLE DB code, as ADO passes it on
        text = u"Command text was not set for the command object."_s;
        break;
    case AdoError::NoAnswer:
        number = static_cast<qint32>(0x80040E31u);
        text = u"The server did not answer in time."_s;
        break;
    // Both cases give the same number and text, so only the detail can tell a caller which one
    // occurred.
    case AdoError::ValueTooLong:
    case AdoError::ValueWithNul:
        number = adoNumber(3421);
        text = u"Application uses a value of the wrong type for the current operation."_s;
        break;
    }
    // A missing column Initial, for example, ends the ItemNotFound text with "or ordinal.
    // (Initial)".
    if (!detail.isEmpty())
        text += u" ("_s + detail + u')';
    Error result = Error(Error::Kind::Database, text, number).withHresult(number);
    if (error == AdoError::NoAnswer)
        result.withSqlState(u"HYT00"_s); // ODBC's "Timeout expired"
    return result;
}

void requireNoNul(const QString& text, const QString& what)
{
    // A QString knows its length, so the search goes past an embedded NUL. The index counts from 0
    // and the message from 1: a NUL after "ab" is found at 2 and reported as character 3.
    const qsizetype at = text.indexOf(QChar(u'\0'));
    if (at >= 0)
        throw databaseError(AdoError::ArgumentOutOfRange,
                            u"%1 holds a NUL character (character %2)"_s.arg(what).arg(at + 1));
}

Error databaseError(const QSqlError& error)
{
    // The server's own words come first; the driver's text stands in only when they are empty or
    // blank.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    bool numeric = false;
    // The code arrives as text. An empty or non-integer one fails the conversion and counts as 0.
    const qint32 number = error.nativeErrorCode().toInt(&numeric);
    const qint32 native = numeric ? number : 0;
    return Error(Error::Kind::Database, text, native).withNativeCode(native);
}

} // namespace ulmaro

namespace ulmaro {

namespace {
// Owns copies of the values, since the buffers ODBC fills are gone once firstDiagnostic returns.
struct Diagnostic
{
    QString state;
    qint32 native = 0;
    QString message;
};

// The first diagnostic record of an ODBC handle: what the last call on it reported.
std::optional<Diagnostic> firstDiagnostic(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // A handle with no record answers SQL_NO_DATA, which is not a success and so gives nothing,
    // like a null handle.
    if (!handle || !SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message,
                                                 SQL_MAX_MESSAGE_LENGTH, &length)))
        return std::nullopt;
    const auto text = [](const SQLWCHAR* chars, qsizetype size) {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(chars), size);
    };
    // For a message that did not fit, ODBC still succeeds and reports the full length. The clamp
    // stops at the characters the buffer holds: with 512 places, a length of 600 becomes 511.
    return Diagnostic{
        text(state, SQL_SQLSTATE_SIZE), qint32(native),
        text(message, std::clamp<qsizetype>(length, 0, SQL_MAX_MESSAGE_LENGTH - 1)).trimmed()};
}
} // namespace

Error databaseError(const QSqlError& error, const QSqlQuery& failed)
{
    // Number and text stay those Qt read; without a diagnostic the error simply carries no
    // SQLSTATE.
    Error result = databaseError(error);
    // The statement's first diagnostic record still stands after Qt has read its text.
    if (const auto diagnostic = firstDiagnostic(SQL_HANDLE_STMT, odbcHandle(failed)))
        result.withSqlState(diagnostic->state);
    return result;
}

std::optional<Error> readFailure(const QSqlQuery& query)
{
    const auto diagnostic = firstDiagnostic(SQL_HANDLE_STMT, odbcHandle(query));
    // Class 01 is a warning: the value arrived.
    if (!diagnostic || diagnostic->state.startsWith(u"01"_s))
        return std::nullopt;
    // State 01004 was let through above as a warning, while 22003 gets here and becomes an error.
    return Error(Error::Kind::Database, diagnostic->message, diagnostic->native)
        .withNativeCode(diagnostic->native)
        .withSqlState(diagnostic->state);
}

} // namespace ulmaro
