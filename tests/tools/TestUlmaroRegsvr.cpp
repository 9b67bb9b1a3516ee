// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-regsvr as an administrator runs it: registers, removes, and says why it cannot.
#include "TestProcess.h"
#include "TestSupport.h"

#include <ulmaro/ClassRegistry.h>

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
using Run = ulmaro::test::ProcessRun;

Run regsvr(const QStringList& arguments)
{
    return ulmaro::test::runProcess(ulmaro::test::toolPath(u"ulmaro-regsvr"_s), arguments);
}

std::optional<QString> registered()
{
    QString error;
    const auto keys = ulmaro::com::ClassRegistry::load(&error);
    return keys ? keys->value(u"Ulmaro_User.clsCurrentUser\\CLSID"_s) : std::nullopt;
}
} // namespace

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

    void saysWhyItCannot_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("no library") << QStringList() << 2 << u"usage"_s;
        QTest::newRow("a missing file")
            << QStringList{u"/nonexistent/lib.so"_s} << 1 << u"cannot load"_s;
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
