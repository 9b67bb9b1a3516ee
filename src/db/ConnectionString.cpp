// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ConnectionString.h"

#include "DatabaseErrors.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cctype>
#include <optional>

#include <dlfcn.h>
#include <odbcinst.h>
#include <sql.h>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

// Turns ADO connection strings into ODBC ones and adds the keywords that make the chosen driver
// encrypt. The text is split into fields in their written order and the keyword names are mapped
// to ODBC's. Provider and Driver settle which driver is meant, encryption fields replace the
// string's own, and the result is joined again with ODBC quoting. The driver's name steers the
// later steps: which encryption words apply, whether local server names are rewritten and whether
// a port is split off. An encryption request that cannot be met throws, so no string is returned
// for it.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Reads a value that starts at text[pos] up to the ';' that ends it (or the end).
QString readValue(QStringView text, qsizetype& pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    if (pos >= text.size())
        return QString();
    const QChar open = text[pos];
    const QChar close = open == u'{' ? QChar(u'}') : open;
    if (open == u'"' || open == u'\'' || open == u'{') {
        QString value;
        ++pos;
        while (pos < text.size()) {
            // A doubled closing character stands for one and reading goes on; a single one ends
            // the value. So {a}}b} reads as a}b. If the closing character never comes, the rest of
            // the text is the value.
            if (text[pos] == close) {
                if (pos + 1 < text.size() && text[pos + 1] == close) {
                    value += close;
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            value += text[pos++];
        }
        while (pos < text.size() && text[pos] != u';')
            ++pos; // whatever follows a closing quote up to ';' is not part of the value
        return value;
    }
    // An unquoted value may hold quotes or braces after its first character; they are kept as they
    // are. Both branches leave pos on the ';' or at the end, which the caller relies on when it
    // steps past it.
    const qsizetype start = pos;
    while (pos < text.size() && text[pos] != u';')
        ++pos;
    QStringView value = text.mid(start, pos - start);
    while (!value.isEmpty() && isSpace(value.back()))
        value.chop(1);
    return value.toString();
}

// A space at either end counts because a reader drops the spaces around an unquoted value.
bool needsBraces(const QString& value)
{
    return value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
           (!value.isEmpty() && (isSpace(value.front()) || isSpace(value.back())));
}

QString odbcValue(const QString& value)
{
    if (!needsBraces(value))
        return value;
    // Only '}' is doubled, since it alone could end the value early: a}b becomes {a}}b}.
    return u'{' + QString(value).replace(u"}"_s, u"}}"_s) + u'}';
}

// The pattern is anchored, so SQLOLEDB and SQLOLEDB.1 match but SQLOLEDB.2 does not, while SQLNCLI
// may have any ending, such as SQLNCLI11.
bool isSqlServerProvider(const QString& provider)
{
    static const QRegularExpression names(u"^(SQLOLEDB(\\.1)?|SQLNCLI.*)$"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    return names.match(provider).hasMatch();
}

// Compares whole names: "ODBC Driver 18 for SQL Server" is not replaced, although it contains "SQL
// Server".
bool isWindowsSqlServerDriver(const QString& driver)
{
    return driver.compare(u"SQL Server"_s, Qt::CaseInsensitive) == 0 ||
           driver.compare(u"SQL Native Client"_s, Qt::CaseInsensitive) == 0;
}

// Known synonyms come back in one upper-case spelling, whatever case they were written in, so
// later code can compare with SERVER and DRIVER exactly. An unknown keyword, DSN among them, keeps
// its own spelling.
QString odbcName(const QString& name)
{
    static const QList<std::pair<QStringList, QString>> synonyms{
        {{u"Password"_s, u"Pwd"_s}, u"PWD"_s},
        {{u"User ID"_s, u"UID"_s, u"User"_s}, u"UID"_s},
        {{u"Server"_s, u"Data Source"_s, u"Address"_s, u"Addr"_s, u"Network Address"_s},
         u"SERVER"_s},
        {{u"Database"_s, u"Initial Catalog"_s}, u"DATABASE"_s},
        {{u"Driver"_s}, u"DRIVER"_s},
        {{u"Port"_s}, u"PORT"_s},
    };
    for (const auto& [names, odbc] : synonyms) {
        if (names.contains(name, Qt::CaseInsensitive))
            return odbc;
    }
    return name;
}

} // namespace

// Keeps order and duplicates, so the caller decides which of two equal keywords counts. A field
// with an empty value is kept; one with an empty name is dropped.
QList<ConnectionStringField> parseConnectionString(QStringView text)
{
    QList<ConnectionStringField> fields;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype equals = text.indexOf(u'=', pos);
        const qsizetype semicolon = text.indexOf(u';', pos);
        // The '=' found may belong to a later segment. In "foo;Server=x" the ';' is at 3 and the
        // '=' at 10, so reading resumes at 4; otherwise the name would be "foo;Server".
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A segment without '=' carries no keyword; skip it.
            if (semicolon < 0)
                break;
            pos = semicolon + 1;
            continue;
        }
        const QString name = text.mid(pos, equals - pos).trimmed().toString();
        pos = equals + 1;
        const QString value = readValue(text, pos);
        if (!name.isEmpty())
            fields.append({name, value});
        ++pos; // past the ';'
    }
    return fields;
}

