// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ReaderSettings.h"

#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace ulmaro::fprint {

// Lays the [Fingerprint] section of one INI file over the struct's defaults. A missing file or key
// keeps its default, while a value that is present but unacceptable fills *problem and ends with
// nothing, so problem must not be null. Each key is checked alone first; the two thresholds are
// compared last, once both are known.
std::optional<ReaderSettings> ReaderSettings::load(QString* problem)
{
    QString path = qEnvironmentVariable("ULMARO_DEPLOYMENT");
    if (path.isEmpty())
        path = u"/etc/ulmaro/currentuser.ini"_s;
    ReaderSettings settings;
    if (!QFileInfo(path).isFile())
        return settings; // no file: nothing is allowed beyond the defaults
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(u"Fingerprint"_s);
    auto wrong = [&](const QString& key, const QString& expected) {
        *problem = u"[Fingerprint] %1 in %2 must be %3."_s.arg(key, path, expected);
        return std::nullopt;
    };
    if (file.contains(u"AllowVirtualDevices"_s)) {
        const QString value = file.value(u"AllowVirtualDevices"_s).toString().trimmed().toLower();
        if (value != u"yes"_s && value != u"no"_s)
            return wrong(u"AllowVirtualDevices"_s, u"yes or no"_s);
        settings.allowVirtualDevices = value == u"yes"_s;
    }
    struct Number
    {
        const char16_t* key;
        int* value;
        int lowest;
        int highest;
    };
    // Both bounds are inclusive, and a value is stored through its pointer after the check, so
    // settings holds no number outside them.
    const Number numbers[] = {
        {u"ScanTimeout", &settings.scanTimeoutSeconds, 1, longestTimeout},
        {u"MatchThreshold", &settings.signInThreshold, lowestThreshold, 100000},
        {u"ValidationThreshold", &settings.validationThreshold, lowestThreshold, 100000},
    };
    for (const Number& n : numbers) {
        const QString key = QString::fromUtf16(n.key);
        if (!file.contains(key))
            continue;
        bool ok = false;
        // Text such as 20s leaves ok false and is refused like a number out of range.
        const int value = file.value(key).toString().trimmed().toInt(&ok);
        if (!ok || value < n.lowest || value > n.highest)
            return wrong(key, u"a whole number from %1 to %2"_s.arg(n.lowest).arg(n.highest));
        *n.value = value;
    }
    // With MatchThreshold at 60 and no ValidationThreshold, the default 50 is raised to 60; a
    // written 55 is refused instead.
    if (settings.validationThreshold < settings.signInThreshold) {
        if (file.contains(u"ValidationThreshold"_s))
            return wrong(u"ValidationThreshold"_s, u"at least MatchThreshold"_s);
        settings.validationThreshold = settings.signInThreshold;
    }
    return settings;
}

} // namespace ulmaro::fprint
