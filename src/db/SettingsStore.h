// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace ulmaro {

// The per-user store of the connection settings: text values addressed by section and
// key under the application title, in $XDG_CONFIG_HOME/ULMARO/ULMARO Current User.ini.
// Writes go through QSettings' atomic save, so a crash never leaves a cut file.
//
// Beneath each user's values lie the machine's: the [Connection] section of the
// deployment file (Server, Database, User, Password, DriverConnection). A key the user's
// file leaves empty reads as the machine's value, and a value equal to the machine's is
// not copied into the user's file, so a value IT changes reaches every user who never
// changed it.
class SettingsStore
{
public:
    static inline const QString organisation = QStringLiteral("ULMARO");
    static inline const QString application = QStringLiteral("ULMARO Current User");

    enum class Key { Server, Database, User, Password, DriverConnection, FingerprintEnabled };

    // An absent key reads as the machine's value, else as empty text.
    QString text(Key key) const;
    // Several at once, in the order asked, from one read of the store; fromMachine, when
    // given, tells for each whether it is the machine's.
    QStringList texts(const QList<Key>& keys, QList<bool>* fromMachine = nullptr) const;
    // "Fingerprint"/"Enabled" as a number: 0 when absent or not a number.
    int number(Key key) const;
    // A stored text read as such a number.
    static int number(const QString& text);

    // Writes the values in one save; false when the store could not be written (a
    // read-only file, a full disk). Values that stand as they are are not written again,
    // a value the user's file lacks and the machine gives is not copied, and when none
    // changed the file is not touched at all.
    bool write(const QList<std::pair<Key, QString>>& values);

    QString filePath() const;

    // "Fingerprint"/"Enabled" as both dialogs store it, "1" or "0", and as both read it
    // (1 is on; absent or anything else is off): the one place that knows the key and
    // its form.
    static std::pair<Key, QString> autoFingerScan(bool on);
    bool autoFingerScanOn() const;
    // A stored text of that key read as the option (for a read of several keys at once).
    static bool autoFingerScanOn(const QString& stored);
};

// The user's store: the one every part of the component reads and writes.
SettingsStore& userSettings();

} // namespace ulmaro