QString quoteConnectionStringValue(const QString& value)
{
    // A leading '{' needs quotes too, because readValue would take it for an opening brace;
    // further inside it is ordinary text.
    const bool plain = !value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'') &&
                       !value.startsWith(u'{') &&
                       (value.isEmpty() || (!isSpace(value.front()) && !isSpace(value.back())));
    if (plain)
        return value;
    // Inner double quotes are doubled, the form readValue undoes: a"b becomes "a""b". Single
    // quotes need no change inside double ones.
    return u'"' + QString(value).replace(u"\""_s, u"\"\""_s) + u'"';
}

namespace {
// Matches either the usual driver name or the library's name, so a driver given by its path is
// recognised as well.
bool isFreeTds(const QString& driver)
{
    return driver.contains(u"FreeTDS"_s, Qt::CaseInsensitive) ||
           driver.contains(u"tdsodbc"_s, Qt::CaseInsensitive);
}

[[noreturn]] void refuse(const QString& why)
{
    throw Error(Error::Kind::Configuration, why);
}

// FreeTDS says strict from 1.4 on; before, it fails with "Local configuration error".
void requireFreeTdsStrict(const QString& driver, const EncryptionRequest& encrypt)
{
    // Without a lookup function the version stays empty, which counts as unknown and is refused
    // below.
    const QString version = encrypt.freeTdsVersion ? encrypt.freeTdsVersion(driver) : QString();
    const QList<int> parts = [&] {
        QList<int> numbers;
        for (const QString& part : version.split(u'.'))
            numbers.append(part.toInt());
        return numbers;
    }();
    // Parts are compared as numbers, so 1.10 counts as newer than 1.4. "1.3.17" fails because 3 is
    // below 4; an empty version gives a single part and fails on the size check, before parts[1]
    // is read.
    const bool knowsStrict =
        parts.size() >= 2 && (parts[0] > 1 || (parts[0] == 1 && parts[1] >= 4));
    if (!knowsStrict)
        refuse(u"The deployment setting [Database] Encrypt=strict cannot be met: the FreeTDS "
               "driver installed (version %1) knows strict from version 1.4 on. Install a "
               "newer FreeTDS or set [Database] Encrypt=yes."_s.arg(version.isEmpty() ? u"unknown"_s
                                                                                      : version));
}

// The keywords that ask this driver for encryption; nullopt for a driver not known here.
std::optional<QList<ConnectionStringField>> encryptionFields(const QString& driver,
                                                             const EncryptionRequest& encrypt)
{
    const bool strict = encrypt.mode == Encryption::Strict;
    const bool postgres = driver.contains(u"PostgreSQL"_s, Qt::CaseInsensitive);
    const bool microsoft = driver.contains(u"ODBC Driver"_s, Qt::CaseInsensitive) &&
                           driver.contains(u"SQL Server"_s, Qt::CaseInsensitive);
    // Refused in either encrypting mode, not just strict, so a configured CaFile is never silently
    // ignored by these drivers. An unknown driver falls through to nullopt.
    if (!encrypt.caFile.isEmpty() && !postgres && (isFreeTds(driver) || microsoft)) {
        refuse(u"The deployment setting [Database] CaFile cannot be passed to the ODBC driver "
               "\"%1\": %2 Remove CaFile from the deployment file."_s.arg(
                   driver, isFreeTds(driver)
                               ? u"FreeTDS reads its certificate authorities from \"ca file\" "
                                 "in the [global] section of /etc/freetds/freetds.conf."_s
                               : u"Microsoft's driver trusts the system's certificate "
                                 "authorities (update-ca-certificates)."_s));
    }
    if (postgres) {
        QList<ConnectionStringField> fields{
            {u"SSLmode"_s, strict ? u"verify-full"_s : u"require"_s}};
        if (!encrypt.caFile.isEmpty())
            fields.append({u"sslrootcert"_s, encrypt.caFile});
        return fields;
    }
    if (isFreeTds(driver)) {
        if (strict)
            requireFreeTdsStrict(driver, encrypt);
        return QList<ConnectionStringField>{{u"Encryption"_s, strict ? u"strict"_s : u"require"_s}};
    }
    // Yes encrypts without checking the certificate, hence TrustServerCertificate; strict leaves
    // that keyword out.
    if (microsoft)
        return strict ? QList<ConnectionStringField>{{u"Encrypt"_s, u"strict"_s}}
                      : QList<ConnectionStringField>{{u"Encrypt"_s, u"yes"_s},
                                                     {u"TrustServerCertificate"_s, u"yes"_s}};
    return std::nullopt;
}
} // namespace

