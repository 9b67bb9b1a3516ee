// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DatabaseObjects.h"

#include "CommandExecution.h"

#include <sql.h>
#include <sqlext.h>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

// The names the catalog lists in one schema; SQL Server adds ";1" to a procedure's.
QStringList catalogNames(const QSqlDatabase& database, bool procedures, const QString& schema)
{
    QStringList names;
    auto* connection = static_cast<SQLHDBC>(odbcHandle(database));
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // Without a handle the list is empty, so the caller reports the objects it looks for as
    // missing.
    if (!connection || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)))
        return names;
    // The ODBC functions take non-const pointers, hence the writable copies, which must live until
    // the call returns.
    QByteArray schemaText = schema.toUtf8();
    char all[] = "%";
    auto* s = reinterpret_cast<SQLCHAR*>(schemaText.data());
    auto* a = reinterpret_cast<SQLCHAR*>(all);
    const SQLRETURN listed =
        procedures ? SQLProcedures(statement, nullptr, 0, s, SQL_NTS, a, SQL_NTS)
                   : SQLTables(statement, nullptr, 0, s, SQL_NTS, a, SQL_NTS, nullptr, 0);
    // If the listing call itself failed, nothing is fetched and the list stays empty.
    while (SQL_SUCCEEDED(listed) && SQL_SUCCEEDED(SQLFetch(statement))) {
        char text[256] = {};
        SQLLEN length = 0;
        // Column 3 holds the name in both result sets. "sp_Pass_SaveLogIn;1" is kept as
        // "sp_pass_savelogin", so lookups must use small letters too.
        if (SQL_SUCCEEDED(SQLGetData(statement, 3, SQL_C_CHAR, text, sizeof text, &length)))
            names.append(QString::fromUtf8(text).section(u';', 0, 0).toLower());
    }
    // Frees the cursor along with the statement; the loop has no early return that could skip it.
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return names;
}

} // namespace

QStringList missingDatabaseObjects(const QSqlDatabase& database, const QString& hospitalInfoTable)
{
    QStringList missing;
    // Fetched once and searched for all four names, as each catalogNames call queries the server.
    const QStringList procedures = catalogNames(database, true, u"dbo"_s);
    for (const QString& name : {u"sp_Pass_CheckLogIn"_s, u"sp_Pass_SaveLogIn"_s,
                                u"SP_Check_Password"_s, u"SP_Change_Password"_s}) {
        if (!procedures.contains(name.toLower()))
            missing << u"procedure dbo."_s + name;
    }
    if (!catalogNames(database, false, u"dbo"_s).contains(u"tbpasswordmain"_s))
        missing << u"table dbo.tbPasswordMain"_s;
    // "Main.dbo.Info" gives schema dbo and table Info; a bare "Info" is looked for in dbo. Parts
    // before the last two are not checked.
    const QStringList parts = hospitalInfoTable.split(u'.');
    const QString schema = parts.size() >= 2 ? parts.at(parts.size() - 2) : u"dbo"_s;
    const auto hasHospitalTable = [&](const QString& inSchema) {
        return catalogNames(database, false, inSchema).contains(parts.last().toLower());
    };
    // A catalog that folded the schema's name finds it in small letters.
    if (!hasHospitalTable(schema) && !hasHospitalTable(schema.toLower()))
        missing << u"table "_s + hospitalInfoTable;
    return missing;
}

} // namespace ulmaro
