// SPDX-License-Identifier: LGPL-2.1-or-later
#include <ulmaro/ClassRegistry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ulmaro::com {

namespace {

// Keeps the class registry as text in the form of a Windows registry export. Parsing turns the
// bytes into key sections whose values stay in their written form, so binary values survive being
// loaded and saved though lookups only understand text ones. An absent file counts as an empty
// registry, while a damaged one or one with the wrong owner or permissions is refused with a
// reason. Reading for activation lays the user's file over the machine's; updating changes the
// user's file alone, under a lock. Edits to a loaded registry stay in memory until update writes
// them.
const QString header = u"Windows Registry Editor Version 5.00"_s;
const QString root = u"HKEY_CLASSES_ROOT\\"_s;

// Callers name keys without the root, while sections store the whole path as the file writes it;
// lookups must go through here to match.
QString fullPath(const QString& key)
{
    return root + key;
}

// Key paths and value names are both compared with this, since the registry ignores letter case.
bool samePath(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isBelow(const QString& path, const QString& key)
{
    // The backslash must follow directly: "A\B" is below "A", but "AB" is not, and neither is "A"
    // itself.
    return path.size() > key.size() && path[key.size()] == u'\\' &&
           samePath(path.left(key.size()), key);
}

QString quoted(const QString& text)
{
    QString out = u"\""_s;
    for (QChar c : text) {
        // Backslashes and quotes get a backslash in front, so C:\a is stored as "C:\\a"; unquote
        // takes them off again.
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// Reads a quoted text at position i (at its opening quote); i ends after the closing one.
std::optional<QString> unquote(const QString& line, qsizetype& i)
{
    if (i >= line.size() || line[i] != u'"')
        return std::nullopt;
    QString out;
    for (++i; i < line.size(); ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the text.
        // One at the very end has nothing to escape and is copied, and the text then counts as
        // unclosed.
        if (line[i] == u'\\' && i + 1 < line.size()) {
            out += line[++i];
        } else if (line[i] == u'"') {
            ++i;
            return out;
        } else {
            out += line[i];
        }
    }
    return std::nullopt;
}

// Windows writes its exports as UTF-16 with a byte order mark. Without a mark the data is read as
// UTF-8, which is also what serialise writes.
QString decode(const QByteArray& data)
{
    if (data.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(data.mid(2));
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    return QString::fromUtf8(data);
}

// The user's data folder: $XDG_DATA_HOME when it is an absolute path (a relative one is
// ignored, as the XDG rules say: it would be read against whatever folder the host is
// in), else ~/.local/share.
QString userDataFolder()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + u"/.local/share"_s;
}

// Why a file (or folder) of the class registry must not be used: the registry names the
// libraries a host loads and runs, so only this user or root may own it, and nobody else
// may write it. Nothing when it may be used.
std::optional<QString> whyNotTrusted(const struct stat& info)
{
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return u"belongs to another user (uid %1)"_s.arg(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return u"can be written by others than its owner"_s;
    return std::nullopt;
}

std::optional<QString> whyNotTrusted(const QFile& file)
{
    struct stat info;
    // Looks at the opened file through its handle, so the check concerns the very file that will
    // be read even if the name is pointed elsewhere meanwhile.
    if (fstat(file.handle(), &info) != 0)
        return u"cannot be looked at"_s;
    if (const std::optional<QString> why = whyNotTrusted(info))
        return why;
    // The folder counts as well: whoever may write in it could put another file under the same
    // name.
    const QString folder = QFileInfo(file.fileName()).absolutePath();
    if (stat(QFile::encodeName(folder).constData(), &info) != 0)
        return u"is in a folder that cannot be looked at (%1)"_s.arg(folder);
    if (const std::optional<QString> why = whyNotTrusted(info))
        return u"is in a folder that %1 (%2)"_s.arg(*why, folder);
    return std::nullopt;
}

} // namespace

// The environment's path is returned as it stands; load is what refuses a relative one.
QString ClassRegistry::path()
{
    const QString configured = qEnvironmentVariable("ULMARO_CLASS_REGISTRY");
    if (!configured.isEmpty())
        return configured;
    return userDataFolder() + u"/ulmaro/classes.reg"_s;
}

// Reads line by line, joining continued lines, and stops at the first mistake with a message that
// counts lines from 1. Empty data gives an empty registry, and the error pointer may be null.
std::optional<ClassRegistry> ClassRegistry::parse(const QByteArray& data, QString* error)
{
    const QStringList lines = decode(data).split(u'\n');
    ClassRegistry registry;
    // Points into the section list, whose elements can move when sections are added or removed; it
    // is therefore set anew after each such change.
    Section* current = nullptr;
    bool sawHeader = false;
    auto fail = [&](qsizetype index, const QString& what) {
        if (error)
            *error = u"line %1: %2"_s.arg(index + 1).arg(what);
        return std::nullopt;
    };
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // The carriage return must go first, or a continuation backslash would not be the last
        // character.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Joining moves n forward, so messages use the line on which the value began.
        const qsizetype first = n;
        // A long binary value goes on over lines that end with a backslash, onto the
        // next line unless that is empty or a key (the end of a value either way).
        while (line.endsWith(u'\\') && !line.trimmed().startsWith(u'[') && n + 1 < lines.size()) {
            const QString next = lines[n + 1].trimmed();
            if (next.isEmpty() || next.startsWith(u'['))
                break;
            line.chop(1);
            line += next;
            ++n;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (!sawHeader) {
            if (trimmed != header && trimmed != u"REGEDIT4")
                return fail(first,
                            u"not a registry export (the first line must be \"%1\")"_s.arg(header));
            sawHeader = true;
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                return fail(first, u"a key path without its closing bracket"_s);
            const QString path = trimmed.mid(1, trimmed.size() - 2);
            if (path.startsWith(u'-')) { // an export may delete a key
                // The line [-A] removes A and everything below it read so far. Values after it
                // need a new key line, as no section is current any more.
                const QString gone = path.mid(1);
                registry.m_sections.removeIf([&](const Section& s) {
                    return samePath(s.path, gone) || isBelow(s.path, gone);
                });
                current = nullptr;
                continue;
            }
            current = nullptr;
            // A key that appears twice continues its first section instead of making a second.
            for (Section& s : registry.m_sections)
                if (samePath(s.path, path))
                    current = &s;
            if (!current) {
                registry.m_sections.append(Section{path, {}});
                current = &registry.m_sections.last();
            }
            continue;
        }
        if (!current)
            return fail(first, u"a value outside any key"_s);
        Value value;
        qsizetype i = 0;
        if (trimmed.startsWith(u'@')) {
            i = 1;
        } else {
            const std::optional<QString> name = unquote(trimmed, i);
            if (!name)
                return fail(first, u"a value name that is not quoted"_s);
            value.name = *name;
        }
        if (i >= trimmed.size() || trimmed[i] != u'=')
            return fail(first, u"a value without '='"_s);
        value.raw = trimmed.mid(i + 1);
        if (value.raw.startsWith(u'"')) {
            qsizetype j = 0;
            // After unquoting, j is just past the closing quote. It must equal the length, so "ab"
            // passes with 4 of 4 and anything after the closing quote is refused.
            if (!unquote(value.raw, j) || j != value.raw.size())
                return fail(first, u"a text value that is not closed"_s);
        } else {
            // A backslash at the end of a binary value can only mark a line that goes on:
            // written back, it would swallow the next line. Only the end is trimmed: a
            // value that begins with a space and a quote is no text value, nor may it
            // become one when written back.
            while (value.raw.endsWith(u'\\')) {
                value.raw.chop(1);
                while (!value.raw.isEmpty() && value.raw.back().isSpace())
                    value.raw.chop(1);
            }
        }
        // The last value of a name wins, so a section holds each name once.
        current->values.removeIf([&](const Value& v) { return samePath(v.name, value.name); });
        current->values.append(value);
    }
    // Reached with content that has only blank lines or comments.
    if (!sawHeader && !data.isEmpty())
        return fail(0, u"not a registry export"_s);
    return registry;
}

// Writes sections and values in list order, with the raw text unchanged because it is already
// escaped. The first line is the version 5 header even when the data read began with REGEDIT4.
QByteArray ClassRegistry::serialise() const
{
    QString out = header + u"\n"_s;
    for (const Section& s : m_sections) {
        out += u"\n["_s + s.path + u"]\n"_s;
        for (const Value& v : s.values)
            out += (v.name.isEmpty() ? u"@"_s : quoted(v.name)) + u'=' + v.raw + u'\n';
    }
    return out.toUtf8();
}

QString ClassRegistry::machinePath()
{
    const QString configured = qEnvironmentVariable("ULMARO_MACHINE_CLASS_REGISTRY");
    return configured.isEmpty() ? u"/etc/ulmaro/classes.reg"_s : configured;
}

std::optional<ClassRegistry> ClassRegistry::loadMerged(QString* error)
{
    std::optional<ClassRegistry> merged = load(machinePath(), error);
    // The user's file is read only when the machine's could be. Either one being refused fails the
    // whole merge, while an absent one just adds nothing.
    const std::optional<ClassRegistry> user = merged ? load(error) : std::nullopt;
    if (!user)
        return std::nullopt;
    for (const Section& own : user->m_sections) {
        Section* shared = nullptr;
        for (Section& s : merged->m_sections)
            if (samePath(s.path, own.path))
                shared = &s;
        if (!shared) {
            merged->m_sections.append(own);
            continue;
        }
        // Merging goes value by value: a user's value replaces the machine's of that name, and the
        // section's other machine values remain.
        for (const Value& value : own.values) {
            shared->values.removeIf([&](const Value& v) { return samePath(v.name, value.name); });
            shared->values.append(value);
        }
    }
    return merged;
}

std::optional<ClassRegistry> ClassRegistry::load(QString* error)
{
    return load(path(), error);
}

std::optional<ClassRegistry> ClassRegistry::load(const QString& path, QString* error)
{
    auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // A relative name would be read against whatever folder the host is in.
    if (!QDir::isAbsolutePath(path))
        return refuse(
            u"The class registry %1 is not used: its name is not an absolute path"_s.arg(path));
    QFile file(path);
    if (!file.exists())
        return ClassRegistry();
    if (!file.open(QIODevice::ReadOnly))
        return refuse(
            u"The class registry %1 cannot be read: %2"_s.arg(file.fileName(), file.errorString()));
    // Checked after opening, because the check needs the handle, and before any content is parsed.
    if (const std::optional<QString> why = whyNotTrusted(file))
        return refuse(u"The class registry %1 is not used: it %2"_s.arg(file.fileName(), *why));
    QString problem;
    std::optional<ClassRegistry> registry = parse(file.readAll(), &problem);
    if (!registry)
        return refuse(u"The class registry %1 is damaged (%2)"_s.arg(file.fileName(), problem));
    return registry;
}

// Runs the edit on a freshly loaded registry and writes the result back. Returns false with a
// reason, without writing, when the folder, the lock or the load fails.
bool ClassRegistry::update(const std::function<void(ClassRegistry&)>& edit, QString* error)
{
    const QString file = path();
    auto fail = [&](const QString& what) {
        if (error)
            *error = what;
        return false;
    };
    // A folder or file made here is writable by its owner alone, as loading requires.
    const QString folder = QFileInfo(file).absolutePath();
    // Noted before mkpath, so that only a folder made here has its permissions set and an existing
    // one keeps its own.
    const bool madeFolder = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        return fail(u"The folder of the class registry %1 cannot be made"_s.arg(file));
    const auto ownerWrites =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (madeFolder)
        QFile::setPermissions(folder,
                              ownerWrites | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const bool madeFile = !QFileInfo::exists(file);
    // Two registrations at once must not lose each other's keys.
    QLockFile lock(file + u".lock"_s);
    // Waits up to ten seconds for another program. The lock file lies beside the registry, so the
    // folder must exist by now.
    if (!lock.tryLock(10000))
        return fail(u"The class registry %1 is locked by another program"_s.arg(file));
    // Loaded only once the lock is held; an earlier copy could lack keys another program has just
    // written, and saving it would drop them.
    std::optional<ClassRegistry> registry = load(error);
    if (!registry)
        return false;
    edit(*registry);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the old registry as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(registry->serialise()) < 0 || !out.commit())
        return fail(u"The class registry %1 cannot be written: %2"_s.arg(file, out.errorString()));
    if (madeFile)
        QFile::setPermissions(file, ownerWrites);
    return true;
}

// The pointer is good only until sections are added or removed.
ClassRegistry::Section* ClassRegistry::section(const QString& key)
{
    const QString path = fullPath(key);
    for (Section& s : m_sections)
        if (samePath(s.path, path))
            return &s;
    return nullptr;
}

const ClassRegistry::Section* ClassRegistry::section(const QString& key) const
{
    // Casting const away does no harm, as the other overload changes nothing.
    return const_cast<ClassRegistry*>(this)->section(key);
}

std::optional<QString> ClassRegistry::value(const QString& key, const QString& name) const
{
    if (const Section* s = section(key))
        for (const Value& v : s->values)
            if (samePath(v.name, name) && v.raw.startsWith(u'"')) {
                qsizetype i = 0;
                return unquote(v.raw, i);
            }
    return std::nullopt;
}

// Creates the key when it is missing and replaces an existing value in place, so the order in the
// file is kept. The text is given unescaped.
void ClassRegistry::setValue(const QString& key, const QString& name, const QString& value)
{
    Section* s = section(key);
    if (!s) {
        m_sections.append(Section{fullPath(key), {}});
        s = &m_sections.last();
    }
    for (Value& v : s->values)
        if (samePath(v.name, name)) {
            v.raw = quoted(value);
            return;
        }
    s->values.append(Value{name, quoted(value)});
}

void ClassRegistry::removeTree(const QString& key)
{
    const QString path = fullPath(key);
    m_sections.removeIf(
        [&](const Section& s) { return samePath(s.path, path) || isBelow(s.path, path); });
}

// Sees only keys with a section of their own: if the file lists just A\B, hasKey is false for A
// while hasSubkeys is true.
bool ClassRegistry::hasKey(const QString& key) const
{
    return section(key) != nullptr;
}

bool ClassRegistry::hasSubkeys(const QString& key) const
{
    const QString path = fullPath(key);
    return std::any_of(m_sections.begin(), m_sections.end(),
                       [&](const Section& s) { return isBelow(s.path, path); });
}

} // namespace ulmaro::com
