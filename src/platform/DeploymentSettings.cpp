// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DeploymentSettings.h"

#include "Error.h"
#include "Logging.h"

#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

// Reads the deployment INI file into memory and hands out checked settings. The constructor loads
// what keyTable lists and records problems without throwing, so settings with defaults still work
// when the file is missing. Most getters go through optional() or required(), which throw
// Configuration errors by way of fail(); value() and seconds() fall back to the default instead.
// validate() applies the strict checks together, before a connection is opened. current() shares
// one object for as long as the path stays the same.
struct KeyInfo
{
    DeploymentSettings::Key key;
    QLatin1StringView section;
    QLatin1StringView name;
    QLatin1StringView defaultValue; // empty: no default
};

// A key needs a row here to be loaded, described or recognised as known. Defaults are written as
// the file would hold them and pass through the same parsing as file values.
constexpr std::array keyTable{
    KeyInfo{DeploymentSettings::Key::CipherKey, "Cipher"_L1, "Key"_L1, {}},
    KeyInfo{DeploymentSettings::Key::InitialChainByte, "Cipher"_L1, "InitialChainByte"_L1, {}},
    KeyInfo{DeploymentSettings::Key::AnsiCodePage, "Cipher"_L1, "AnsiCodePage"_L1, "1252"_L1},
    KeyInfo{DeploymentSettings::Key::ServerPanelUnlockPhrase,
            "LogonDialog"_L1,
            "ServerPanelUnlockPhrase"_L1,
            {}},
    KeyInfo{DeploymentSettings::Key::SqlServerOdbcDriver, "Database"_L1, "SqlServerOdbcDriver"_L1,
            "FreeTDS"_L1},
    KeyInfo{DeploymentSettings::Key::HospitalInfoTable, "Database"_L1, "HospitalInfoTable"_L1,
            "Patient_Data.dbo.tbHospitalInfo"_L1},
    KeyInfo{DeploymentSettings::Key::LoginTimeout, "Database"_L1, "LoginTimeout"_L1, "15"_L1},
    KeyInfo{DeploymentSettings::Key::CommandTimeout, "Database"_L1, "CommandTimeout"_L1, "30"_L1},
    KeyInfo{DeploymentSettings::Key::Encrypt, "Database"_L1, "Encrypt"_L1, "yes"_L1},
    KeyInfo{DeploymentSettings::Key::CaFile, "Database"_L1, "CaFile"_L1, {}},
    KeyInfo{DeploymentSettings::Key::AllowUserReader, "Fingerprint"_L1, "AllowUserReader"_L1,
            "no"_L1},
    KeyInfo{DeploymentSettings::Key::ReaderAllowVirtualDevices, "Fingerprint"_L1,
            "AllowVirtualDevices"_L1, "no"_L1},
    KeyInfo{DeploymentSettings::Key::ReaderScanTimeout, "Fingerprint"_L1, "ScanTimeout"_L1,
            "20"_L1},
    KeyInfo{DeploymentSettings::Key::ReaderMatchThreshold, "Fingerprint"_L1, "MatchThreshold"_L1,
            "40"_L1},
    KeyInfo{DeploymentSettings::Key::ReaderValidationThreshold, "Fingerprint"_L1,
            "ValidationThreshold"_L1, "50"_L1},
    KeyInfo{DeploymentSettings::Key::ReaderEnrolRight, "Fingerprint"_L1, "EnrolRight"_L1, {}},
    KeyInfo{DeploymentSettings::Key::ConnectionServer, "Connection"_L1, "Server"_L1, {}},
    KeyInfo{DeploymentSettings::Key::ConnectionDatabase, "Connection"_L1, "Database"_L1, {}},
    KeyInfo{DeploymentSettings::Key::ConnectionUser, "Connection"_L1, "User"_L1, {}},
    KeyInfo{DeploymentSettings::Key::ConnectionPassword, "Connection"_L1, "Password"_L1, {}},
    KeyInfo{DeploymentSettings::Key::ConnectionDriver, "Connection"_L1, "DriverConnection"_L1, {}},
    KeyInfo{DeploymentSettings::Key::TimeSyncTimeout, "TimeSync"_L1, "Timeout"_L1, "5"_L1},
    KeyInfo{DeploymentSettings::Key::LogoFile, "Branding"_L1, "Logo"_L1, {}},
    KeyInfo{DeploymentSettings::Key::IconFile, "Branding"_L1, "Icon"_L1, {}},
    KeyInfo{DeploymentSettings::Key::BackgroundFile, "Branding"_L1, "Background"_L1, {}},
    KeyInfo{DeploymentSettings::Key::VendorShortName, "Branding"_L1, "VendorShortName"_L1,
            "Hospital Systems"_L1},
    KeyInfo{DeploymentSettings::Key::VendorFullName, "Branding"_L1, "VendorFullName"_L1,
            "Hospital Information Systems"_L1},
    KeyInfo{DeploymentSettings::Key::VendorWebAddress, "Branding"_L1, "VendorWebAddress"_L1,
            "www.example.org"_L1},
};

