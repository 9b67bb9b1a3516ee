// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Shared by Connection and Recordset: how a Command becomes a QtSql query.

#include "Command.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace ulmaro {

// Throws Error (Database) when the statement cannot be prepared or a value is too long.
// timeoutSeconds bounds the statement's run (0: no limit).
QSqlQuery prepareQuery(const QSqlDatabase& database, const Command& command, int timeoutSeconds);

// The ODBC handle under a QtSql query (its statement) or connection (its dbc): QtSql
// keeps no SQLSTATE and has no time-out, the handle has both. Null for another driver.
void* odbcHandle(const QSqlQuery& query);
void* odbcHandle(const QSqlDatabase& database);

// Bounds how long the prepared query may run, in seconds (0: no limit): QtSql has none,
// the ODBC statement takes it as ADO's CommandTimeout does.
void setQueryTimeout(const QSqlQuery& query, int seconds);

// Runs the prepared query and copies the output parameters back into the command.
void executeQuery(QSqlQuery& query, Command& command);

} // namespace ulmaro
