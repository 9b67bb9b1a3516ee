// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <ulmaro/Com.h>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ulmaro::com {

// The class registry: the keys a server registers under HKEY_CLASSES_ROOT, kept in a
// file in the format of a registry export, one per user and one for the machine beneath
// it (as the per-user and the machine's class keys of Windows). Reads accept UTF-8 or UTF-16LE
// with a byte-order mark and CRLF or LF; writes are UTF-8 with LF, atomic, under a
// lock file, and keep every key and value they did not change.
class ULMARO_EXPORT ClassRegistry
{
public:
    // The file registrations write: $ULMARO_CLASS_REGISTRY, else
    // $XDG_DATA_HOME/ulmaro/classes.reg, the user's own.
    static QString path();
    // The machine's, for every user: $ULMARO_MACHINE_CLASS_REGISTRY, else
    // /etc/ulmaro/classes.reg (where the package registers the component).
    static QString machinePath();

    // The file's keys (path(), or the file named); a missing file holds none. Nullopt
    // with *error set when the file cannot be read or is not a registry export.
    static std::optional<ClassRegistry> load(QString* error);
    static std::optional<ClassRegistry> load(const QString& file, QString* error);
    // What a client sees: the machine's keys with the user's over them, a user's value
    // winning over the machine's of the same key and name.
    static std::optional<ClassRegistry> loadMerged(QString* error);
    // Loads, lets edit change the keys, and writes the result back. False with *error
    // set when the file could not be read or written; the file is then unchanged.
    static bool update(const std::function<void(ClassRegistry&)>& edit, QString* error);

    static std::optional<ClassRegistry> parse(const QByteArray& data, QString* error);
    QByteArray serialise() const;

    // Keys are paths under HKEY_CLASSES_ROOT ("CLSID\{...}\InprocServer32"), matched
    // without regard to case; an empty name is the key's default value.
    std::optional<QString> value(const QString& key, const QString& name = {}) const;
    void setValue(const QString& key, const QString& name, const QString& value);
    // Removes the key with its values and every key below it.
    void removeTree(const QString& key);
    bool hasKey(const QString& key) const;
    bool hasSubkeys(const QString& key) const;

private:
    struct Value
    {
        QString name; // empty for the default value (@)
        QString raw;  // the text after '=' as the file has it: "..." or dword:... and so on
    };
    struct Section
    {
        QString path; // as written, with its root key
        QList<Value> values;
    };

    Section* section(const QString& key);
    const Section* section(const QString& key) const;

    QList<Section> m_sections;
};

} // namespace ulmaro::com
