// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DataProtection.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

// Seals texts with libsodium's secretbox and opens them again, under a key kept in a file.
// protect() reads the key or makes it on first use; unprotect() only reads it, since a new key
// could not open an old text. A key file that exists but fails the checks in readKey() is reported
// and left in place, so texts sealed under it are not lost to a replacement.
constexpr size_t keySize = crypto_secretbox_KEYBYTES;

Error keyError(const QString& path, const QString& problem)
{
    return Error(Error::Kind::System, u"The protection key %1 %2."_s.arg(path, problem));
}

void ensureSodium()
{
    // Runs once per process. sodium_init() returns 1 when the host has already started the
    // library, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(Error::Kind::System, u"The cryptography library could not start."_s);
}

} // namespace

QString DataProtection::defaultKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           u"/ulmaro/protect.key"_s;
}

DataProtection::DataProtection(QString keyPath) : m_keyPath(std::move(keyPath)) {}

// A key is trusted only when it is this user's, readable by nobody else, and whole.
std::optional<QByteArray> DataProtection::readKey() const
{
    const QByteArray path = QFile::encodeName(m_keyPath);
    // O_NOFOLLOW makes the open fail when the key's own name is a symbolic link.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    // One byte more than a key: a longer file reads as 33 bytes and is refused, where a 32-byte
    // buffer would take its beginning for a whole key.
    QByteArray key(keySize + 1, Qt::Uninitialized);
    // Checked on the open descriptor, not the path, so the file examined is the file read. Mode
    // 0600 passes; 0640 leaves 040 under the mask and fails.
    const bool trusted = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         info.st_uid == geteuid() && (info.st_mode & 077) == 0;
    const ssize_t got = trusted ? ::read(fd, key.data(), key.size()) : -1;
    ::close(fd);
    if (got != static_cast<ssize_t>(keySize))
        return std::nullopt;
    key.resize(keySize);
    return key;
}

QByteArray DataProtection::readOrCreateKey() const
{
    if (auto key = readKey())
        return *key;
    // readKey() gives no value both for a missing key and for one it refuses; this tells the two
    // apart, and only a missing one is created.
    if (QFileInfo::exists(m_keyPath))
        throw keyError(m_keyPath, u"is not a 32-byte file that only this user can read"_s);

    const QString folder = QFileInfo(m_keyPath).absolutePath();
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner))
        throw keyError(m_keyPath, u"cannot be created: its folder is not writable"_s);

    // Written whole under a temporary name and linked into place, which fails if another
    // process made the key first: a key is never overwritten.
    QByteArray key(keySize, Qt::Uninitialized);
    randombytes_buf(key.data(), keySize);
    const QByteArray temporary = QFile::encodeName(m_keyPath + u".%1.tmp"_s.arg(getpid()));
    // The mode is given at creation, so the file is not open to others even briefly; O_EXCL
    // refuses a temporary name already in use.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Synced before the link, so the final name does not appear ahead of the key's bytes on disk.
    const bool written =
        fd >= 0 && ::write(fd, key.constData(), keySize) == ssize_t(keySize) && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    // A failed link is another process's key in place (read below), or no key at all.
    const bool linked =
        written && ::link(temporary.constData(), QFile::encodeName(m_keyPath).constData()) == 0;
    Q_UNUSED(linked);
    ::unlink(temporary.constData());
    sodium_memzero(key.data(), keySize);
    if (!written)
        throw keyError(m_keyPath, u"cannot be written"_s);
    // Whichever process linked first, the key in place is the one to use.
    if (auto made = readKey())
        return *made;
    throw keyError(m_keyPath, u"cannot be created"_s);
}

QString DataProtection::protect(const QString& clear) const
{
    ensureSodium();
    QByteArray key = readOrCreateKey();
    const QByteArray message = clear.toUtf8();
    // Nonce (24 bytes), authentication tag (16), then the message: 10 bytes of UTF-8 make 50
    // bytes, or 68 base64 characters after the marker.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call, because secretbox must not reuse one under the same key; the
    // same text therefore seals differently each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          message.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), key.size());
    return marker + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> DataProtection::unprotect(const QString& stored) const
{
    if (!isProtected(stored))
        return std::nullopt;
    ensureSodium();
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(marker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    auto key = readKey();
    // The length test guards the subtraction below. Exactly 40 bytes is valid and holds an empty
    // text; fewer would give a negative size.
    if (!decoded || (*decoded).size() < overhead || !key)
        return std::nullopt;
    const QByteArray& sealed = *decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    // The tag is verified as part of opening, so a wrong key or a changed byte fails here instead
    // of yielding garbled text.
    const bool opened =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key->constData())) == 0;
    sodium_memzero(key->data(), key->size());
    if (!opened)
        return std::nullopt;
    return QString::fromUtf8(message);
}

} // namespace ulmaro
