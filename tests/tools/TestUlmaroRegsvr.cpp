// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-regsvr as an administrator runs it: registers, removes, and says why it cannot.
#include "TestProcess.h"
#include "TestSupport.h"

#include <ulmaro/ClassRegistry.h>

#include <QFile>
#include <QTemporaryDir>

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
using Run = ulmaro::test::ProcessRun;

// The tool gets its registry paths from this process's environment, so a test steers it by setting
// the variables before the call.
Run regsvr(const QStringList& arguments)
{
    return ulmaro::test::runProcess(ulmaro::test::toolPath(u"ulmaro-regsvr"_s), arguments);
}

// What another user runs, copied where that user can read it: the build tree may lie in
// a folder only its owner can enter (a clone in root's home, any 0700 folder).
struct ReadableCopies
{
    // Takes the copies with it when it goes, so it must outlive every process that runs from them.
    QTemporaryDir dir;
    QString host, regsvr, component, deployment;

    ReadableCopies()
    {
        // A temporary folder is open to its owner alone; this lets others list and enter it, while
        // only the owner may write.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);
        host = copy(QStringLiteral(ULMARO_TEST_HOST), u"ulmaro-test-host"_s);
        regsvr = copy(ulmaro::test::toolPath(u"ulmaro-regsvr"_s), u"ulmaro-regsvr"_s);
        component = copy(QStringLiteral(ULMARO_COMPONENT), u"libCurrentUser.so"_s);
        // Its path is not kept, because nothing names it: the loader finds it through
        // LD_LIBRARY_PATH.
        copy(QStringLiteral(ULMARO_COM_LIBRARY), u"libUlmaroCom.so.1"_s); // by its soname
        deployment = copy(qEnvironmentVariable("ULMARO_DEPLOYMENT"), u"deployment.ini"_s);
    }
    QString copy(const QString& from, const QString& name) const
    {
        // The names must differ, since QFile::copy() does not overwrite.
        const QString to = dir.filePath(name);
        QFile::copy(from, to); // keeps the mode: programs stay executable, files readable
        QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOther | QFile::ReadGroup);
        return to;
    }
};

// Gives nothing both when the registry cannot be loaded and when the class is not in it, so a test
// sees only whether the class can be found.
std::optional<QString> registered()
{
    QString error;
    const auto keys = ulmaro::com::ClassRegistry::load(&error);
    return keys ? keys->value(u"Ulmaro_User.clsCurrentUser\\CLSID"_s) : std::nullopt;
}
} // namespace