// The key must have a row in the table: the end of the loop is marked unreachable, so a Key added
// without one is undefined behaviour, not an error message.
const KeyInfo& info(DeploymentSettings::Key key)
{
    for (const auto& entry : keyTable) {
        if (entry.key == key)
            return entry;
    }
    Q_UNREACHABLE();
}

} // namespace

QString DeploymentSettings::systemPath()
{
    return u"/etc/ulmaro/currentuser.ini"_s;
}

std::shared_ptr<const DeploymentSettings> DeploymentSettings::current()
{
    static QMutex mutex;
    static std::shared_ptr<const DeploymentSettings> cached;
    // Read on each call, so a changed variable takes effect at the next one; an empty variable
    // counts as unset.
    QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty())
        path = systemPath();
    QMutexLocker lock(&mutex);
    // Only the path is compared, so edits to the same file are not seen by a running process. When
    // the path changes, holders of the earlier object keep it alive through their shared pointer.
    if (!cached || cached->path() != path)
        cached = std::make_shared<const DeploymentSettings>(path);
    return cached;
}

DeploymentSettings::DeploymentSettings(const QString& path) : m_path(path)
{
    const QFileInfo file(path);
    // Tells access only. A file that opens but is not valid INI leaves this true and is recorded
    // in m_fileProblem.
    m_readable = file.isFile() && file.isReadable();
    if (!file.exists()) {
        m_fileProblem = u"does not exist; create it from the example "
                        "(/usr/share/doc/ulmaro-currentuser/examples/currentuser.ini) or name "
                        "another with $%1"_s.arg(QLatin1StringView(environmentVariable));
        return;
    }
    if (!m_readable) {
        m_fileProblem = u"cannot be read by this user; give it to a group of the component's "
                        "users (chgrp GROUP, chmod 0640)"_s;
        return;
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        m_fileProblem = u"is not an INI file the component can read"_s;
        return;
    }
    // Each section is collected once, though the table names it on several rows; otherwise an
    // unknown key would be recorded once per row.
    QStringList sections;
    for (const auto& entry : keyTable) {
        if (!sections.contains(entry.section))
            sections.append(entry.section);
    }
    // The search for unknown keys covers the sections the table names; other sections are passed
    // over.
    for (const QString& section : std::as_const(sections)) {
        ini.beginGroup(section);
        for (const QString& name : ini.childKeys()) {
            const bool known = std::any_of(keyTable.begin(), keyTable.end(), [&](const KeyInfo& k) {
                return k.section == section && name == k.name;
            });
            if (!known)
                m_unknownKeys.append(u"[%1] %2"_s.arg(section, name));
        }
        ini.endGroup();
    }
    for (const auto& entry : keyTable) {
        const QVariant value = ini.value(entry.section + u'/' + entry.name);
        // A missing key gets no entry in either map, which optional() later reads as "use the
        // default".
        if (!value.isValid())
            continue;
        // An unquoted comma makes QSettings read a list; refuse it rather than guess.
        if (value.typeId() == QMetaType::QStringList)
            m_problems.insert(entry.key, u"holds a comma; put the value in double quotes"_s);
        else
            m_values.insert(entry.key, value.toString());
    }
}

