// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/DeploymentSettings.h"
#include "platform/Error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using ulmaro::DeploymentSettings;
using ulmaro::Error;
using Key = DeploymentSettings::Key;

namespace {
// The baseline the tests alter. [Database] comes last and ends in a line break, so a key appended
// without a header falls into that section, and an appended header starts a new one.
const QByteArray complete = "[Cipher]\n"
                            "Key=ABCDEFGHIJKLM\n"
                            "InitialChainByte=3C\n"
                            "[LogonDialog]\n"
                            "ServerPanelUnlockPhrase=\" SESAME\"\n"
                            "[Database]\n"
                            "SqlServerOdbcDriver=ODBC Driver 18 for SQL Server\n";

// The message an administrator gets, or "" when the value was read.
QString failureOf(const std::function<void()>& read)
{
    // The value read is dropped, as only the failure matters; a caller that wants the value too
    // stores it from inside its lambda.
    try {
        read();
        return QString();
    } catch (const Error& error) {
        // An error of another kind gives a text that is neither empty nor holds a key's name, so
        // it fails the tests that expect success as well as those that look for a key or path.
        return error.kind() == Error::Kind::Configuration ? error.description() : u"wrong kind"_s;
    }
}
} // namespace

// Each test writes a variant of the complete file, builds DeploymentSettings from its path and
// reads single values, with failureOf turning a thrown Error into text that can be compared.
// Building the object does not fail even for an absent file; a required value fails when it is
// read, and validate() checks the file for misspelt keys. The last test goes through current(),
// which finds the file by an environment variable.
class TestDeploymentSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path of a new file holding exactly this text; the file is closed on return,
    // before any settings read it.
    QString write(const QByteArray& text)
    {
        // Counting across all tests gives deployment-1.ini, deployment-2.ini and so on, so no test
        // reads what another wrote.
        static int counter = 0;
        const QString path = m_dir.filePath(u"deployment-%1.ini"_s.arg(++counter));
        QFile file(path);
        // QVERIFY cannot be used here, since it leaves with a plain return and this function
        // returns a value.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write the test file");
        return path;
    }

