// SPDX-License-Identifier: LGPL-2.1-or-later
// The shared connection as hosts use it: late-bound Open, State, Execute and the result
// set's EOF, Fields, Item and MoveNext, and the QSqlDatabase for C++ hosts.
#include "TestSupport.h"

#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>
#include <ulmaro/CurrentUserSql.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <QTest>
#include <functional>

#include <dlfcn.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace ulmaro::com;

namespace {
// What a late-bound call raised; empty when it raised nothing.
QString raised(const std::function<void()>& call)
{
    // An error with an empty description gives the same result as no error, so a test that needs
    // the code, or must tell the two apart, calls errorOf() itself.
    const auto error = ulmaro::test::errorOf<ComError>(call);
    return error ? error->description() : QString();
}
// Stops a process (a server's backend) for as long as it lives, and continues it at the
// latest after half a minute, so that a statement no time-out bounds still ends.
class StoppedProcess
{
public:
    // SIGSTOP cannot be caught or ignored, so the process is halted before the thread that will
    // wake it starts. The thread is started in the body, when the mutex, the condition and both
    // flags already exist.
    explicit StoppedProcess(qint64 pid) : m_pid(pid_t(pid))
    {
        kill(m_pid, SIGSTOP);
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // wait_for() gives up the mutex while it waits and returns the value of m_over at its
            // end. That is false only when the 30 seconds passed before the destructor ran, so
            // m_continuedLate becomes true in that case alone.
            m_continuedLate =
                !m_ended.wait_for(lock, std::chrono::seconds(30), [this] { return m_over; });
            // Both ways out of the wait lead here, so the process is continued whether the test
            // finished or the wait ran out.
            kill(m_pid, SIGCONT);
        });
    }
    // The flag is set under the mutex, so the thread cannot miss it between testing m_over and
    // going to sleep. Joining makes sure that SIGCONT has been sent before the destructor returns:
    // code after the object's scope finds the process running again.
    ~StoppedProcess()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_ended.notify_one();
        m_thread.join();
    }
    // True when it was continued by its own time-out rather than by the test.
    bool continuedLate()
    {
        const std::lock_guard lock(m_mutex);
        return m_continuedLate;
    }

private:
    pid_t m_pid;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_over = false;
    bool m_continuedLate = false;
    std::thread m_thread;
};
} // namespace

// openSharedConnection() lets its user object go on return, yet a clsCurrentUser created later
// works on the same connection. The tests count on that record being shared between user objects,
// which is also why cleanup() has to empty it: a connection left behind by one test would
// otherwise be met by the next.
class TestConnectionObject : public QObject
{
    Q_OBJECT

    ulmaro::test::PgCluster m_cluster = ulmaro::test::PgCluster::fromEnvironment();

    // The extra settings are appended as they stand, so they must bring their own leading
    // semicolon, as in ";UseDeclareFetch=1;Fetch=2". The returned pointer is one reference to the
    // connection; the record holds another until it is given nothing.
    ComPtr<IDispatch> openSharedConnection(const QString& extra = QString())
    {
        const ComPtr<IDispatch> user = createObject(u"Ulmaro_User.clsCurrentUser"_s);
        ComPtr<IDispatch> connection = getProperty(user.get(), u"SQLConnection"_s).dispatch();
        callMethod(connection.get(), u"Open"_s, {Variant(m_cluster.connectionString() + extra)});
        return connection;
    }

    ComPtr<IDispatch> execute(IDispatch* connection, const QString& statement)
    {
        return callMethod(connection, u"Execute"_s, {Variant(statement)}).dispatch();
    }

private Q_SLOTS:
    // Qt Test runs this after every test function and every data row, failed ones included. Some
    // tests also call it halfway, to drop the record's reference or to have the next connection
    // made under changed settings.
    void cleanup()
    {
        // Each test starts from a record that holds no connection.
        const ComPtr<IDispatch> user = createObject(u"Ulmaro_User.clsCurrentUser"_s);
        putProperty(user.get(), u"SQLConnection"_s, Variant::object(nullptr));
    }

