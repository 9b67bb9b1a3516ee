// SPDX-License-Identifier: LGPL-2.1-or-later
#include "UserName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace ulmaro {

QString logonUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace ulmaro
