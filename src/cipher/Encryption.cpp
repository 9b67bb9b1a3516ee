// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Encryption.h"

#include "platform/Error.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

// Turns text into a string of two-character hex groups and back with a keyed chain. Enciphering
// adds the previous group's value to each character's code page byte, takes the remainder by 255
// and XORs the next key byte; deciphering undoes these steps in reverse. Both directions must draw
// exactly one key byte per character, in the same order, or everything after the slip reads wrong.
void appendGroup(QString& out, int value)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // A value below 16 keeps its width with a space: 10 gives " A", 65 gives "41". Values must
    // stay within 0 to 255, or the digit table is overrun.
    out += value < 16 ? QChar(u' ') : QChar(digits[value >> 4]);
    out += QChar(digits[value & 0xF]);
}

// Spaces around a group are ignored; digits are read up to the first non-digit, and a
// group that starts with none reads as 0. Deciphering never rejects its input.
int readGroup(QStringView group)
{
    while (group.startsWith(u' '))
        group = group.mid(1);
    int value = 0;
    for (const QChar c : group) {
        const qsizetype digit =
            c.unicode() > 0x7F ? -1 : QStringView(u"0123456789ABCDEF").indexOf(c.toUpper());
        if (digit < 0)
            break; // trailing spaces end the digits too
        value = value * 16 + static_cast<int>(digit);
    }
    return value;
}

} // namespace

// The key characters taken in turn, from the first again after the last.
class Encryption::KeyStream
{
public:
    KeyStream(const QString& key, const CodePage& codePage) : m_key(key), m_codePage(codePage) {}

    int next()
    {
        // Checked when a key byte is first needed, so the constructor accepts an empty key.
        if (m_key.isEmpty())
            throw Error(Error::Kind::InvalidArgument, u"The cipher key is empty."_s);
        // Positions count from 1, as the error message shows them: a key of three characters gives
        // 1, 2, 3, 1.
        m_position = m_position < m_key.size() ? m_position + 1 : 1;
        const auto byte = m_codePage.toByte(m_key.at(m_position - 1));
        if (!byte) {
            throw Error(
                Error::Kind::InvalidArgument,
                u"Character %1 of the cipher key has no code in code page %2."_s.arg(m_position)
                    .arg(m_codePage.number()));
        }
        return *byte;
    }

private:
    // Only references are held, so the key and code page must outlive the stream.
    const QString& m_key;
    const CodePage& m_codePage;
    qsizetype m_position = 0;
};

Encryption::Encryption(quint8 initialChainByte, const CodePage& codePage)
    : m_initialChainByte(initialChainByte), m_codePage(codePage)
{
}

QString Encryption::Crypt(const QString& mode, const QString& key, const QString& text) const
{
    // Tested first, so an unknown mode gives an empty text whatever the key or length.
    if (mode != u"E" && mode != u"D")
        return QString();
    if (text.size() > maxTextLength) {
        throw Error(Error::Kind::Overflow,
                    u"The text is longer than %1 characters."_s.arg(maxTextLength));
    }
    return mode == u"E" ? encipher(key, text) : decipher(key, text);
}

QString Encryption::encipher(const QString& key, const QString& text) const
{
    QString out;
    out.reserve(2 + 2 * text.size());
    appendGroup(out, m_initialChainByte);
    KeyStream keys(key, m_codePage);
    int chain = m_initialChainByte;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto plain = m_codePage.toByte(text.at(i));
        if (!plain) {
            throw Error(Error::Kind::InvalidArgument,
                        u"Character %1 of the text has no code in code page %2."_s.arg(i + 1).arg(
                            m_codePage.number()));
        }
        // With plain 65, chain 200 and key byte 75: 265 % 255 is 10, and 10 ^ 75 is 65, written
        // "41". Deciphering gets 65 ^ 75 = 10, which is not above 200, so 10 + 255 - 200 gives 65
        // again.
        int c = (*plain + chain) % 255;
        c ^= keys.next();
        appendGroup(out, c);
        chain = c;
    }
    return out;
}

QString Encryption::decipher(const QString& key, const QString& text) const
{
    QString out;
    KeyStream keys(key, m_codePage);
    int chain = readGroup(QStringView(text).left(2));
    for (qsizetype p = 2; p < text.size(); p += 2) {
        const int g = readGroup(QStringView(text).mid(p, 2));
        const int x = g ^ keys.next();
        // Less than or equal: equal also takes the branch that adds 255.
        const int a = x <= chain ? x + 255 - chain : x - chain;
        out += m_codePage.toUnicode(static_cast<quint8>(a));
        // The chain is the group as read, before the key is applied, just as enciphering chains
        // its output.
        chain = g;
    }
    return out;
}

} // namespace ulmaro