// The registries are files named by the environment. The tests that write them delete them first,
// so an entry left by an earlier run cannot pass for this one's.
class TestUlmaroRegsvr : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registersAndRemovesTheComponent()
    {
        QFile::remove(ulmaro::com::ClassRegistry::path());
        const Run added = regsvr({QStringLiteral(ULMARO_COMPONENT)});
        QCOMPARE(added.exitCode, 0);
        QVERIFY(added.out.contains(u"DllRegisterServer"_s));
        QVERIFY(registered());
        const Run removed = regsvr({u"-u"_s, QStringLiteral(ULMARO_COMPONENT)});
        QCOMPARE(removed.exitCode, 0);
        QVERIFY(!registered());
    }

    // Machine-wide: written by root, read by every user beneath the user's own registry.
    void aMachineRegistrationServesEveryUser()
    {
        // Root is needed for more than the registration: handing the home folder over and changing
        // the user need it too.
        if (geteuid() != 0)
            QSKIP("registering for the machine needs root");
        const ReadableCopies copies;
        // Kept so that the guard below can put it back; the variable is shared by every test in
        // this process.
        const QByteArray machineBefore = qgetenv("ULMARO_MACHINE_CLASS_REGISTRY");
        qputenv("ULMARO_MACHINE_CLASS_REGISTRY",
                QFile::encodeName(copies.dir.filePath(u"machine-classes.reg"_s)));
        // Runs on every way out, a failed check included. The file goes first, because
        // machinePath() follows the variable that is restored after it. The guard is declared
        // after the copies, so their folder still exists when it runs.
        const auto restore = qScopeGuard([&] {
            QFile::remove(ulmaro::com::ClassRegistry::machinePath());
            qputenv("ULMARO_MACHINE_CLASS_REGISTRY", machineBefore);
        });
        const QString machine = ulmaro::com::ClassRegistry::machinePath();
        QFile::remove(machine);
        // With the user's own registry gone, whatever is found later can only have come from the
        // machine's.
        QFile::remove(ulmaro::com::ClassRegistry::path());
        const Run added = regsvr({u"--machine"_s, copies.component});
        QCOMPARE(added.exitCode, 0);
        QVERIFY(added.out.contains(machine));
        QVERIFY(!QFile::exists(ulmaro::com::ClassRegistry::path())); // the user's untouched

        // Another user, with no registry of their own, creates the class.
        QTemporaryDir home;
        // 65534 is by custom the user nobody. The folder was made by root for root alone, so
        // without this the other user could not enter their own home.
        QVERIFY(chown(QFile::encodeName(home.path()).constData(), 65534, 65534) == 0);
        // Everything that would lead to root's files is pointed elsewhere. The class registry
        // named here does not exist yet, which is what makes this a user without one.
        QProcessEnvironment nobody = QProcessEnvironment::systemEnvironment();
        nobody.insert(u"HOME"_s, home.path());
        nobody.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/.config"_s);
        nobody.insert(u"XDG_DATA_HOME"_s, home.path() + u"/.local/share"_s);
        nobody.insert(u"ULMARO_CLASS_REGISTRY"_s, home.path() + u"/classes.reg"_s);
        nobody.insert(u"ULMARO_DEPLOYMENT"_s, copies.deployment);
        nobody.insert(u"LD_LIBRARY_PATH"_s, copies.dir.path());
        // Clearing the groups matters as much as the user: the process would otherwise keep root's
        // supplementary ones. The "--" ends setpriv's own options, so a "--machine" in the command
        // reaches the tool.
        const auto asNobody = [&](const QStringList& command) {
            return ulmaro::test::runProcess(
                u"setpriv"_s,
                QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s} +
                    command,
                {}, nobody);
        };
        const auto host = asNobody({copies.host, u"core"_s});
        // Zero is S_OK: the class was created from the machine's entry alone.
        QVERIFY2(host.out.contains(u"created=0x00000000"_s), qPrintable(host.out + host.err));

        // The user's own entry wins over the machine's.
        {
            // The block closes the file, so the text is on disk before the next process reads it.
            QFile own(home.path() + u"/classes.reg"_s);
            QVERIFY(own.open(QIODevice::WriteOnly));
            // The entry names a library that does not exist. Its name in the host's output proves
            // that this entry was tried although the machine's would have worked.
            own.write("Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_CLASSES_ROOT\\CLSID\\{39137C86-4A71-4C95-A481-A48E58AFC4D5}\\"
                      "InprocServer32]\n@=\"/nonexistent/libUsersOwn.so\"\n");
        }
        QVERIFY(chown(QFile::encodeName(home.path() + u"/classes.reg"_s).constData(), 65534,
                      65534) == 0);
        const auto shadowed = asNobody({copies.host, u"core"_s});
        QVERIFY2(shadowed.out.contains(u"libUsersOwn.so"_s), qPrintable(shadowed.out));

        // Only root may write the machine's registry.
        const auto refused = asNobody({copies.regsvr, u"--machine"_s, copies.component});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"needs root"_s), qPrintable(refused.err));

        QCOMPARE(regsvr({u"--machine"_s, u"-u"_s, copies.component}).exitCode, 0);
    }

    void saysWhyItCannot_data()
    {
        // Exit code 2 means the command line was wrong, 1 that the work itself failed.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("no library") << QStringList() << 2 << u"usage"_s;
        QTest::newRow("a missing file")
            << QStringList{u"/nonexistent/lib.so"_s} << 1 << u"cannot load"_s;
        // This library does load, so the row reaches the step after the one where the missing file
        // stops.
        QTest::newRow("not a class server")
            << QStringList{QStringLiteral(ULMARO_COM_LIBRARY)} << 1 << u"not a class server"_s;
    }
    void saysWhyItCannot()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const Run run = regsvr(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestUlmaroRegsvr)
#include "TestUlmaroRegsvr.moc"
