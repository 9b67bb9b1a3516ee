// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "CodePage.h"

#include <QString>

namespace ulmaro {

// The reversible keyed cipher of the stored passwords. Enciphered text is the initial
// chaining byte in two hex digits, then two characters per plain character (a value
// below 16 is a space and one digit). Deterministic: the database compares it as text.
class Encryption
{
public:
    // Lengths and positions were 16-bit, and the position must step past the end.
    static constexpr qsizetype maxTextLength = 32766;

    explicit Encryption(quint8 initialChainByte,
                        const CodePage& codePage = CodePage::windows1252());

    // "E" enciphers, "D" deciphers (exactly, case-sensitive); any other mode gives "".
    // Throws Error: InvalidArgument for an empty key or a character outside the code
    // page, Overflow for a text over maxTextLength characters.
    QString Crypt(const QString& mode, const QString& key, const QString& text) const;

private:
    class KeyStream;
    QString encipher(const QString& key, const QString& text) const;
    QString decipher(const QString& key, const QString& text) const;

    quint8 m_initialChainByte;
    const CodePage& m_codePage;
};

} // namespace ulmaro
