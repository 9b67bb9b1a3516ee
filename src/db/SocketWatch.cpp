// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SocketWatch.h"

#include "platform/Logging.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace ulmaro {

namespace {
// A connection's end: a stream socket that is not listening, connected or still
// connecting (shutting one down that is still connecting ends its connect).
bool isConnectionEnd(int fd)
{
    int type = 0, listening = 0;
    socklen_t length = sizeof type;
    socklen_t listeningLength = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
           getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) == 0 &&
           !listening;
}
} // namespace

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
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds) ||
            fstat(int(fd), &status) != 0 || !S_ISSOCK(status.st_mode) || !isConnectionEnd(int(fd)))
            continue;
        sockets.insert({int(fd), status.st_ino});
    }
    closedir(fds);
    return sockets;
}

SocketWatch::SocketWatch(Sockets sockets, std::chrono::milliseconds limit)
{
    if (!sockets || limit <= std::chrono::milliseconds::zero())
        return;
    try {
        m_thread = std::thread([this, sockets = std::move(sockets), limit] {
            std::unique_lock lock(m_mutex);
            for (auto wait = limit; !m_ended.wait_for(lock, wait, [this] { return m_over; });
                 wait = std::chrono::milliseconds(100)) {
                for (const StreamSocket& socket : sockets()) {
                    // Still the same socket: its connection holds it open while it waits.
                    struct stat status
                    {
                    };
                    if (fstat(socket.fd, &status) == 0 && status.st_ino == socket.inode &&
                        shutdown(socket.fd, SHUT_RDWR) == 0)
                        m_fired = true;
                }
            }
        });
    } catch (const std::system_error&) {
        qCWarning(componentLog, "No thread for the time-out; the driver's own bounds the wait.");
    }
}

SocketWatch::~SocketWatch()
{
    end();
}

bool SocketWatch::end()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_ended.notify_one();
        m_thread.join();
    }
    const std::lock_guard lock(m_mutex);
    return m_fired;
}

} // namespace ulmaro
