// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QString>

namespace ulmaro {

// One keyword of a connection string, its value unquoted.
struct ConnectionStringField
{
    QString name;
    QString value;
    bool operator==(const ConnectionStringField&) const = default;
};

// Reads an ADO (OLE DB) connection string: "name=value" pairs split by ';', a value
// may stand in double or single quotes (the quote doubled inside) or, ODBC style, in
// braces ('}' doubled inside); spaces around names and unquoted values are ignored.
QList<ConnectionStringField> parseConnectionString(QStringView text);

// A value as it must stand in an ADO connection string so that it reads back whole:
// unchanged unless it holds ';', a quote or a space at either end.
QString quoteConnectionStringValue(const QString& value);

// The ODBC connection string for an ADO one. The SQL Server OLE DB providers
// (SQLOLEDB, SQLNCLI*) and the Windows driver names {SQL Server} and {SQL Native
// Client} become sqlServerDriver; any other Driver= or DSN= passes through.
// Password becomes PWD, User ID UID, Data Source SERVER, Initial Catalog DATABASE;
// "(local)" and "." become localhost for a SQL Server driver; "host,port" becomes
// SERVER and PORT except for Microsoft's own driver, which reads it as it stands.
// A value that holds ';', '{', '}' or a space at either end is put in braces.
// Throws Error (Database) for a provider that has no ODBC counterpart here.
//
// encrypt asks the driver, in its own words, for an encrypted session: Yes encrypts,
// Strict also checks the server's certificate and name (psqlODBC SSLmode=require and
// verify-full, FreeTDS Encryption=require and strict, Microsoft's driver Encrypt=yes with
// TrustServerCertificate=yes, and Encrypt=strict); No adds nothing. A driver whose words
// are not known here cannot be asked, so that is an Error (Configuration), never a
// session in the clear.
enum class Encryption { No, Yes, Strict };
QString toOdbcConnectionString(QStringView adoText, const QString& sqlServerDriver,
                               Encryption encrypt = Encryption::No);

} // namespace ulmaro