QString DeploymentSettings::describe(Key key)
{
    const KeyInfo& entry = info(key);
    return u"[%1] %2"_s.arg(entry.section, entry.name);
}

// The problem text continues the sentence after the file name, so it must start with a verb, such
// as "must be yes or no".
void DeploymentSettings::fail(Key key, const QString& problem) const
{
    throw Error(Error::Kind::Configuration,
                u"The deployment setting %1 in %2 %3."_s.arg(describe(key), m_path, problem));
}

QString DeploymentSettings::optional(Key key) const
{
    // Comes before the default is considered: a value broken by a comma is an error, not a reason
    // to fall back silently.
    if (m_problems.contains(key))
        fail(key, m_problems.value(key));
    const QString value = m_values.value(key);
    // An empty value counts as unset, so "Encrypt=" gives yes; a setting with a default cannot be
    // blanked in the file.
    return value.isEmpty() ? QString(info(key).defaultValue) : value;
}

QString DeploymentSettings::required(Key key) const
{
    // Tested first, so an unreadable file is named as the cause instead of the key being called
    // missing.
    if (!m_readable) {
        throw Error(
            Error::Kind::Configuration,
            u"The deployment file %1 cannot be read, so %2 is not set "
            "(the file is named by %3, else %4)."_s.arg(
                m_path, describe(key), QLatin1StringView(environmentVariable), systemPath()));
    }
    const QString value = optional(key);
    if (value.isEmpty())
        fail(key, u"is missing or empty"_s);
    return value;
}

QString DeploymentSettings::cipherKey() const
{
    return required(Key::CipherKey);
}

quint8 DeploymentSettings::initialChainByte() const
{
    const QString text = required(Key::InitialChainByte);
    // The pattern is needed because toInt() with base 16 would also take forms such as 0x1F. A
    // mismatch becomes -1 and falls into the range check, so both faults share one message: 1F
    // gives 31, while 0F (15) and FF (255) are refused.
    static const QRegularExpression twoHexDigits(u"^[0-9A-Fa-f]{2}$"_s);
    const int value = twoHexDigits.match(text).hasMatch() ? text.toInt(nullptr, 16) : -1;
    if (value < 0x10 || value > 0xFE)
        fail(Key::InitialChainByte, u"must be two hexadecimal digits from 10 to FE"_s);
    return static_cast<quint8>(value);
}

// Checks only that the text is a number; whether such a code page can be used is not tested here.
int DeploymentSettings::ansiCodePage() const
{
    bool ok = false;
    const int value = optional(Key::AnsiCodePage).toInt(&ok);
    if (!ok)
        fail(Key::AnsiCodePage, u"must be a code page number such as 1252"_s);
    return value;
}

// Does not throw for a bad entry: a missing phrase and one split at a comma both come back as the
// empty default.
QString DeploymentSettings::serverPanelUnlockPhrase() const
{
    return value(Key::ServerPanelUnlockPhrase);
}

// For callers that must carry on: where optional() would throw, the table's default is returned.
QString DeploymentSettings::value(Key key) const
{
    try {
        return optional(key);
    } catch (const Error&) {
        return QString(info(key).defaultValue); // a list where one text belongs
    }
}

QString DeploymentSettings::sqlServerOdbcDriver() const
{
    return optional(Key::SqlServerOdbcDriver);
}

// Lenient, for use while running: LoginTimeout=-5 or a word logs a warning and gives 15, and 0 is
// accepted. validate() refuses the same texts outright.
int DeploymentSettings::seconds(Key key) const
{
    bool ok = false;
    const int value = this->value(key).trimmed().toInt(&ok);
    if (ok && value >= 0)
        return value;
    qCWarning(componentLog).noquote()
        << u"The deployment setting %1 in %2 is not a number of seconds; %3 is used."_s.arg(
               describe(key), m_path, info(key).defaultValue);
    return QString(info(key).defaultValue).toInt();
}

int DeploymentSettings::loginTimeout() const
{
    return seconds(Key::LoginTimeout);
}