    void aRowThatFailsToArriveIsAnErrorNotTheEnd()
    {
        // Two rows a fetch: the fourth row's division fails in the second fetch.
        const ComPtr<IDispatch> connection = openSharedConnection(u";UseDeclareFetch=1;Fetch=2"_s);
        // Integer division gives 12/3 = 4, 12/2 = 6 and 12/1 = 12 for x = 1 to 3; x = 4 divides by
        // zero. With two rows a fetch, the first fetch succeeds and the second one holds both the
        // good third row and the bad fourth.
        const ComPtr<IDispatch> rows =
            execute(connection.get(), u"SELECT 12 / (4 - x) AS v FROM generate_series(1, 6) x"_s);
        QStringList seen;
        const QString failure = raised([&] {
            while (!getProperty(rows.get(), u"EOF"_s).boolean()) {
                seen << callMethod(rows.get(), u"Fields"_s, {Variant(u"v"_s)}).text();
                callMethod(rows.get(), u"MoveNext"_s);
            }
        });
        QVERIFY2(failure.contains(u"division by zero"_s), qPrintable(failure));
        // The third row shares its fetch with the failing one and may be lost with it. Comparing
        // against as many expected values as were seen accepts 4, 6 as well as 4, 6, 12, while a
        // wrong value or a fourth row still fails.
        QCOMPARE(seen, (QStringList{u"4"_s, u"6"_s, u"12"_s}).mid(0, seen.size()));
        // The end is never claimed afterwards either.
        QCOMPARE(raised([&] { getProperty(rows.get(), u"EOF"_s); }), failure);
    }

