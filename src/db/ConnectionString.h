// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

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
//
// caFile names the certificate authorities strict checks the server against, passed as
// the driver's own keyword (psqlODBC sslrootcert); a driver that takes none in its
// connection string is refused with a message saying where it takes them from. FreeTDS
// knows strict from 1.4 on: freeTdsVersion gives the installed one of a driver name
// ("1.3.17", empty when unknown), asked only then, and an older or unknown one is refused naming
// Encrypt.
enum class Encryption { No, Yes, Strict };
struct EncryptionRequest
{
    EncryptionRequest(Encryption mode = Encryption::No, QString caFile = {},
                      std::function<QString(const QString& driver)> freeTdsVersion = {})
        : mode(mode), caFile(std::move(caFile)), freeTdsVersion(std::move(freeTdsVersion))
    {
    }
    Encryption mode;
    QString caFile;
    std::function<QString(const QString& driver)> freeTdsVersion;
};
QString toOdbcConnectionString(QStringView adoText, const QString& sqlServerDriver,
                               const EncryptionRequest& encrypt = {});

// The library that unixODBC registers under driverName, as a path; empty when none is.
QString odbcDriverLibrary(const QString& driverName);

// The version of the FreeTDS library that unixODBC registers under driverName, as the
// library states it ("1.3.17"); empty when it cannot be found or read.
QString installedFreeTdsVersion(const QString& driverName);

} // namespace ulmaro
