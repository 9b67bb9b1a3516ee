// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/DataProtection.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using ulmaro::DataProtection;
using ulmaro::Error;

#include <sys/stat.h>

namespace {
// The mask keeps the nine permission bits and drops the file type. A path that cannot be read
// gives -1, which equals no expected mode, so a missing file fails the comparison.
int mode(const QString& path)
{
    // The keyword struct is needed, since stat is also the name of the function called below.
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}
} // namespace

// Each test works on key files in its own subdirectories of one temporary directory, and builds
// DataProtection anew from a path whenever it wants to see what the file alone carries over. The
// tests follow a key through its life: made on first use, kept on later use, and refused when its
// size or permissions are wrong. Opening a text fails by returning nothing, while sealing with a
// refused key throws.
class TestDataProtection : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The same name gives the same key and another name another key. The subdirectory is not made
    // here; that is left to DataProtection.
    QString keyPath(const QString& name) const { return m_dir.filePath(name + u"/protect.key"_s); }

private Q_SLOTS:
    void roundTripWithAFreshKeyOfThisUserOnly()
    {
        // Nothing exists under this name yet, so both the directory and the key have to be made,
        // and the modes checked at the end are those of new files.
        const QString path = keyPath(u"fresh"_s);
        const DataProtection protection(path);
        const QString sealed = protection.protect(u"sa p@ss;}"_s);
        QVERIFY(DataProtection::isProtected(sealed));
        QVERIFY(!sealed.contains(u"sa p@ss"_s));
        QCOMPARE(protection.unprotect(sealed), std::optional<QString>(u"sa p@ss;}"_s));
        QVERIFY(protection.protect(u"sa p@ss;}"_s) != sealed); // a new nonce each time

        QCOMPARE(QFileInfo(path).size(), 32);
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);
    }

    void keyIsNeverOverwritten()
    {
        const QString path = keyPath(u"kept"_s);
        // The temporary object is gone after this line; the later ones share only the path with
        // it.
        const QString sealed = DataProtection(path).protect(u"x"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray key = file.readAll();
        file.close();
        DataProtection(path).protect(u"y"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), key);
        // Equal bytes are not the whole point: what was sealed before the second use must still
        // open.
        QCOMPARE(DataProtection(path).unprotect(sealed), std::optional<QString>(u"x"_s));
    }

    void whatCannotBeOpenedReadsAsNothing_data()
    {
        QTest::addColumn<QString>("stored");
        const QString sealed = DataProtection(keyPath(u"mine"_s)).protect(u"secret"_s);
        // Well formed in every way but sealed with a different key, so only the key can make it
        // fail.
        QTest::newRow("another user's key")
            << DataProtection(keyPath(u"theirs"_s)).protect(u"secret"_s);
        // Four characters starting six from the end are overwritten and the last two stay, so the
        // length is unchanged. The copy is needed because replace() works in place and the next
        // row uses sealed again.
        QTest::newRow("damaged") << QString(sealed).replace(sealed.size() - 6, 4, u"AAAA"_s);
        QTest::newRow("cut short") << sealed.left(30);
        // The marker is kept so that the text passes for a protected one and fails only in what
        // follows; '!' is not a base64 character.
        QTest::newRow("not base64") << DataProtection::marker + u"!!!"_s;
        QTest::newRow("clear text") << u"secret"_s;
    }
    void whatCannotBeOpenedReadsAsNothing()
    {
        QFETCH(QString, stored);
        QCOMPARE(DataProtection(keyPath(u"mine"_s)).unprotect(stored), std::nullopt);
    }

    void untrustedKeyIsNeitherUsedNorReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("permissions");
        // Each row breaks one rule only: here the size of 32 is right and the mode is not, below
        // it is the other way round.
        QTest::newRow("loose permissions") << QByteArray(32, 'k') << 0644;
        QTest::newRow("wrong size") << QByteArray(31, 'k') << 0600;
    }
    void untrustedKeyIsNeitherUsedNorReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, permissions);
        // The row's name serves as the directory, so no row meets the key another one spoiled.
        const QString path = keyPath(QString::fromLatin1(QTest::currentDataTag()));
        // Sealed while the key is still good, so that the later refusal to open it comes from the
        // changed file.
        const QString sealed = DataProtection(path).protect(u"secret"_s);
        {
            // The block closes the file, which writes out its content before the key is read
            // again.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        }
        // Truncating keeps the mode the key was created with, so the row's permissions have to be
        // set explicitly.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), permissions) == 0);
        const DataProtection protection(path);
        QCOMPARE(protection.unprotect(sealed), std::nullopt);
        // Opening answers with nothing, but sealing must throw: a caller must not take a failure
        // for a sealed text.
        QVERIFY_THROWS_EXCEPTION(Error, protection.protect(u"new"_s));
        QCOMPARE(QFileInfo(path).size(), content.size());
        QCOMPARE(mode(path), permissions); // a loose key is not loosened further, nor mended
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "TestDataProtection.moc"
