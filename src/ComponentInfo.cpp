// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/Version.h"

// Lets a host that loads the library find out which build it got.
extern "C" __attribute__((visibility("default"))) void
UlmaroComponentVersion(int* major, int* minor, int* revision)
{
    if (major)
        *major = ulmaro::version::major;
    if (minor)
        *minor = ulmaro::version::minor;
    if (revision)
        *revision = ulmaro::version::revision;
}
