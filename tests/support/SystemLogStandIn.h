// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QByteArrayList>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace ulmaro::test {

// A datagram socket at the place of the system log, inside the private /dev that
// fixtures/devlog-ns.sh makes ($ULMARO_TEST_SYSLOG); not there, available() is false.
class SystemLogStandIn
{
public:
    SystemLogStandIn()
    {
        const QByteArray path = qgetenv("ULMARO_TEST_SYSLOG");
        if (path.isEmpty() || size_t(path.size()) >= sizeof(sockaddr_un::sun_path))
            return;
        m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        unlink(path.constData());
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_socket);
            m_socket = -1;
        }
        m_path = path;
    }
    ~SystemLogStandIn()
    {
        if (m_socket >= 0) {
            close(m_socket);
            unlink(m_path.constData());
        }
    }
    bool available() const { return m_socket >= 0; }

    // Every record that arrived since the last call.
    QByteArrayList take()
    {
        QByteArrayList records;
        char buffer[8192];
        for (ssize_t got; m_socket >= 0 && (got = recv(m_socket, buffer, sizeof buffer, 0)) > 0;)
            records.append(QByteArray(buffer, got));
        return records;
    }

private:
    int m_socket = -1;
    QByteArray m_path;
};

} // namespace ulmaro::test
