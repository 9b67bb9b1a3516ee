// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QHash>
#include <QString>

#include <memory>

namespace ulmaro {

// The settings that belong to a deployment rather than to a user: the cipher key, the
// chaining byte, the unlock phrase, the SQL Server ODBC driver, the hospital-info table.
// They live in one INI file named by $ULMARO_DEPLOYMENT, else /etc/ulmaro/currentuser.ini.
// A missing file or key never crashes a host: whoever needs the value gets an Error
// (Kind::Configuration) that names the file and the key. Before a connection is opened
// the whole file is checked (validate()): a file that cannot be read, a key the
// component does not know in one of its sections, or a value it cannot use stops there.
class DeploymentSettings
{
public:
    enum class Key {
        CipherKey,
        InitialChainByte,
        AnsiCodePage,
        ServerPanelUnlockPhrase,
        SqlServerOdbcDriver,
        HospitalInfoTable,
        LoginTimeout,    // seconds a connection may take to open; 0: no limit
        CommandTimeout,  // seconds a statement may run; 0: no limit
        TimeSyncTimeout, // seconds the server's time of day may take to come
        Encrypt,         // no, yes or strict: the database connection's encryption
        CaFile,          // the certificate authorities that strict checks the server against
        AllowUserReader, // yes: a user's own registration of the reader may be used
        // The libfprint reader's own settings, read by the reader itself: known here so
        // that the check of the whole file takes them.
        ReaderAllowVirtualDevices,
        ReaderScanTimeout,
        ReaderMatchThreshold,
        ReaderValidationThreshold,
        ReaderEnrolRight, // the rights characters an administrator needs to enrol prints
        // The machine-wide defaults of the connection settings ([Connection]), under each
        // user's own values.
        ConnectionServer,
        ConnectionDatabase,
        ConnectionUser,
        ConnectionPassword,
        ConnectionDriver,
        // What the deployment supplies of artwork and vendor texts; placeholders otherwise.
        LogoFile,
        IconFile,
        BackgroundFile,
        VendorShortName,
        VendorFullName,
        VendorWebAddress,
    };

    static constexpr const char* environmentVariable = "ULMARO_DEPLOYMENT";
    static QString systemPath();

    // The settings of the file the environment names now; re-read when that changes.
    static std::shared_ptr<const DeploymentSettings> current();

    explicit DeploymentSettings(const QString& path);

    const QString& path() const { return m_path; }

    QString cipherKey() const;
    quint8 initialChainByte() const;
    int ansiCodePage() const;
    // Empty when the deployment sets none: then nothing can ever match it.
    QString serverPanelUnlockPhrase() const;
    QString sqlServerOdbcDriver() const;
    QString hospitalInfoTable() const;
    // Seconds, 0 for no limit; the default (15, 30) when the value is not a whole number
    // from 0 up.
    int loginTimeout() const;
    int commandTimeout() const;
    int timeSyncTimeout() const; // 5 by default; 0 here too means no limit
    // "yes" (the default), "no" or "strict", in any case; Error (Configuration) otherwise.
    QString encrypt() const;
    // An absolute path, or empty when the driver's own trust store is used.
    QString caFile() const;
    // False unless [Fingerprint] AllowUserReader=yes.
    bool allowUserReader() const;

    // Throws Error (Configuration) for the first problem of the file: it cannot be read, a
    // required key is missing, a key of a section read here is unknown, or a value is not
    // one the component can use. The message names the file, the key and what to do.
    void validate() const;
    // A value that has a default or may be empty (artwork, vendor texts).
    QString value(Key key) const;

    // "[Section] Name", as an administrator finds it in the file.
    static QString describe(Key key);

private:
    QString required(Key key) const;
    QString optional(Key key) const;
    [[noreturn]] void fail(Key key, const QString& problem) const;
    int seconds(Key key) const;

    QString m_path;
    bool m_readable = false;
    QString m_fileProblem;     // why the file as a whole is refused, empty when it is not
    QStringList m_unknownKeys; // "[Section] Name", of the sections read here
    QHash<Key, QString> m_values;
    QHash<Key, QString> m_problems; // values that could not be read as one text
};

} // namespace ulmaro
