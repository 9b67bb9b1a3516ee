// SPDX-License-Identifier: LGPL-2.1-or-later
// What the deployment file ($ULMARO_DEPLOYMENT, else /etc/ulmaro/currentuser.ini) says
// about the reader, in its [Fingerprint] section. A value that is there but wrong stops
// the reader with a message naming it: it never falls back to something weaker.
#pragma once

#include <QString>

#include <optional>

namespace ulmaro::fprint {

struct ReaderSettings
{
    // libfprint's own threshold; lower ones let impostors through among many prints.
    static constexpr int lowestThreshold = 40;
    // Well below the 180 s after which a sensor cuts itself off.
    static constexpr int longestTimeout = 120;

    bool allowVirtualDevices = false; // AllowVirtualDevices: yes or no (the default)
    int scanTimeoutSeconds = 20;      // ScanTimeout
    int signInThreshold = 40;         // MatchThreshold
    int validationThreshold = 50;     // ValidationThreshold: a witness is held to more

    // The settings, or nothing with the problem set.
    static std::optional<ReaderSettings> load(QString* problem);
};

} // namespace ulmaro::fprint
