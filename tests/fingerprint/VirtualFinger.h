// SPDX-License-Identifier: LGPL-2.1-or-later
// A finger for libfprint's virtual image device: touches cut from the fixture images,
// rotated and shifted as a finger lies each time, and the device's retry and error
// commands, sent to the socket that $FP_VIRTUAL_IMAGE names.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace ulmaro::test {

struct Touch
{
    const char* finger; // whorl, loop-right, arch, tented_arch
    double degrees = 0;
    int dx = 0;
    int dy = 0;
};

// The i-th of a spread of touches of one finger: -6..6 degrees, -10..10 pixels.
inline Touch touchOf(const char* finger, int i)
{
    return {finger, -6.0 + (i * 37 % 13), -10 + (i * 7 % 21), 10 - (i * 11 % 21)};
}

class VirtualFinger
{
public:
    // The device's socket; $FP_VIRTUAL_IMAGE as it is now by default.
    explicit VirtualFinger(const QByteArray& socket = qgetenv("FP_VIRTUAL_IMAGE"))
        : m_socket(socket)
    {
    }
    ~VirtualFinger() { lift(); }
    VirtualFinger(const VirtualFinger&) = delete;
    VirtualFinger& operator=(const VirtualFinger&) = delete;

    // The message the device reads: width, height, then one byte a pixel.
    static QByteArray image(const Touch& touch)
    {
        const QImage source = QImage(QStringLiteral(ULMARO_FIXTURES "/fingerprints/%1.png")
                                         .arg(QString::fromLatin1(touch.finger)))
                                  .convertToFormat(QImage::Format_Grayscale8);
        QImage cut(200, 184, QImage::Format_Grayscale8);
        cut.fill(0);
        QPainter painter(&cut);
        painter.translate(cut.width() / 2.0, cut.height() / 2.0);
        painter.rotate(touch.degrees);
        painter.translate(-source.width() / 2.0 + touch.dx, -source.height() / 2.0 + touch.dy);
        painter.drawImage(0, 0, source);
        painter.end();
        QByteArray message = header(cut.width(), cut.height());
        for (int y = 0; y < cut.height(); ++y)
            message.append(reinterpret_cast<const char*>(cut.constScanLine(y)), cut.width());
        return message;
    }
    // The device's own commands: a retry (its kinds 0-3) or an error (libfprint's codes).
    static QByteArray retry(int kind = 0) { return header(-1, kind); }
    static QByteArray error(int code = 0) { return header(-2, code); }

    bool place(const Touch& touch) { return send(image(touch)); }

    bool send(const QByteArray& message)
    {
        lift();
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.constData(), sizeof address.sun_path - 1);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        return ::write(m_fd, message.constData(), size_t(message.size())) == message.size();
    }

    // Closes the connection: the device has read what came before.
    void lift()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    static QByteArray header(qint32 width, qint32 height)
    {
        QByteArray bytes(reinterpret_cast<const char*>(&width), 4);
        bytes.append(reinterpret_cast<const char*>(&height), 4);
        return bytes;
    }
    QByteArray m_socket;
    int m_fd = -1;
};

} // namespace ulmaro::test
