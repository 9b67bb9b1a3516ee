// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SettingsStore.h"

#include "platform/DeploymentSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

QString path(SettingsStore::Key key)
{
    switch (key) {
    case SettingsStore::Key::Server:
        return u"Connection/Server"_s;
    case SettingsStore::Key::Database:
        return u"Connection/Database"_s;
    case SettingsStore::Key::User:
        return u"Connection/User"_s;
    case SettingsStore::Key::Password:
        return u"Connection/Password"_s;
    case SettingsStore::Key::DriverConnection:
        return u"Connection/DriverConnection"_s;
    case SettingsStore::Key::FingerprintEnabled:
        return u"Fingerprint/Enabled"_s;
    }
    Q_UNREACHABLE();
}

// The user's file, as QSettings places it for the user scope (where it keeps a scope's
// files is settled once per process).
const QString& userFile()
{
    static const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                          SettingsStore::organisation, SettingsStore::application)
                                    .fileName();
    return file;
}

// That file alone: the machine's values come from the deployment file, not from /etc/xdg
// or the organisation's file, and opened by its name the settings do not look those up at
// every load of the logon dialog.
std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(userFile(), QSettings::IniFormat);
}

// The machine's value of a connection key; empty for a key the machine does not give.
QString machineValue(SettingsStore::Key key)
{
    using D = DeploymentSettings::Key;
    const auto deployment = [](D k) { return DeploymentSettings::current()->value(k); };
    switch (key) {
    case SettingsStore::Key::Server:
        return deployment(D::ConnectionServer);
    case SettingsStore::Key::Database:
        return deployment(D::ConnectionDatabase);
    case SettingsStore::Key::User:
        return deployment(D::ConnectionUser);
    case SettingsStore::Key::Password:
        return deployment(D::ConnectionPassword);
    case SettingsStore::Key::DriverConnection:
        return deployment(D::ConnectionDriver);
    case SettingsStore::Key::FingerprintEnabled:
        return {};
    }
    Q_UNREACHABLE();
}

// A save writes "<file>.XXXXXX" and renames it over the file; a host killed in between
// leaves it behind. Under the lock that every save of the file holds, such a file can
// only be a leftover: removed, if it is ours and has exactly that name.
void removeSaveLeftovers(const QString& file)
{
    QLockFile lock(file + u".lock"_s);
    if (!lock.tryLock(2000))
        return;
    const QFileInfo info(file);
    const QRegularExpression leftover(u"^"_s + QRegularExpression::escape(info.fileName()) +
                                      u"\\.[A-Za-z0-9]{6}$"_s);
    const QDir folder = info.dir();
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (leftover.match(entry.fileName()).hasMatch() && !entry.isSymLink() &&
            entry.ownerId() == geteuid())
            QFile::remove(entry.filePath());
    }
}

// A hand-edited value with an unquoted comma reads as a list; keep it whole.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

} // namespace

QString SettingsStore::text(Key key) const
{
    return texts({key}).constFirst();
}

QStringList SettingsStore::texts(const QList<Key>& keys, QList<bool>* fromMachine) const
{
    const auto settings = open();
    QStringList values;
    if (fromMachine)
        fromMachine->clear();
    for (Key key : keys) {
        QString value = textOf(settings->value(path(key)));
        const bool machine = value.isEmpty() && !(value = machineValue(key)).isEmpty();
        values.append(value);
        if (fromMachine)
            fromMachine->append(machine);
    }
    return values;
}

int SettingsStore::number(Key key) const
{
    return number(text(key));
}

int SettingsStore::number(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool SettingsStore::write(const QList<std::pair<Key, QString>>& values)
{
    const auto settings = open();
    // Values that stand as they are stay untouched: nothing to rewrite, nothing to risk.
    bool changed = false;
    for (const auto& [key, value] : values) {
        const QVariant stored = settings->value(path(key));
        const bool userHasNone = !stored.isValid() || textOf(stored).isEmpty();
        if (userHasNone && !value.isEmpty() && value == machineValue(key))
            continue; // the machine's, and it stays the machine's
        if (!stored.isValid() || stored.toString() != value ||
            stored.typeId() != QMetaType::QString) {
            settings->setValue(path(key), value);
            changed = true;
        }
    }
    if (!changed)
        return settings->status() == QSettings::NoError;
    removeSaveLeftovers(settings->fileName());
    settings->sync();
    return settings->status() == QSettings::NoError;
}

std::pair<SettingsStore::Key, QString> SettingsStore::autoFingerScan(bool on)
{
    return {Key::FingerprintEnabled, on ? u"1"_s : u"0"_s};
}

bool SettingsStore::autoFingerScanOn() const
{
    return autoFingerScanOn(text(Key::FingerprintEnabled));
}

bool SettingsStore::autoFingerScanOn(const QString& stored)
{
    return number(stored) == 1;
}

QString SettingsStore::filePath() const
{
    return open()->fileName();
}

SettingsStore& userSettings()
{
    static SettingsStore store;
    return store;
}

} // namespace ulmaro
