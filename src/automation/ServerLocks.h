// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <atomic>

namespace ulmaro::automation {

// What keeps the library from being unloaded besides its class factory: live objects of
// the class, and other objects of the library (connections, result sets) that a client
// holds. References the current-user record keeps do not count.
struct ServerLocks
{
    static inline std::atomic<long> classObjects{0};
    static inline std::atomic<long> otherObjects{0};

    static bool canUnload() { return classObjects == 0 && otherObjects == 0; }
};

} // namespace ulmaro::automation
