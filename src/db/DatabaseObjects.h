// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QSqlDatabase>
#include <QStringList>

namespace ulmaro {

// The objects of the password database the component calls that the ODBC catalog of an
// open connection does not list: the four procedures and tbPasswordMain in schema dbo,
// and the hospital-info table (a dotted name, its last two parts schema and table), each
// as "procedure dbo.NAME" or "table NAME". Names compare without regard to case, as
// PostgreSQL folds them.
QStringList missingDatabaseObjects(const QSqlDatabase& database, const QString& hospitalInfoTable);

} // namespace ulmaro