QString odbcDriverLibrary(const QString& driverName)
{
    char library[1024] = {};
    // The empty default makes an unregistered name yield an empty path, which is returned as it
    // is.
    SQLGetPrivateProfileString(driverName.toUtf8().constData(), "Driver", "", library,
                               sizeof library, "ODBCINST.INI");
    QString path = QString::fromLocal8Bit(library);
    if (path.isEmpty() || !QFileInfo(path).isRelative())
        return path;
    // unixODBC finds a bare name in its own driver folder, beside libodbc.
    Dl_info info{};
    // Asks the loader which file SQLAllocHandle came from. With /usr/lib/libodbc.so.2 loaded, a
    // bare libtdsodbc.so becomes /usr/lib/odbc/libtdsodbc.so.
    if (!dladdr(reinterpret_cast<void*>(&SQLAllocHandle), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u"/odbc/"_s + path;
}

// Searches the library file's bytes for its version text, so the driver need not be loaded or
// connected. "freetds v1.3.17" gives "1.3.17": the digits and dots after the first marker, up to
// any other byte.
QString installedFreeTdsVersion(const QString& driverName)
{
    const QString path = odbcDriverLibrary(driverName);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QByteArray marker = "freetds v";
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0)
        return {};
    qsizetype end = at + marker.size();
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '.'))
        ++end;
    return QString::fromLatin1(bytes.mid(at + marker.size(), end - at - marker.size()));
}

QString toOdbcConnectionString(QStringView adoText, const QString& sqlServerDriver,
                               const EncryptionRequest& encrypt)
{
    QList<ConnectionStringField> fields;
    // Stays empty when only a DSN names the driver. When Provider and Driver both set it, the
    // later one in the string wins.
    QString driver;
    for (const ConnectionStringField& field : parseConnectionString(adoText)) {
        const QString name = odbcName(field.name);
        if (field.name.compare(u"Provider"_s, Qt::CaseInsensitive) == 0) {
            if (isSqlServerProvider(field.value))
                driver = sqlServerDriver;
            else if (field.value.compare(u"MSDASQL"_s, Qt::CaseInsensitive) != 0)
                throw databaseError(AdoError::ProviderNotFound, field.value);
            continue; // MSDASQL is ODBC itself: the other keywords say the rest
        }
        if (name == u"DRIVER") {
            driver = isWindowsSqlServerDriver(field.value) ? sqlServerDriver : field.value;
            continue;
        }
        fields.append({name, field.value});
    }

    // The empty check keeps a DSN from matching an empty sqlServerDriver. The first comparison
    // covers a configured driver such as FreeTDS, whose name does not mention SQL Server.
    const bool sqlServer =
        !driver.isEmpty() && (driver.compare(sqlServerDriver, Qt::CaseInsensitive) == 0 ||
                              driver.contains(u"SQL Server"_s, Qt::CaseInsensitive));
    const bool microsoftDriver = driver.contains(u"ODBC Driver"_s, Qt::CaseInsensitive) &&
                                 driver.contains(u"SQL Server"_s, Qt::CaseInsensitive);
    // With mode No nothing is asked of the driver, and a CaFile is not looked at.
    if (encrypt.mode != Encryption::No) {
        const auto asked = encryptionFields(driver, encrypt);
        if (!asked) {
            throw Error(Error::Kind::Configuration,
                        u"The deployment asks for encrypted connections, and the ODBC driver "
                        "\"%1\" cannot be asked for one here; name a known driver (FreeTDS, "
                        "Microsoft's ODBC Driver for SQL Server, psqlODBC) or set [Database] "
                        "Encrypt=no."_s.arg(driver.isEmpty() ? u"(a DSN)"_s : driver));
        }
        // The deployment's wish holds over what the string itself says.
        for (const ConnectionStringField& field : *asked) {
            // Removes each spelling and duplicate of the keyword first, so an "encrypt=no" in the
            // string cannot stand beside the deployment's Encrypt=yes.
            fields.removeIf([&](const ConnectionStringField& f) {
                return f.name.compare(field.name, Qt::CaseInsensitive) == 0;
            });
            fields.append(field);
        }
    }
    QStringList parts;
    if (!driver.isEmpty())
        parts.append(u"DRIVER={"_s + QString(driver).replace(u"}"_s, u"}}"_s) + u'}');
    for (ConnectionStringField& field : fields) {
        if (field.name == u"SERVER") {
            QString server = field.value;
            if (sqlServer) {
                // The lookahead demands the end, a backslash or a comma, so ".\DEV" becomes
                // "localhost\DEV" while a name that merely starts with a dot is untouched.
                static const QRegularExpression local(u"^(\\(local\\)|\\.)(?=$|[\\\\,])"_s,
                                                      QRegularExpression::CaseInsensitiveOption);
                server.replace(local, u"localhost"_s);
            }
            const qsizetype comma = server.lastIndexOf(u',');
            // "db1,1433" becomes SERVER=db1 and PORT=1433; Microsoft's driver keeps the comma
            // form.
            if (comma >= 0 && !microsoftDriver) {
                parts.append(u"SERVER="_s + odbcValue(server.left(comma).trimmed()));
                parts.append(u"PORT="_s + odbcValue(server.mid(comma + 1).trimmed()));
                continue;
            }
            field.value = server;
        }
        parts.append(field.name + u'=' + odbcValue(field.value));
    }
    return parts.join(u';');
}

} // namespace ulmaro
