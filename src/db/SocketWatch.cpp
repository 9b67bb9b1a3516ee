// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SocketWatch.h"

#include "platform/Logging.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace ulmaro {

namespace {
// A connection's end: a stream socket that is not listening, connected or still
// connecting (shutting one down that is still connecting ends its connect).
bool isConnectionEnd(int fd)
{
    int type = 0, listening = 0;
    // getsockopt overwrites the length it is given, so each call has its own.
    socklen_t length = sizeof type;
    socklen_t listeningLength = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
           getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) == 0 &&
           !listening;
}
} // namespace

// Takes a snapshot by listing the process's own descriptors in /proc/self/fd; empty when that
// folder cannot be opened.
std::set<StreamSocket> streamSockets()
{
    std::set<StreamSocket> sockets;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return sockets;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat status
        {
        };
        // Skips "." and "..", which are not numbers, and the descriptor that this listing itself
        // uses. fstat finds the sockets before any socket option is asked for.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds) ||
            fstat(int(fd), &status) != 0 || !S_ISSOCK(status.st_mode) || !isConnectionEnd(int(fd)))
            continue;
        sockets.insert({int(fd), status.st_ino});
    }
    closedir(fds);
    return sockets;
}

SocketWatch::~SocketWatch()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so the thread cannot miss it between testing m_stop and starting to
        // wait. The join below keeps the members alive until run() has returned.
        m_stop = true;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SocketWatch::arm(Sockets sockets, std::chrono::milliseconds limit)
{
    const std::lock_guard lock(m_mutex);
    // A shutdown from an earlier wait must not be reported for this one. No function, or a limit
    // of zero or less, means no watch.
    m_fired = false;
    if (!sockets || limit <= std::chrono::milliseconds::zero()) {
        m_deadline.reset();
        return;
    }
    if (!m_thread.joinable()) {
        try {
            // The new thread blocks on the mutex held here, so it first looks once the deadline is
            // set.
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            qCWarning(componentLog,
                      "No thread for the time-out; the driver's own bounds the wait.");
            return;
        }
    }
    m_sockets = std::move(sockets);
    m_deadline = std::chrono::steady_clock::now() + limit;
    m_changed.notify_one();
}

// run() holds the mutex through a whole round of shutdowns, so once this returns the wait's
// function is not called again. The thread needs no wake-up: at the old deadline it finds none set
// and goes to sleep.
bool SocketWatch::end()
{
    const std::lock_guard lock(m_mutex);
    m_deadline.reset();
    m_sockets = nullptr;
    return std::exchange(m_fired, false);
}

void SocketWatch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_deadline) {
            m_changed.wait(lock);
            continue;
        }
        // A copy, because the wait releases the mutex and end() may clear m_deadline meanwhile.
        const auto deadline = *m_deadline;
        // A wait armed for 5 s and armed again at 4 s can still time out at 5 s; the new deadline
        // of 9 s is then ahead, so nothing is shut down.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::no_timeout || !m_deadline ||
            std::chrono::steady_clock::now() < *m_deadline)
            continue; // woken, re-armed or ended: look again
        // Called with the mutex held, so the function must not call arm() or end().
        for (const StreamSocket& socket : m_sockets()) {
            // Still the same socket: its connection holds it open while it waits.
            struct stat status
            {
            };
            // shutdown wakes a blocked read or write but leaves the descriptor open, for its owner
            // to close.
            if (fstat(socket.fd, &status) == 0 && status.st_ino == socket.inode &&
                shutdown(socket.fd, SHUT_RDWR) == 0)
                m_fired = true;
        }
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    }
}

} // namespace ulmaro
