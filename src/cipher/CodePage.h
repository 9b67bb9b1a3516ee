// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace ulmaro {

// A single-byte ANSI code page: each byte 0 to 255 stands for one UTF-16 character.
// Qt 6 has no codec for these, and the cipher needs the exact byte of a character.
class CodePage
{
public:
    // The code pages this build knows; nullptr for any other number.
    static const CodePage* byNumber(int number);
    static const CodePage& windows1252();

    int number() const { return m_number; }
    QChar toUnicode(quint8 byte) const { return QChar(m_toUnicode[byte]); }
    // No value when the character has no byte in this code page.
    std::optional<quint8> toByte(QChar character) const;

private:
    CodePage(int number, const std::array<char16_t, 256>& table);

    int m_number;
    std::array<char16_t, 256> m_toUnicode;
};

} // namespace ulmaro