    // A text that QtSql and the driver would cut at its NUL is refused whole, and an empty
    // statement says what is wrong with it; the connection stays as it was.
    void textsThatCannotRunAsTheyStandAreRefused_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("says");
        QTest::addColumn<qint32>("code");
        // The low half, 0x0BB9, is 3001 in decimal. The cast is needed because codes are compared
        // as signed 32-bit values, in which a failing HRESULT is negative.
        const qint32 badArgument = qint32(0x800A0BB9u); // ADO's 3001
        // The _s literal takes its length from the array, so the text goes on past the NUL.
        // "SELECT 1 AS a" has 13 characters, which makes the NUL character 14 when counted from
        // one.
        QTest::newRow("statement with a NUL")
            << u"Execute"_s << u"SELECT 1 AS a\0; SELECT 2"_s
            << u"The command text holds a NUL character (character 14)"_s << badArgument;
        QTest::newRow("empty statement")
            << u"Execute"_s << QString()
            << u"Command text was not set for the command object. (the command text is empty)"_s
            << qint32(0x80040E0Cu);
        const QString full = m_cluster.connectionString();
        // The NUL goes in just before ";UID=", so the cluster's connection string must contain
        // that key. indexOf() counts from zero and the message from one, hence user + 1 in the
        // expected text.
        const qsizetype user = full.indexOf(u";UID="_s);
        QTest::newRow("connection string with a NUL")
            << u"Open"_s << full.left(user) + QChar(u'\0') + full.mid(user)
            << u"The connection string holds a NUL character (character %1)"_s.arg(user + 1)
            << badArgument;
        QTest::newRow("a statement the server refuses")
            << u"Execute"_s << u"SELECT * FROM nowhere"_s << u"nowhere"_s
            << qint32(0x80004005u); // E_FAIL, whatever the sign of the driver's own code
    }
    void textsThatCannotRunAsTheyStandAreRefused()
    {
        QFETCH(QString, member);
        QFETCH(QString, text);
        QFETCH(QString, says);
        QFETCH(qint32, code);
        const ComPtr<IDispatch> connection = openSharedConnection();
        // Open is tried on a closed connection and Execute on an open one. The same number is
        // compared again at the end, so a refused call may neither open a closed connection nor
        // close an open one.
        const int state = member == u"Open" ? 0 : 1;
        if (state == 0)
            callMethod(connection.get(), u"Close"_s);
        const auto failure = ulmaro::test::errorOf<ComError>(
            [&] { callMethod(connection.get(), member, {Variant(text)}); });
        QVERIFY(failure);
        QVERIFY2(failure->description().contains(says), qPrintable(failure->description()));
        QCOMPARE(qint32(failure->code()), code);
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), state);
    }

    // Two copies of the library in one process (two plugins, each with its own) share
    // QtSql's table of connection names; each copy's connection stays its own.
    void twoCopiesOfTheLibraryKeepTheirConnectionsApart()
    {
        // The directory is removed at the end of the test while both libraries are still loaded.
        // That works because Linux keeps the contents of a deleted file for as long as it is
        // mapped.
        QTemporaryDir dir;
        ComPtr<IDispatch> users[2], connections[2];
        for (int i = 0; i < 2; ++i) {
            // dlopen() returns the library it already has when it is given the same file again, so
            // each round needs a file of its own to get separate static data. RTLD_LOCAL then
            // keeps one copy's symbols from being used to resolve the other's.
            const QString copy = dir.filePath(u"libCurrentUser-copy%1.so"_s.arg(i));
            QVERIFY(QFile::copy(QStringLiteral(ULMARO_COMPONENT), copy));
            // Never closed: the copy's record lives as long as the thread.
            void* library = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
            QVERIFY2(library, dlerror());
            // createObject() takes just a class name and cannot say which copy is meant, so the
            // class factory is fetched from each library's own entry point.
            const auto getClassObject =
                reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
            QVERIFY(getClassObject);
            ComPtr<IClassFactory> factory;
            QCOMPARE(getClassObject(CLSID_clsCurrentUser, IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.put())),
                     S_OK);
            QCOMPARE(factory->CreateInstance(nullptr, IID_IDispatch,
                                             reinterpret_cast<void**>(users[i].put())),
                     S_OK);
            connections[i] = getProperty(users[i].get(), u"SQLConnection"_s).dispatch();
        }
        const auto state = [&](int i) {
            return getProperty(connections[i].get(), u"State"_s).int32();
        };
        callMethod(connections[0].get(), u"Open"_s, {Variant(m_cluster.connectionString())});
        // QtSql replaces an existing connection when another is added under the same name. A clash
        // between the copies would therefore show in the states: after the first Open only copy 0
        // may be open, and closing copy 1 must leave copy 0 open.
        QCOMPARE(state(1), 0);
        QCOMPARE(raised([&] {
                     callMethod(connections[1].get(), u"Open"_s,
                                {Variant(m_cluster.connectionString())});
                 }),
                 QString());
        callMethod(connections[1].get(), u"Close"_s);
        QCOMPARE(state(0), 1);
        QCOMPARE(state(1), 0);
        // cleanup() reaches the record of the registered component, not those of the two copies,
        // so each copy's record is emptied through its own user object.
        for (const ComPtr<IDispatch>& user : users)
            putProperty(user.get(), u"SQLConnection"_s, Variant::object(nullptr));
    }

    // Rows already fetched, then the server goes: a field read raises the failure, never
    // an empty text as if it were the value.
    void aFieldThatFailsToBeReadRaises()
    {
        const ComPtr<IDispatch> connection = openSharedConnection();
        const ComPtr<IDispatch> rows =
            execute(connection.get(), u"SELECT x, 'v' || x AS y FROM generate_series(1, 3) x"_s);
        // A failing QVERIFY returns from the function at once, so resuming is left to a
        // destructor. Declared after the connection and the rows, this object is destroyed before
        // them, and they are released with the server running again.
        struct Resume
        {
            ~Resume() { ulmaro::test::PgCluster::resume(); }
        } resumeWhateverHappens;
        ulmaro::test::PgCluster::pause();
        // This statement has to fail first: it shows that the connection is really lost before a
        // field of the earlier rows is read.
        QVERIFY(!raised([&] { execute(connection.get(), u"SELECT 1"_s); }).isEmpty());
        const QString failure =
            raised([&] { callMethod(rows.get(), u"Fields"_s, {Variant(u"y"_s)}); });
        QVERIFY2(!failure.isEmpty(), "an unread field came back as if read");
        // Another column gives the same text, so the failure belongs to the result set as a whole
        // and not to the one field that met it.
        QCOMPARE(raised([&] { callMethod(rows.get(), u"Fields"_s, {Variant(u"x"_s)}); }), failure);
    }

    void rowsOfAReopenedConnectionAreClosed()
    {
        const ComPtr<IDispatch> connection = openSharedConnection();
        // The rows come from the first session. Although the same connection object is open again
        // when EOF is asked, they must report themselves closed and not claim an end or carry on
        // in the new session.
        const ComPtr<IDispatch> rows = execute(connection.get(), u"SELECT 1 AS one"_s);
        callMethod(connection.get(), u"Close"_s);
        callMethod(connection.get(), u"Open"_s, {Variant(m_cluster.connectionString())});
        QCOMPARE(raised([&] { getProperty(rows.get(), u"EOF"_s); }),
                 u"Operation is not allowed when the object is closed."_s);
    }

    void aLockedProcedureEndsAtTheCommandTimeout()
    {
        // Without a setting of its own the time-out is 30 seconds, which is ADO's default too. The
        // record still holds this connection afterwards, so cleanup() must run below before one
        // with the overridden values can be expected.
        QCOMPARE(getProperty(openSharedConnection().get(), u"CommandTimeout"_s).int32(), 30);
        ulmaro::test::DeploymentOverride deployment(
            ulmaro::test::testDeployment() + "\n[Database]\nCommandTimeout=2\nLoginTimeout=7\n");
        cleanup();
        const ComPtr<IDispatch> connection = openSharedConnection();
        QCOMPARE(getProperty(connection.get(), u"CommandTimeout"_s).int32(), 2);
        QCOMPARE(getProperty(connection.get(), u"ConnectionTimeout"_s).int32(), 7);
        QVERIFY(!raised([&] {
                     putProperty(connection.get(), u"ConnectionTimeout"_s, Variant::int32(3));
                 }).isEmpty()); // not while it is open, as ADO

        // Another session holds the call log, which the log-on procedure writes to.
        ulmaro::test::PasswordDb holder;
        // A table lock lasts until its transaction ends, and PostgreSQL refuses LOCK TABLE outside
        // one. ACCESS EXCLUSIVE conflicts with every other lock mode, so the procedure's write
        // waits until the 2-second command time-out ends it.
        holder.exec(u"BEGIN"_s);
        holder.exec(u"LOCK TABLE dbo.tbCallLog IN ACCESS EXCLUSIVE MODE"_s);
        const ComPtr<IDispatch> user = createObject(u"Ulmaro_User.clsCurrentUser"_s);
        const QString result = callMethod(user.get(), u"Can_LogIn"_s).text();
        // The lock is released before the result is checked, because a failing check would leave
        // the function at once.
        holder.exec(u"ROLLBACK"_s);
        QVERIFY2(result.startsWith(u"Procedure [Can_Access] Error No. "_s) &&
                     result.contains(u"timeout"_s, Qt::CaseInsensitive),
                 qPrintable(result));
    }

    // The server stops answering in mid-statement (its backend stopped): the statement
    // ends soon after the command time-out, the connection is closed, and the message
    // says the server did not answer in time.
    void aStoppedServerEndsTheStatementAtItsTimeOut_data()
    {
        QTest::addColumn<QString>("member");
        QTest::newRow("Execute") << u"Execute"_s;
        QTest::newRow("Can_LogIn") << u"Can_LogIn"_s;
    }
    void aStoppedServerEndsTheStatementAtItsTimeOut()
    {
        QFETCH(QString, member);
        ulmaro::test::DeploymentOverride deployment(ulmaro::test::testDeployment() +
                                                    "\n[Database]\nCommandTimeout=1\n");
        cleanup();
        const ComPtr<IDispatch> connection = openSharedConnection();
        const ComPtr<IDispatch> user = createObject(u"Ulmaro_User.clsCurrentUser"_s);
        // The process number is asked for over the shared connection itself, so it is the backend
        // serving that connection. The test must run on the server's machine, as a user who may
        // signal its processes.
        const qint64 backend =
            callMethod(execute(connection.get(), u"SELECT pg_backend_pid() AS pid"_s).get(),
                       u"Fields"_s, {Variant(u"pid"_s)})
                .text()
                .toLongLong();
        // toLongLong() gives 0 for a text that is no number, and kill() with 0 would stop the
        // test's own process group, so the number is checked before it is used.
        QVERIFY(backend > 0);
        QString failure;
        QElapsedTimer clock;
        {
            // The block ends the stop: the backend goes on before the checks below it, and also
            // when the check inside fails and returns early.
            StoppedProcess stopped(backend);
            clock.start();
            if (member == u"Execute")
                failure = raised([&] { execute(connection.get(), u"SELECT 1"_s); });
            else
                failure = callMethod(user.get(), u"Can_LogIn"_s).text();
            qInfo("command time-out 1 s: %s returned after %lld ms", qPrintable(member),
                  clock.elapsed());
            // A statement without a working time-out would return as well, once the 30-second
            // SIGCONT let the server answer. This flag tells such a late return from one caused by
            // the 1-second time-out.
            QVERIFY2(!stopped.continuedLate(), "the statement waited until the server went on");
        }
        QVERIFY2(failure.contains(u"The server did not answer in time."_s), qPrintable(failure));
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), 0);
    }

    void aResultSetKeepsItsConnection()
    {
        ComPtr<IDispatch> rows;
        {
            const ComPtr<IDispatch> connection = openSharedConnection();
            rows = execute(connection.get(), u"SELECT x FROM generate_series(1, 3) x"_s);
        }
        // Neither the host nor the record holds the connection now; the rows still do.
        cleanup();
        QStringList seen;
        while (!getProperty(rows.get(), u"EOF"_s).boolean()) {
            seen << callMethod(rows.get(), u"Fields"_s, {Variant(u"x"_s)}).text();
            callMethod(rows.get(), u"MoveNext"_s);
        }
        QCOMPARE(seen, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    }

    void puttingNothingLetsTheConnectionGo()
    {
        ulmaro::test::PasswordDb sideDoor;
        // The count leaves out the side door's own session. Other sessions on the database may
        // exist, so the checks compare with the number found at the start and not with zero.
        const auto sessions = [&] {
            return sideDoor
                .scalar(u"SELECT count(*) FROM pg_stat_activity WHERE datname = 'password' "
                        "AND pid <> pg_backend_pid()"_s)
                .toInt();
        };
        const int before = sessions();
        {
            // The host's reference ends with this block, but the record keeps its own, so the
            // session lasts until nothing is put into SQLConnection.
            const ComPtr<IDispatch> connection = openSharedConnection();
            QCOMPARE(sessions(), before + 1);
        }
        const ComPtr<IDispatch> user = createObject(u"Ulmaro_User.clsCurrentUser"_s);
        putProperty(user.get(), u"SQLConnection"_s, Variant::object(nullptr));
        // The server drops a session from pg_stat_activity a little after the client has
        // disconnected, so the count is polled and not read once.
        QTRY_COMPARE(sessions(), before);
        const ComPtr<IDispatch> next = openSharedConnection();
        QTRY_COMPARE(sessions(), before + 1);
    }

    void lateBoundConnectionAndResultSet()
    {
        const ComPtr<IDispatch> user = createObject(u"Ulmaro_User.clsCurrentUser"_s);
        const ComPtr<IDispatch> connection = getProperty(user.get(), u"SQLConnection"_s).dispatch();
        // SQLConnection hands out a connection object before anything was opened; it reports state
        // 0 until Open succeeds.
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), 0);
        callMethod(connection.get(), u"Open"_s, {Variant(m_cluster.connectionString())});
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), 1);
        QCOMPARE(getProperty(connection.get(), u"ConnectionString"_s).text(),
                 m_cluster.connectionString());

        // PostgreSQL takes a database name in front of schema and table only when it is the
        // connected database. Unquoted, Password is folded to "password", the name that the
        // session count above looks for.
        const ComPtr<IDispatch> rows =
            callMethod(connection.get(), u"Execute"_s,
                       {Variant(u"SELECT EmployeeID, LastName FROM Password.dbo.tbPasswordMain "
                                "WHERE EmployeeID IN ('E1001', 'E1003') ORDER BY EmployeeID"_s)})
                .dispatch();
        QStringList seen;
        while (!getProperty(rows.get(), u"EOF"_s).boolean()) {
            // Unquoted column names are folded to lower case by the server, hence "employeeid".
            // Trimming keeps the comparison independent of the padding that a fixed-width column
            // would add.
            seen
                << callMethod(rows.get(), u"Fields"_s, {Variant(u"employeeid"_s)}).text().trimmed();
            callMethod(rows.get(), u"MoveNext"_s);
        }
        QCOMPARE(seen, (QStringList{u"E1001"_s, u"E1003"_s}));
        QVERIFY(!raised([&] {
                     callMethod(rows.get(), u"Item"_s, {Variant(u"NoSuchColumn"_s)});
                 }).isEmpty());

        // A statement the server refuses raises its description; the connection stays.
        const QString refused = raised([&] {
            callMethod(connection.get(), u"Execute"_s, {Variant(u"SELECT * FROM nowhere"_s)});
        });
        QVERIFY2(refused.contains(u"nowhere"_s), qPrintable(refused));

        // C++ hosts take the QSqlDatabase underneath.
        const auto sql = connection.query<IUlmaroSqlDatabase>(IID_IUlmaroSqlDatabase);
        QVERIFY(sql);
        // A QSqlDatabase is a handle: the copy filled in here refers to the component's own
        // connection and opens no second one. The query is given it explicitly, since a QSqlQuery
        // without a database uses QtSql's default connection.
        QSqlDatabase database;
        QCOMPARE(sql->GetDatabase(&database), S_OK);
        QVERIFY(database.isOpen());
        QSqlQuery query(database);
        QVERIFY(query.exec(u"SELECT 41 + 1"_s) && query.next());
        QCOMPARE(query.value(0).toInt(), 42);

        // The host's QSqlDatabase and query still exist at this point, and Close must bring the
        // state to 0 all the same.
        callMethod(connection.get(), u"Close"_s);
        QCOMPARE(getProperty(connection.get(), u"State"_s).int32(), 0);
    }
};

// This main makes a QCoreApplication and no QApplication, so the tests need no display and call
// the component as a console host does.
QTEST_GUILESS_MAIN(TestConnectionObject)
#include "TestConnectionObject.moc"
