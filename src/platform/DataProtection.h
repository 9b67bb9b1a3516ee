// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

#include <optional>

namespace ulmaro {

// Per-user protection of a secret kept in the settings: libsodium's secretbox under a
// 32-byte key that only this user can read ($XDG_DATA_HOME/ulmaro/protect.key, mode
// 0600 in a 0700 folder). The stored text is a marker and base64 of nonce and box, so
// a reader tells it from a value written in the clear.
class DataProtection
{
public:
    static constexpr QLatin1StringView marker{"ulmaro-protected:v1:"};

    // The key file in the user's data directory.
    static QString defaultKeyPath();

    explicit DataProtection(QString keyPath = defaultKeyPath());

    static bool isProtected(const QString& stored) { return stored.startsWith(marker); }

    // Creates the key on first use. Throws Error (System) when no key can be had.
    QString protect(const QString& clear) const;

    // No value when the text cannot be opened: another user's key, damage, no key.
    std::optional<QString> unprotect(const QString& stored) const;

private:
    std::optional<QByteArray> readKey() const;
    QByteArray readOrCreateKey() const;

    QString m_keyPath;
};

} // namespace ulmaro
