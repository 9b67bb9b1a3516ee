// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"
#include "cipher/Encryption.h"
#include "platform/Error.h"

#include <QTest>

using namespace Qt::StringLiterals;
using ulmaro::Encryption;
using ulmaro::Error;
using ulmaro::test::errorOf;

namespace {
// Values of this test alone: 13 capitals and a chaining byte of 5A.
const QString key = u"TESTKEYQWERTY"_s;
// Its byte 5A becomes the two-character head of each text enciphered here and is what the first
// character is added to. Changing it changes the expected texts in knownVectors_data.
const Encryption cipher(0x5A);

// Appends one character for each code, so a 0 stays a real character: latin1({0}) has length 1 and
// is not the empty string.
QString latin1(std::initializer_list<int> codes)
{
    QString text;
    for (const int code : codes)
        text += QChar(static_cast<char16_t>(code));
    return text;
}
} // namespace

// The expected texts pin a chain: a character's code is added modulo 255 to the cipher byte before
// it, the head byte for the first one, then XORed with the next key character and written as two
// characters. Deciphering walks the same chain from the head in the text.
class TestEncryption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownVectors_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("enciphered");
        // "A" by hand: (65 + 0x5A) mod 255 = 155; 155 XOR 'T' (84) = 0xCF.
        QTest::newRow("empty") << QString() << u"5A"_s;
        QTest::newRow("one") << u"A"_s << u"5ACF"_s;
        // Past a, which gives EF, b is (98 + 239) mod 255 = 82, XOR 'E' (69) = 17 hex; c then
        // builds on that: 99 + 23 = 122, XOR 'S' (83) = 29 hex.
        QTest::newRow("three") << u"abc"_s << u"5AEF1729"_s;
        // A cipher byte below 16 is padded with a space, not with a 0, so it still fills two
        // places.
        QTest::newRow("bytes below 16") << u"PASSWORD123"_s << u"5AFE 5 B A2A3CD74D291E 3"_s;
        // The key has 13 characters, so the 14th, G, takes 'T' again: (71 + DB hex) mod 255 = 35,
        // XOR 84 = 77 hex.
        QTest::newRow("longer than the key")
            << u"HELLOWORLDLONGER"_s << u"5AF67996B64DE168EB6FF61134DB77F91F"_s;
        QTest::newRow("apostrophe") << u"a'b"_s << u"5AEF52E7"_s;
        QTest::newRow("code 0 first") << latin1({0}) << u"5A E"_s;
    }
    void knownVectors()
    {
        QFETCH(QString, plain);
        QFETCH(QString, enciphered);
        QCOMPARE(cipher.Crypt(u"E"_s, key, plain), enciphered);
        QCOMPARE(cipher.Crypt(u"E"_s, key, plain).size(), 2 + 2 * plain.size());
        // A leading code 0 does not come back as itself; codes0And255 holds what it becomes.
        if (!plain.startsWith(QChar(0)))
            QCOMPARE(cipher.Crypt(u"D"_s, key, enciphered), plain);
    }

    // Single characters test each code at the start of the chain; the joined text then takes them
    // through other key characters and chaining bytes.
    void everyCodeFrom1To254RoundTrips()
    {
        QString all;
        for (int code = 1; code <= 254; ++code) {
            // Codes 128 to 159 differ from their Unicode values, so the character is looked up:
            // byte 128 is the euro sign, U+20AC.
            const QString one(ulmaro::CodePage::windows1252().toUnicode(code));
            QCOMPARE(cipher.Crypt(u"D"_s, key, cipher.Crypt(u"E"_s, key, one)), one);
            all += one;
        }
        QCOMPARE(cipher.Crypt(u"D"_s, key, cipher.Crypt(u"E"_s, key, all)), all);
    }

    // 0 and 255 leave the same remainder modulo 255, so they encipher alike and cannot both come
    // back. At the start the difference is 90 - 90 = 0 and 255 is expected; after FF it is 0 -
    // 255, which gives 0 once 255 is added.
    void codes0And255_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("deciphered");
        // 'Q' enciphers to FF, so the next character is taken after a cipher byte 255.
        QTest::newRow("0 first") << latin1({0}) << latin1({255});
        QTest::newRow("255 first") << latin1({255}) << latin1({255});
        QTest::newRow("0 after FF") << latin1({'Q', 0}) << latin1({'Q', 0});
        QTest::newRow("255 after FF") << latin1({'Q', 255}) << latin1({'Q', 0});
    }
    void codes0And255()
    {
        QFETCH(QString, plain);
        QFETCH(QString, deciphered);
        QCOMPARE(cipher.Crypt(u"D"_s, key, cipher.Crypt(u"E"_s, key, plain)), deciphered);
    }

    void lenientDeciphering_data()
    {
        QTest::addColumn<QString>("enciphered");
        QTest::addColumn<QString>("plain");
        QTest::newRow("lower-case digits") << u"5aef1729"_s << u"abc"_s;
        QTest::newRow("one character") << u"5"_s << QString();
        QTest::newRow("head only") << u"5A"_s << QString();
        // The last group is the lone digit 4: 4 XOR 'E' (69) = 65, minus CF hex (207) is -142,
        // plus 255 is 113, a q.
        QTest::newRow("odd length, 5") << u"5ACF4"_s << u"Aq"_s;
        QTest::newRow("odd length, 7") << u"5AEF172"_s << u"ab:"_s;
        // G1 counts as 0: 0 XOR 84 = 84, minus 90 is -6, plus 255 is F9 hex. In the next row 1G
        // counts as 1 and gives FA.
        QTest::newRow("group without digits") << u"5AG1"_s << QString(QChar(0xF9));
        QTest::newRow("digits up to a non-digit") << u"5A1G"_s << QString(QChar(0xFA));
        // The head is read from the text, whatever the configured byte.
        QTest::newRow("other head") << u"20D57DB3"_s << u"abc"_s;
    }
    void lenientDeciphering()
    {
        QFETCH(QString, enciphered);
        QFETCH(QString, plain);
        QCOMPARE(cipher.Crypt(u"D"_s, key, enciphered), plain);
    }

    void onlyExactModesWork_data()
    {
        QTest::addColumn<QString>("mode");
        // The quotes in the row names make the empty mode and the blanks visible in a test report.
        for (const QString& mode : {u"e"_s, u"d"_s, QString(), u"ED"_s, u" E"_s, u"D "_s, u"X"_s})
            QTest::newRow(qPrintable(u"'%1'"_s.arg(mode))) << mode;
    }
    void onlyExactModesWork()
    {
        QFETCH(QString, mode);
        QCOMPARE(cipher.Crypt(mode, key, u"abc"_s), QString());
        // Not processed at all: no key is needed.
        QCOMPARE(cipher.Crypt(mode, QString(), u"abc"_s), QString());
    }

    // The key is looked at only when a character has to be processed, so an empty text, or a head
    // with nothing after it, passes without one.
    void emptyKeyFailsOnlyWhenACharacterNeedsIt()
    {
        QCOMPARE(cipher.Crypt(u"E"_s, QString(), QString()), u"5A"_s);
        QCOMPARE(cipher.Crypt(u"D"_s, QString(), u"5A"_s), QString());
        for (const auto& [mode, text] : {std::pair{u"E"_s, u"abc"_s}, {u"D"_s, u"5ACF"_s}}) {
            const auto error = errorOf([&] { cipher.Crypt(mode, QString(), text); });
            QVERIFY2(error, "an empty key must fail");
            QCOMPARE(error->kind(), Error::Kind::InvalidArgument);
            QCOMPARE(error->number(), 5);
        }
    }

    // The limit counts the characters of the input in both modes, not those of the result: 32766
    // characters encipher to 65534 without an error.
    void overflowAbove32766Characters()
    {
        const QString longest(Encryption::maxTextLength, u'x');
        QCOMPARE(cipher.Crypt(u"E"_s, key, longest).size(), 2 + 2 * longest.size());
        for (const QString& mode : {u"E"_s, u"D"_s}) {
            const auto error = errorOf([&] { cipher.Crypt(mode, key, longest + u'x'); });
            QVERIFY2(error, "one character more must overflow");
            QCOMPARE(error->kind(), Error::Kind::Overflow);
            QCOMPARE(error->number(), 6);
        }
    }

    void charactersOutsideTheCodePageAreRefused()
    {
        // The euro sign has a byte in Windows-1252; U+0100 has none and is never
        // silently turned into '?'.
        QCOMPARE(cipher.Crypt(u"D"_s, key, cipher.Crypt(u"E"_s, key, u"€uro"_s)), u"€uro"_s);
        // The same refusal holds for the text and for the key, so the pairs put the unmappable
        // character in each in turn.
        for (const auto& [k, text] : {std::pair{key, u"ab\u0100"_s}, {u"K\u0100Y"_s, u"abc"_s}}) {
            const auto error = errorOf([&] { cipher.Crypt(u"E"_s, k, text); });
            QVERIFY2(error, "an unmappable character must be refused");
            QCOMPARE(error->kind(), Error::Kind::InvalidArgument);
            QVERIFY(error->description().contains(u"code page 1252"_s));
        }
    }
};

// The guiless main starts no graphical application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestEncryption)
#include "TestEncryption.moc"