int DeploymentSettings::commandTimeout() const
{
    return seconds(Key::CommandTimeout);
}

QString DeploymentSettings::encrypt() const
{
    // Spaces and case are forgiven, so " Yes" passes, but an unknown word throws rather than
    // choosing an encryption mode on its own.
    const QString value = optional(Key::Encrypt).trimmed().toLower();
    if (value != u"no" && value != u"yes" && value != u"strict")
        fail(Key::Encrypt, u"must be yes (an encrypted session), strict (and the server's "
                           "certificate checked) or no"_s);
    return value;
}

QString DeploymentSettings::caFile() const
{
    // No file is a valid answer and returns empty; the checks below apply only to a path that was
    // set.
    const QString path = optional(Key::CaFile);
    if (path.isEmpty())
        return path;
    const QFileInfo file(path);
    // A relative path would depend on the working directory of whichever program hosts the
    // component.
    if (file.isRelative())
        fail(Key::CaFile, u"must be an absolute path"_s);
    if (!file.isFile() || !file.isReadable())
        fail(Key::CaFile, u"names a file this user cannot read"_s);
    return path;
}

bool DeploymentSettings::allowUserReader() const
{
    const QString value = optional(Key::AllowUserReader).trimmed().toLower();
    // A misspelt word is reported instead of being taken for no; a missing key has the default no
    // and passes.
    if (value != u"yes" && value != u"no")
        fail(Key::AllowUserReader, u"must be yes or no"_s);
    return value == u"yes";
}

void DeploymentSettings::validate() const
{
    // Comes first, because without a loaded file the required settings below would fail with a
    // less exact reason.
    if (!m_fileProblem.isEmpty()) {
        throw Error(Error::Kind::Configuration,
                    u"The deployment file %1 %2. No connection is opened without it."_s.arg(
                        m_path, m_fileProblem));
    }
    // Only the first unknown key is named, so a file with several takes several rounds to correct.
    if (!m_unknownKeys.isEmpty()) {
        throw Error(Error::Kind::Configuration,
                    u"The deployment file %1 has a key the component does not know: %2. "
                    "Correct its name or remove it (ulmaro-currentuser.ini(5) lists the "
                    "keys)."_s.arg(m_path, m_unknownKeys.first()));
    }
    // Each value is read as its user reads it, so a value that would fail later fails now.
    cipherKey();
    initialChainByte();
    ansiCodePage();
    sqlServerOdbcDriver();
    hospitalInfoTable();
    // Read through optional(), not seconds(), which would replace a bad number with the default
    // and hide it.
    for (Key key : {Key::LoginTimeout, Key::CommandTimeout, Key::TimeSyncTimeout}) {
        bool ok = false;
        const QString text = optional(key).trimmed();
        // toInt() runs before ok is read, as the left side of the "or": abc gives 0 with ok false,
        // and -1 gives ok true but is below 0.
        if (text.toInt(&ok) < 0 || !ok)
            fail(key, u"must be a whole number of seconds from 0 (no limit) up"_s);
    }
    encrypt();
    caFile();
    allowUserReader();
    // Reaches the keys that have no check of their own above, such as the Branding texts and the
    // Connection values.
    for (const auto& entry : keyTable)
        optional(entry.key); // a list where one text belongs
}

int DeploymentSettings::timeSyncTimeout() const
{
    return seconds(Key::TimeSyncTimeout);
}

QString DeploymentSettings::hospitalInfoTable() const
{
    const QString name = optional(Key::HospitalInfoTable);
    // It becomes part of a statement, so only plain dotted identifiers pass.
    static const QRegularExpression dottedIdentifiers(
        u"^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*){0,2}$"_s);
    // One to three parts pass: tbHospitalInfo, dbo.tbHospitalInfo or the full default. A fourth
    // part, a space, a bracket, a quote or a semicolon is refused.
    if (!dottedIdentifiers.match(name).hasMatch())
        fail(Key::HospitalInfoTable,
             u"must be a table name such as Patient_Data.dbo.tbHospitalInfo"_s);
    return name;
}

} // namespace ulmaro
