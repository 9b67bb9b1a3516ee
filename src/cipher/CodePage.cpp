// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CodePage.h"

#include <algorithm>

namespace ulmaro {

namespace {

// Windows-1252. Bytes 0x80 to 0x9F differ from Latin-1; the five bytes that code page
// leaves undefined (81, 8D, 8F, 90, 9D) map to the C1 controls of the same value, as
// Windows itself converts them, so every byte has a character and back.
constexpr std::array<char16_t, 32> windows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::array<char16_t, 256> windows1252Table()
{
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<char16_t>(byte);
    std::copy(windows1252High.begin(), windows1252High.end(), table.begin() + 0x80);
    return table;
}

} // namespace

CodePage::CodePage(int number, const std::array<char16_t, 256>& table)
    : m_number(number), m_toUnicode(table)
{
}

const CodePage& CodePage::windows1252()
{
    static const CodePage page(1252, windows1252Table());
    return page;
}

const CodePage* CodePage::byNumber(int number)
{
    return number == 1252 ? &windows1252() : nullptr;
}

std::optional<quint8> CodePage::toByte(QChar character) const
{
    const char16_t unit = character.unicode();
    // Most characters stand at their own byte; look further only for the others.
    if (unit < 256 && m_toUnicode[unit] == unit)
        return static_cast<quint8>(unit);
    const auto found = std::find(m_toUnicode.begin(), m_toUnicode.end(), unit);
    if (found == m_toUnicode.end())
        return std::nullopt;
    return static_cast<quint8>(found - m_toUnicode.begin());
}

} // namespace ulmaro