private Q_SLOTS:
    void completeFileReadsEveryValue()
    {
        const DeploymentSettings settings(write(complete));
        QCOMPARE(settings.cipherKey(), u"ABCDEFGHIJKLM"_s);
        QCOMPARE(settings.initialChainByte(), 0x3C);
        // The quotes in the file keep the leading space, which is part of the phrase.
        QCOMPARE(settings.serverPanelUnlockPhrase(), u" SESAME"_s);
        QCOMPARE(settings.sqlServerOdbcDriver(), u"ODBC Driver 18 for SQL Server"_s);
        // This value and the next are not in the file, so they show the defaults.
        QCOMPARE(settings.ansiCodePage(), 1252);
        QCOMPARE(settings.hospitalInfoTable(), u"Patient_Data.dbo.tbHospitalInfo"_s);
    }

    void theSafeDefaultsHoldWithoutTheirKeys()
    {
        const DeploymentSettings settings(write(complete));
        // Has to pass without throwing, although the optional keys are absent.
        settings.validate();
        QCOMPARE(settings.encrypt(), u"yes"_s);
        QVERIFY(!settings.allowUserReader());
        QCOMPARE(settings.caFile(), QString());
        // The header appended first moves the key out of [Database]; the capitals show that the
        // value is read without regard to case.
        QVERIFY(DeploymentSettings(write(complete + "[Fingerprint]\nAllowUserReader=YES\n"))
                    .allowUserReader());
    }

    void aKeyOfASectionNotReadHereIsLeftAlone()
    {
        // Another program's section may share the file; the component's own are checked.
        DeploymentSettings(write(complete + "[Reader]\nDevice=any\n")).validate();
        // The section is the component's own but the key is written with a small k, so it is
        // reported as unknown, in the spelling of the file, rather than taken for Key.
        const QString message = failureOf(
            [&] { DeploymentSettings(write(complete + "[Cipher]\nkey=lower\n")).validate(); });
        QVERIFY2(message.contains(u"[Cipher] key"_s), qPrintable(message));
    }

    void theExampleCarriesEveryKey()
    {
        QFile example(QStringLiteral(ULMARO_DEPLOYMENT_EXAMPLE));
        QVERIFY(example.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(example.readAll());
        // Walks the enumerators by number, so it relies on their running without gaps from 0 to
        // VendorWebAddress; one numbered higher would not be looked at.
        for (int k = 0; k <= int(Key::VendorWebAddress); ++k) {
            const QString key = DeploymentSettings::describe(Key(k)); // "[Section] Name"
            // For "[Cipher] Key" the space is at 8: left(8) is the header "[Cipher]" and mid(9)
            // the name "Key".
            const qsizetype space = key.indexOf(u' ');
            // The line breaks on both sides make the header match a whole line only, so one on the
            // very first line of the example would not be found.
            const qsizetype section = text.indexOf(u'\n' + key.left(space) + u'\n');
            const qsizetype next = text.indexOf(u"\n["_s, section + 1);
            // The example carries its keys commented out, hence the semicolon before the name and
            // the equals sign after it.
            const qsizetype line = text.indexOf(u"\n;"_s + key.mid(space + 1) + u'=', section);
            // A key of the same name in a later section must not count, so the line has to come
            // before the next header; next is negative for the last section, which has no such
            // limit.
            QVERIFY2(section >= 0 && line > section && (next < 0 || line < next), qPrintable(key));
        }
    }

    void missingFileNamesFileAndKey()
    {
        const QString path = m_dir.filePath(u"absent.ini"_s);
        // No error is expected here: the missing file shows only when a required value is read.
        const DeploymentSettings settings(path);
        const QString message = failureOf([&] { settings.cipherKey(); });
        QVERIFY2(message.contains(path) && message.contains(u"[Cipher] Key"_s),
                 qPrintable(message));
        QVERIFY(!failureOf([&] { settings.initialChainByte(); }).isEmpty());
        // The panel can then never be revealed, and the defaults still hold.
        QCOMPARE(settings.serverPanelUnlockPhrase(), QString());
        QCOMPARE(settings.sqlServerOdbcDriver(), u"FreeTDS"_s);
    }

    void missingKeyNamesIt_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::newRow("key") << QByteArray("Key=ABCDEFGHIJKLM\n") << u"[Cipher] Key"_s;
        QTest::newRow("chain byte")
            << QByteArray("InitialChainByte=3C\n") << u"[Cipher] InitialChainByte"_s;
    }
    void missingKeyNamesIt()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        // Another key takes the line's place, so the section and the rest of the file stay as they
        // were. The copy is needed because replace() alters its object and complete is const.
        const QString path = write(QByteArray(complete).replace(line, "Key2=unused\n"));
        const DeploymentSettings settings(path);
        // The first read that throws ends the lambda. In the "key" row that is cipherKey(); in the
        // "chain byte" row it succeeds and initialChainByte() gives the message.
        const QString message = failureOf([&] {
            settings.cipherKey();
            settings.initialChainByte();
        });
        QVERIFY2(message.contains(key) && message.contains(path), qPrintable(message));
    }

    void chainByteMustBeTwoHexDigitsFrom10ToFE_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected"); // -1: refused
        // 10 and FE are the ends of the accepted range; 0F and FF below are their neighbours just
        // outside it.
        QTest::newRow("10") << QByteArray("10") << 0x10;
        QTest::newRow("FE") << QByteArray("FE") << 0xFE;
        QTest::newRow("lower case") << QByteArray("5a") << 0x5A;
        QTest::newRow("0F") << QByteArray("0F") << -1;
        QTest::newRow("FF") << QByteArray("FF") << -1;
        QTest::newRow("one digit") << QByteArray("A") << -1;
        QTest::newRow("not hex") << QByteArray("G0") << -1;
        QTest::newRow("three digits") << QByteArray("100") << -1;
    }
    void chainByteMustBeTwoHexDigitsFrom10ToFE()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // "=3C" occurs once in the file, so only the chain byte changes.
        const DeploymentSettings settings(write(QByteArray(complete).replace("=3C", "=" + value)));
        // Stays -1 when the read throws, which is what the refused rows expect.
        int read = -1;
        const QString message = failureOf([&] { read = settings.initialChainByte(); });
        QCOMPARE(read, expected);
        // Ties both results together: a refused value must come with a message, an accepted one
        // without.
        QCOMPARE(message.isEmpty(), expected >= 0);
    }

    void unquotedCommaIsRefusedNotCut()
    {
        // Cutting the value at the comma would give the key ABC without a word; instead the read
        // must fail and the message name the cure.
        const DeploymentSettings settings(
            write(QByteArray(complete).replace("ABCDEFGHIJKLM", "ABC,DEF")));
        QVERIFY(failureOf([&] { settings.cipherKey(); }).contains(u"double quotes"_s));
        // Inside quotes the comma, the semicolon and the equals sign are all plain characters of
        // the value.
        const DeploymentSettings quoted(
            write(QByteArray(complete).replace("ABCDEFGHIJKLM", "\"ABC,DEF;G=H\"")));
        QCOMPARE(quoted.cipherKey(), u"ABC,DEF;G=H"_s);
    }

    void hospitalInfoTableIsDottedIdentifiers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("three parts") << QByteArray("Password.Patient_Data.tbHospitalInfo") << true;
        QTest::newRow("one part") << QByteArray("tbHospitalInfo") << true;
        // The quotes in the file keep the semicolon in the value, so it is the check of the
        // identifiers that refuses it and not the file's syntax.
        QTest::newRow("statement") << QByteArray("\"t; DROP TABLE x\"") << false;
        QTest::newRow("space") << QByteArray("\"a b\"") << false;
        // One to three parts are accepted, so four are one too many, although each is a valid
        // name.
        QTest::newRow("four parts") << QByteArray("a.b.c.d") << false;
        QTest::newRow("empty part") << QByteArray("a..b") << false;
    }
    void hospitalInfoTableIsDottedIdentifiers()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        // Lands in [Database], the last section of the baseline.
        const DeploymentSettings settings(write(complete + "HospitalInfoTable=" + value + "\n"));
        QCOMPARE(failureOf([&] { settings.hospitalInfoTable(); }).isEmpty(), accepted);
    }

    void currentFollowsTheEnvironment()
    {
        const QByteArray saved = qgetenv(DeploymentSettings::environmentVariable);
        const QString first = write(complete);
        const QString second = write(QByteArray(complete).replace("ABCDEFGHIJKLM", "ZYX"));
        qputenv(DeploymentSettings::environmentVariable, first.toLocal8Bit());
        QCOMPARE(DeploymentSettings::current()->cipherKey(), u"ABCDEFGHIJKLM"_s);
        // Only the variable changes between the two calls, so a result kept from the first path
        // would show here as the old key.
        qputenv(DeploymentSettings::environmentVariable, second.toLocal8Bit());
        QCOMPARE(DeploymentSettings::current()->cipherKey(), u"ZYX"_s);
        qputenv(DeploymentSettings::environmentVariable, saved);
    }
};

QTEST_GUILESS_MAIN(TestDeploymentSettings)
#include "TestDeploymentSettings.moc"
