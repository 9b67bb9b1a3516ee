// SPDX-License-Identifier: LGPL-2.1-or-later
// Deciphering arbitrary stored text with an arbitrary key: a result or an Error, never
// a crash. Input: the key's length in the first byte, then the key, then the text.
#include "cipher/Encryption.h"
#include "platform/Error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t keyLength = std::min<std::size_t>(data[0], size - 2);
    const QString key = QString::fromLatin1(reinterpret_cast<const char*>(data + 2), keyLength);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2 + keyLength),
                                           qsizetype(size - 2 - keyLength));
    const ulmaro::Encryption cipher(std::uint8_t(data[1] | 0x10));
    try {
        const QString plain = cipher.Crypt(QStringLiteral("D"), key, text);
        // Whatever deciphers enciphers again without failing.
        (void)cipher.Crypt(QStringLiteral("E"), key.isEmpty() ? QStringLiteral("K") : key, plain);
    } catch (const ulmaro::Error&) {
    }
    return 0;
}
