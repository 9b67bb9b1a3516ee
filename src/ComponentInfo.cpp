// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/Version.h"

#include <ulmaro/CurrentUser.h>

// Copies the library's compiled-in version numbers to the caller, skipping each null pointer, so a
// caller may ask for just one part.
ULMARO_COM_EXPORT void UlmaroComponentVersion(int* major, int* minor, int* revision)
{
    if (major)
        *major = ulmaro::version::major;
    if (minor)
        *minor = ulmaro::version::minor;
    if (revision)
        *revision = ulmaro::version::revision;
}
