// SPDX-License-Identifier: LGPL-2.1-or-later
#include "UserName.h"

#include <QMutex>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace ulmaro {

namespace {

QString lookUp(uid_t user)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace

QString logonUserName()
{
    // Asked at every load of the logon dialog: the user database (nsswitch.conf, the passwd
    // file) is read once for each user the process runs as, not before every first frame.
    static QMutex mutex;
    static std::optional<std::pair<uid_t, QString>> known;
    const uid_t user = geteuid();
    const QMutexLocker lock(&mutex);
    if (!known || known->first != user) {
        const QString name = lookUp(user);
        if (name.isEmpty())
            return name; // asked again next time: the database may answer then
        known.emplace(user, name);
    }
    return known->second;
}

} // namespace ulmaro
