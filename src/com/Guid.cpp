// SPDX-License-Identifier: LGPL-2.1-or-later
// GUID text as the registry writes it, and back.
#include <ulmaro/Com.h>
#include <ulmaro/ComSupport.h>

#include <QString>
#include <QStringList>

#include <cctype>
#include <cstring>

// Converts GUIDs to braced, uppercase hexadecimal text and back. StringFromGUID2 copies what
// guidText builds into the caller's buffer. CLSIDFromString checks the whole text before it writes
// to the CLSID, so a refused text leaves the caller's value unchanged.
ULMARO_COM_EXPORT int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size)
{
    const QString text = ulmaro::com::guidText(guid);
    // The size counts UTF-16 units with the terminator, so the 38 characters need at least 39.
    if (!buffer || size < text.size() + 1)
        return 0;
    std::memcpy(buffer, text.utf16(), text.size() * 2);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

ULMARO_COM_EXPORT HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (!text || !clsid)
        return E_INVALIDARG;
    const QString s = QString::fromUtf16(text);
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static const int groups[] = {8, 4, 4, 4, 12};
    if (s.size() != 38 || s.front() != u'{' || s.back() != u'}')
        return CO_E_CLASSSTRING;
    const QStringList parts = s.mid(1, 36).split(u'-');
    if (parts.size() != 5)
        return CO_E_CLASSSTRING;
    QString hex;
    for (int i = 0; i < 5; ++i) {
        if (parts[i].size() != groups[i])
            return CO_E_CLASSSTRING;
        hex += parts[i];
    }
    // A character outside ASCII is replaced by 'x', which is no hex digit, so it is refused
    // without passing isxdigit a value out of its range.
    for (QChar c : hex)
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x'))
            return CO_E_CLASSSTRING;
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(hex.mid(i * 2, 2).toUInt(nullptr, 16));
    // Bytes are joined most significant first, whatever the host's byte order: 12 34 56 78 gives
    // 0x12345678.
    clsid->Data1 = (std::uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    clsid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    clsid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(clsid->Data4, bytes + 8, 8);
    return S_OK;
}

namespace ulmaro::com {

QString guidText(REFGUID g)
{
    QString text = QStringLiteral("{%1-%2-%3-")
                       .arg(g.Data1, 8, 16, QLatin1Char('0'))
                       .arg(g.Data2, 4, 16, QLatin1Char('0'))
                       .arg(g.Data3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        // The first two bytes of Data4 form the fourth group.
        if (i == 2)
            text += u'-';
        text += QStringLiteral("%1").arg(g.Data4[i], 2, 16, QLatin1Char('0'));
    }
    return (text + u'}').toUpper();
}

} // namespace ulmaro::com
