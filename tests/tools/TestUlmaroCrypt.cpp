// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestProcess.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
using Run = ulmaro::test::ProcessRun;

// The input goes to the tool's standard input as UTF-8, whatever encoding the tool works in
// afterwards.
Run crypt(const QStringList& arguments, const QString& input)
{
    return ulmaro::test::runProcess(ulmaro::test::toolPath(u"ulmaro-crypt"_s), arguments,
                                    input.toUtf8());
}
} // namespace

// Each test starts the tool as a process of its own and judges it by exit code, output and error
// text.
class TestUlmaroCrypt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripThroughTheStreams()
    {
        // Each line gives 2 characters plus 2 for each of its own: 11 give 24, inner spaces
        // counted, so the carriage return was dropped, and the empty line gives just 5A.
        const Run enciphered = crypt({u"encipher"_s}, u"A\nPASSWORD123\r\n\nnurse's pw\n"_s);
        QCOMPARE(enciphered.exitCode, 0);
        const QStringList lines = enciphered.out.split(u'\n');
        QCOMPARE(lines.mid(0, 3), (QStringList{u"5ACF"_s, u"5AFE 5 B A2A3CD74D291E 3"_s, u"5A"_s}));

        const Run deciphered = crypt({u"decipher"_s}, enciphered.out);
        QCOMPARE(deciphered.exitCode, 0);
        QCOMPARE(deciphered.out, u"A\nPASSWORD123\n\nnurse's pw\n"_s);
    }

    void refusedLineKeepsTheOthersInStep()
    {
        const Run run = crypt({u"encipher"_s}, u"A\nbad\u0100\nA\n"_s);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, u"5ACF\n\n5ACF\n"_s);
        QVERIFY2(run.err.contains(u"line 2"_s) && run.err.contains(u"code page 1252"_s),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains(u"bad"_s)); // the text itself is never echoed
    }

    void aResultLongerThanThePasswordColumnIsWarnedOf()
    {
        // 15 characters give 32, what the column holds; 16 give 34.
        const Run run = crypt({u"encipher"_s}, u"fifteen-chars15\nsixteen-chars-16\n"_s);
        QCOMPARE(run.exitCode, 0);
        // Two results and the empty piece after the last line break.
        QCOMPARE(run.out.split(u'\n').size(), 3);
        QVERIFY2(!run.err.contains(u"line 1"_s) &&
                     run.err.contains(u"line 2: warning: the enciphered text is 34 characters; "
                                      "the password column holds 32"_s),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains(u"sixteen"_s));
    }

    void missingDeploymentFileIsReported()
    {
        qputenv("ULMARO_DEPLOYMENT", "/nonexistent/deployment.ini");
        const Run run = crypt({u"encipher"_s}, u"A\n"_s);
        // Put back before the checks: a failing one returns at once and would leave the wrong path
        // to later tests.
        qputenv("ULMARO_DEPLOYMENT", ulmaro::test::fixturePath(u"test-deployment.ini"_s).toUtf8());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"/nonexistent/deployment.ini"_s), qPrintable(run.err));
    }

    void passwordsAreNotTakenAsArguments()
    {
        const Run run = crypt({u"encipher"_s, u"secret"_s}, QString());
        // Wrong use exits with 2, failed work with 1.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.startsWith(u"usage:"_s));
    }
};

QTEST_GUILESS_MAIN(TestUlmaroCrypt)
#include "TestUlmaroCrypt.moc"
