// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-check as IT runs it on a workstation: against the test cluster every check
// passes; a deployment file in doubt fails its line and the database is not asked.
#include "TestProcess.h"
#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro::test;

namespace {
// Passes no environment, so the tool inherits the test's own, including the deployment variable
// that a DeploymentOverride sets.
ProcessRun check(const QStringList& arguments = {})
{
    return runProcess(toolPath(u"ulmaro-check"_s), arguments);
}
} // namespace

class TestUlmaroCheck : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();

private Q_SLOTS:
    // Runs once before the tests, which need the cluster's settings in the store and the component
    // registered.
    void initTestCase()
    {
        storeClusterSettings(m_cluster);
        QCOMPARE(
            runProcess(toolPath(u"ulmaro-regsvr"_s), {QStringLiteral(ULMARO_COMPONENT)}).exitCode,
            0);
    }

    void aReadyWorkstationPassesEveryCheck()
    {
        const ProcessRun run = check();
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        for (const QString& line :
             {u"ok    deployment"_s, u"ok    driver     PostgreSQL Unicode"_s, u"ok    component"_s,
              u"ok    database   connected to"_s, u"ok    objects"_s})
            QVERIFY2(run.out.contains(line), qPrintable(run.out));
        QVERIFY(run.out.contains(u"with Encrypt=yes"_s));
        QVERIFY(!run.out.contains(m_cluster.loginPassword));
    }

    void aDeploymentInDoubtFailsAndAsksNoDatabase()
    {
        // The override must still be alive when check runs. The leading newline puts the section
        // on its own line however the base file ends. Keep the key misspelt: the tool must report
        // it by that name below.
        const DeploymentOverride deployment(testDeployment() + "\n[Database]\nEncrpyt=strict\n");
        const ProcessRun run = check();
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains(u"FAIL  deployment"_s) &&
                     run.out.contains(u"[Database] Encrpyt"_s),
                 qPrintable(run.out));
        // The trailing space matches the name column of a result line, whether it starts with ok
        // or FAIL.
        QVERIFY(!run.out.contains(u"database "_s));
    }

    void helpAndABadOptionNeedNoDisplay()
    {
        // The tools inherit this environment, so they must answer both options with no platform
        // named.
        qunsetenv("QT_QPA_PLATFORM");
        for (const QString& tool : {u"ulmaro-check"_s, u"ulmaro-crypt"_s, u"ulmaro-logon"_s,
                                    u"ulmaro-regsvr"_s, u"ulmaro-enrol"_s}) {
            const ProcessRun help = runProcess(toolPath(tool), {u"--help"_s});
            // Matching sage accepts both Usage and usage.
            QVERIFY2(help.exitCode == 0 && help.out.contains(u"sage"_s),
                     qPrintable(tool + help.err));
            const ProcessRun bad = runProcess(toolPath(tool), {u"--no-such-option"_s});
            QVERIFY2(bad.exitCode == 1 || bad.exitCode == 2, qPrintable(tool));
            QVERIFY2(!bad.err.isEmpty(), qPrintable(tool));
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

// Creates a QCoreApplication, so the test program itself needs no display either.
QTEST_GUILESS_MAIN(TestUlmaroCheck)
#include "TestUlmaroCheck.moc"
