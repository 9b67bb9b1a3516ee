// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Rights.h"

#include "CurrentUserState.h"
#include "platform/Error.h"

#include <bitset>
#include <memory>

using namespace Qt::StringLiterals;

namespace ulmaro {

bool sharesARight(QStringView programRights, QStringView userRights)
{
    // An empty text on either side grants nothing, however long the other one is.
    if (programRights.isEmpty() || userRights.isEmpty())
        return false;
    if (programRights.size() > maxRightsLength || userRights.size() > maxRightsLength) {
        throw Error(Error::Kind::Overflow,
                    u"A rights text is longer than %1 characters."_s.arg(maxRightsLength));
    }
    // One bit per UTF-16 code unit keeps two long texts linear instead of quadratic.
    auto granted = std::make_unique<std::bitset<65536>>();
    for (const QChar c : userRights)
        granted->set(c.unicode());
    for (const QChar c : programRights) {
        if (granted->test(c.unicode()))
            return true;
    }
    return false;
}

bool HasAnyRight(QStringView strProgRights)
{
    return sharesARight(strProgRights, currentUser().UserRights);
}

} // namespace ulmaro
