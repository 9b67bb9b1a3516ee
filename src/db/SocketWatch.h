// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <sys/types.h>

namespace ulmaro {

// A stream socket of this process that is not listening, named by its descriptor and its
// inode, so that a descriptor closed and used again for another socket is not taken for it.
struct StreamSocket
{
    int fd = -1;
    ino_t inode = 0;
    explicit operator bool() const { return fd >= 0; }
    auto operator<=>(const StreamSocket&) const = default;
};

// The stream sockets the process holds now, connected or connecting. A driver that does
// not hand out its socket is found by the one socket that is new across its connect.
std::set<StreamSocket> streamSockets();

// Shuts sockets down when a wait still runs at its limit, so that a driver waiting for a
// server that no longer answers (a stopped process, a cancel that cannot reach it, a
// login that tries one protocol version after another) returns at once; its connection is
// unusable then. From the limit on it asks for the sockets every tenth of a second, for a
// driver that makes a new one when its socket fails. One thread serves every wait of its
// owner, started at the first; arming and ending a wait cost no thread of their own.
class SocketWatch
{
public:
    using Sockets = std::function<std::set<StreamSocket>()>;

    SocketWatch() = default;
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Watches from now until end(), one wait at a time.
    void arm(Sockets sockets, std::chrono::milliseconds limit);
    // Ends the wait; true when a socket was shut down meanwhile.
    bool end();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Sockets m_sockets;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_fired = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace ulmaro
