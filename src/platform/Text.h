// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace ulmaro {

// Spaces removed at both ends, and nothing else: tabs and other white space stay, as
// the emptiness tests and the user-name rule count only spaces.
inline QString trimSpaces(const QString& text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace ulmaro
