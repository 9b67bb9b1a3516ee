// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "platform/Error.h"

#include <optional>

class QSqlError;
class QSqlQuery;

namespace ulmaro {

// Failures of the connection layer itself, with the numbers and texts ADO gives them,
// since hosts written against ADO know those.
enum class AdoError {
    ObjectClosed,       // 3704
    ObjectOpen,         // 3705
    ProviderNotFound,   // 3706
    ItemNotFound,       // 3265
    NoCurrentRecord,    // 3021
    ValueTooLong,       // 3421: a value longer than its parameter's size
    ValueWithNul,       // 3421: a text that the driver would end at its NUL
    ArgumentOutOfRange, // 3001
    NoCommandText,      // the provider's DB_E_NOCOMMAND: an empty command text
    NoAnswer,           // the provider's DB_E_ABORTLIMITREACHED: the server did not answer
};

Error databaseError(AdoError error, const QString& detail = QString());

// Refuses a text that QtSql and the driver would end at its first NUL, so that what runs
// is never a shortened statement or connection string. what names the text.
void requireNoNul(const QString& text, const QString& what);

// The driver's native error number and its message, without Qt's decoration; with the
// query that failed, also its SQLSTATE (Qt keeps none of its own).
Error databaseError(const QSqlError& error);
Error databaseError(const QSqlError& error, const QSqlQuery& failed);

// The failure of the last read on the query's statement, which QtSql only logs; nothing
// when it succeeded (or only warned).
std::optional<Error> readFailure(const QSqlQuery& query);

} // namespace ulmaro
