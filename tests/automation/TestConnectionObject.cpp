// SPDX-License-Identifier: LGPL-2.1-or-later
// The shared connection as hosts use it: late-bound Open, State, Execute and the result
// set's EOF, Fields, Item and MoveNext, and the QSqlDatabase for C++ hosts.
#include "TestSupport.h"

#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUserSql.h>

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro::com;

class TestConnectionObject : public QObject
{
    Q_OBJECT

    ulmaro::test::PgCluster m_cluster = ulmaro::test::PgCluster::fromEnvironment();

private Q_SLOTS:
    void lateBoundConnectionAndResultSet()
    {
        const ComPtr<IDispatch> user = createObject(u"Ulmaro_User.clsCurrentUser"_s);
        const ComPtr<IDispatch> connection = getProperty(user.get(), u"SQLConnection"_s).dispatch();
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), 0);
        callMethod(connection.get(), u"Open"_s, {Variant(m_cluster.connectionString())});
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), 1);
        QCOMPARE(getProperty(connection.get(), u"ConnectionString"_s).text(),
                 m_cluster.connectionString());

        const ComPtr<IDispatch> rows =
            callMethod(connection.get(), u"Execute"_s,
                       {Variant(u"SELECT EmployeeID, LastName FROM Password.dbo.tbPasswordMain "
                                "WHERE EmployeeID IN ('E1001', 'E1003') ORDER BY EmployeeID"_s)})
                .dispatch();
        QStringList seen;
        while (!getProperty(rows.get(), u"EOF"_s).boolean()) {
            seen
                << callMethod(rows.get(), u"Fields"_s, {Variant(u"employeeid"_s)}).text().trimmed();
            callMethod(rows.get(), u"MoveNext"_s);
        }
        QCOMPARE(seen, (QStringList{u"E1001"_s, u"E1003"_s}));
        try {
            callMethod(rows.get(), u"Item"_s, {Variant(u"NoSuchColumn"_s)});
            QFAIL("read a column that is not there");
        } catch (const ComError& error) {
            QVERIFY(!error.description().isEmpty());
        }

        // A statement the server refuses raises its description; the connection stays.
        try {
            callMethod(connection.get(), u"Execute"_s, {Variant(u"SELECT * FROM nowhere"_s)});
            QFAIL("a refused statement gave rows");
        } catch (const ComError& error) {
            QVERIFY2(error.description().contains(u"nowhere"_s), qPrintable(error.description()));
        }

        // C++ hosts take the QSqlDatabase underneath.
        const auto sql = connection.query<IUlmaroSqlDatabase>(IID_IUlmaroSqlDatabase);
        QVERIFY(sql);
        QSqlDatabase database;
        QCOMPARE(sql->GetDatabase(&database), S_OK);
        QVERIFY(database.isOpen());
        QSqlQuery query(database);
        QVERIFY(query.exec(u"SELECT 41 + 1"_s) && query.next());
        QCOMPARE(query.value(0).toInt(), 42);

        callMethod(connection.get(), u"Close"_s);
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), 0);
    }
};

QTEST_GUILESS_MAIN(TestConnectionObject)
#include "TestConnectionObject.moc"
