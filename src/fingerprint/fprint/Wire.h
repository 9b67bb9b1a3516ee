// SPDX-License-Identifier: LGPL-2.1-or-later
// The private protocol between the reader plugin, its helper and the helper's matchers:
// messages on a socket pair, each a type byte, then fields (a 32-bit number, or a length
// and the bytes). Plain C++: the helper has no Qt.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace ulmaro::fprint::wire {

// Plugin -> helper.
inline constexpr char galleryBegin = 'B'; // (none): the gallery follows, replacing the old one
inline constexpr char galleryEntry = 'E'; // employee, finger, template
inline constexpr char identify = 'I';     // threshold
inline constexpr char enrol = 'N';        // (none): a print from several touches
inline constexpr char cancel = 'C';       // (none)
// Helper -> plugin.
inline constexpr char ready = 'R';     // driver, device id
inline constexpr char armed = 'A';     // (none): waiting for a finger
inline constexpr char prompt = 'P';    // text: a retry prompt, the finger must come again
inline constexpr char progress = 'G';  // touches done, touches needed
inline constexpr char matched = 'M';   // employee, score
inline constexpr char noMatch = 'X';   // best score, reason
inline constexpr char enrolled = 'T';  // template
inline constexpr char cancelled = 'K'; // (none)
inline constexpr char failed = 'F';    // failure kind, text
inline constexpr char alive = 'H';     // (none): the helper's loop runs
// Helper -> matcher, and back.
inline constexpr char score = 'S'; // image width, height, pixels, threshold, share, shares
// scans compared, 1 when no run failed, why the scores are not known (empty: they are), then
// employee, 1 when identify matched one of their prints, best score ...
inline constexpr char scores = 'Q';

// A score libfprint did not tell (in matched and noMatch).
inline constexpr std::uint32_t unknownScore = 0xFFFFFFFF;

enum class Failure : std::uint32_t {
    General = 1,  // the driver failed; the reader is not available
    NoDevice = 2, // no reader, or a refused one
    Removed = 3,  // the reader was unplugged
    TooHot = 4,   // the reader cut itself off
    Protocol = 5, // a message that makes no sense
};

class Writer
{
public:
    explicit Writer(char type) { m_bytes.push_back(type); }
    Writer& number(std::uint32_t value)
    {
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    Writer& bytes(std::string_view value)
    {
        number(std::uint32_t(value.size()));
        m_bytes.append(value);
        return *this;
    }
    const std::string& data() const { return m_bytes; }
    // The whole message, waiting while the peer reads; false when the peer is gone.
    bool send(int fd) const
    {
        const std::uint32_t size = std::uint32_t(m_bytes.size());
        std::string framed(reinterpret_cast<const char*>(&size), sizeof size);
        framed += m_bytes;
        std::size_t done = 0;
        while (done < framed.size()) {
            const ssize_t sent =
                ::send(fd, framed.data() + done, framed.size() - done, MSG_NOSIGNAL);
            if (sent > 0) {
                done += std::size_t(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd writable{fd, POLLOUT, 0};
                if (::poll(&writable, 1, 5000) > 0)
                    continue;
            }
            return false;
        }
        return true;
    }

private:
    std::string m_bytes;
};

class Reader
{
public:
    explicit Reader(std::string_view packet) : m_rest(packet)
    {
        if (!m_rest.empty()) {
            m_type = m_rest.front();
            m_rest.remove_prefix(1);
        }
    }
    char type() const { return m_type; }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_rest.empty(); }
    std::uint32_t number()
    {
        std::uint32_t value = 0;
        if (m_rest.size() < sizeof value) {
            m_ok = false;
            return 0;
        }
        std::memcpy(&value, m_rest.data(), sizeof value);
        m_rest.remove_prefix(sizeof value);
        return value;
    }
    std::string_view bytes()
    {
        const std::uint32_t size = number();
        if (!m_ok || m_rest.size() < size) {
            m_ok = false;
            return {};
        }
        const std::string_view value = m_rest.substr(0, size);
        m_rest.remove_prefix(size);
        return value;
    }

private:
    std::string_view m_rest;
    char m_type = 0;
    bool m_ok = true;
};

// A message larger than this is a broken peer: an image of a large sensor fits well.
inline constexpr std::size_t maxMessage = 16 * 1024 * 1024;

// Messages travel as a 32-bit length and the bytes; this collects them from what arrives.
class Framer
{
public:
    void append(const char* data, std::size_t size)
    {
        // What was taken goes only now, once for many messages.
        m_buffer.erase(0, m_taken);
        m_taken = 0;
        m_buffer.append(data, size);
    }
    // The next whole message; nothing while it has not all arrived. broken() after a
    // length no message may have.
    std::optional<std::string> next()
    {
        const std::size_t left = m_buffer.size() - m_taken;
        if (m_broken || left < 4)
            return std::nullopt;
        std::uint32_t size = 0;
        std::memcpy(&size, m_buffer.data() + m_taken, 4);
        if (size == 0 || size > maxMessage) {
            m_broken = true;
            return std::nullopt;
        }
        if (left < 4 + std::size_t(size))
            return std::nullopt;
        std::string message = m_buffer.substr(m_taken + 4, size);
        m_taken += 4 + std::size_t(size);
        return message;
    }
    bool broken() const { return m_broken; }

private:
    std::string m_buffer;
    std::size_t m_taken = 0; // the bytes of messages already handed out
    bool m_broken = false;
};

// Reads what is there (the socket is non-blocking); false when the peer is gone.
inline bool readInto(int fd, Framer& framer)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            framer.append(chunk, std::size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return !framer.broken();
        return false;
    }
}

// Starts a program with one end of a new socket pair as its fd 3 and nothing on its
// standard streams; the other end (non-blocking) in *fd. False when it did not start.
inline bool spawnWithSocket(const char* program, char* const argv[], char* const envp[], pid_t* pid,
                            int* fd)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const int spawned = ::posix_spawn(pid, program, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    *fd = fds[0];
    return true;
}

} // namespace ulmaro::fprint::wire
