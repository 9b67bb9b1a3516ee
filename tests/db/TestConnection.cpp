// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"
#include "db/Connection.h"
#include "db/DatabaseErrors.h"
#include "db/Recordset.h"

#include "ClusterState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using ulmaro::test::PgCluster;

namespace {
// The objects this test calls, made by the test itself in a schema of its own.
const char* const setupStatements[] = {
    "DROP SCHEMA IF EXISTS conntest CASCADE",
    "CREATE SCHEMA conntest",
    "CREATE TABLE conntest.calls (args text)",
    "CREATE FUNCTION conntest.rows_for(code varchar, dept varchar) "
    "RETURNS TABLE(\"EmployeeCode\" text, \"Right_Code1\" text, \"Right_Code2\" text) AS $$ "
    "BEGIN INSERT INTO conntest.calls VALUES (coalesce(code, '<NULL>') || '|' || "
    "coalesce(dept, '<NULL>')); "
    "RETURN QUERY SELECT code::text, NULL::text, 'B'::text WHERE code <> 'nobody'; END $$ "
    "LANGUAGE plpgsql",
    "CREATE FUNCTION conntest.check_it(id varchar, pw varchar, OUT \"intOkey\" smallint) AS $$ "
    "BEGIN \"intOkey\" := CASE WHEN pw = 'right' THEN 1 ELSE 0 END; END $$ LANGUAGE plpgsql",
    "DROP ROLE IF EXISTS conntest_semicolon",
};

// The kind of error the action threw; System stands for "nothing failed".
Error::Kind failureKind(const std::function<void()>& action, qint32* number = nullptr,
                        QString* description = nullptr, QString* sqlState = nullptr)
{
    // The out-parameters are written only after an error was caught. When the action succeeds they
    // keep the caller's starting values, such as number 0 or an empty description.
    const auto error = ulmaro::test::errorOf(action);
    // A comparison with Database therefore fails both when nothing was thrown and when another
    // kind was. A test that expects System itself could not tell that error from success.
    if (!error)
        return Error::Kind::System;
    if (number)
        *number = error->number();
    if (description)
        *description = error->description();
    if (sqlState)
        *sqlState = error->sqlState();
    return error->kind();
}
// A server that takes the connection on 127.0.0.1 and never says a word. It gives up
// after half a minute, closing what it took and refusing more, so that a login no
// time-out bounds still ends and the test can say so.
class SilentListener
{
public:
    // The socket and its port are set up before the thread starts, because the thread reads
    // m_socket from its first round on.
    SilentListener()
    {
        m_socket = test::listenOnLoopback(64, m_port);
        m_thread = std::thread([this] {
            QList<int> taken;
            QElapsedTimer clock;
            clock.start();
            // poll waits at most 50 ms, so the thread notices m_stop soon after the destructor
            // sets it, and accept is called only once poll has reported something on the socket.
            while (!m_stop && clock.elapsed() < 30000) {
                pollfd listening{m_socket, POLLIN, 0};
                if (poll(&listening, 1, 50) > 0)
                    taken.append(accept(m_socket, nullptr, nullptr));
            }
            // Set before any socket is closed: a login released by the closing below finds the
            // flag already true. With a time-out of 2 s the loop is still running when the login
            // returns, so the flag is false; a login without a bound is released at 30 s and reads
            // true.
            m_gaveUp = !m_stop;
            shutdown(m_socket, SHUT_RDWR); // no more connections taken in: they are refused
            // The accepted sockets stay open until here. Closing one earlier would end the login
            // by a dropped connection instead of by silence.
            for (int client : taken)
                close(client);
        });
    }
    ~SilentListener()
    {
        // The order matters: the thread polls m_socket until it has ended, so the socket is closed
        // only after the join, and destroying a std::thread that was not joined would terminate
        // the program.
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    QString port() const { return QString::number(m_port); }
    bool gaveUp() const { return m_gaveUp; }

private:
    int m_socket = -1;
    int m_port = 0;
    // Set by the destructor and read by the thread; m_gaveUp goes the other way. Both are atomic
    // because two threads touch them without a lock.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gaveUp{false};
    std::thread m_thread;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. The tests of procedures and queries share m_connection and the conntest
// schema, while those that open, close or fail to open a session use a Connection of their own, so
// that the shared one stays usable for the tests after them.
class TestConnection : public QObject
{
    Q_OBJECT

    PgCluster m_cluster;
    // Held by shared_ptr because that is how Recordset::Open is handed its connection. It is
    // opened once, in initTestCase.
    std::shared_ptr<Connection> m_connection;

    // Returns what rows_for has logged since the last call and empties the log. Each run of
    // rows_for adds one row of the form code|dept, with <NULL> in place of a NULL argument. A test
    // that runs it must call this before it ends, or its row turns up in a later test's
    // comparison.
    QStringList calls()
    {
        QSqlQuery query(u"SELECT args FROM conntest.calls"_s, m_connection->database());
        QStringList rows;
        while (query.next())
            rows << query.value(0).toString();
        // A QSqlQuery built from a text and a database runs the text at once, so an unnamed object
        // is enough.
        QSqlQuery(u"DELETE FROM conntest.calls"_s, m_connection->database());
        return rows;
    }

private Q_SLOTS:
    // The first statement drops the schema that an interrupted run may have left, so the CREATE
    // statements start from nothing. If a statement fails, its text becomes the failure message
    // and Qt Test runs none of the test functions.
    void initTestCase()
    {
        m_cluster = PgCluster::fromEnvironment();
        m_connection = std::make_shared<Connection>();
        m_connection->Open(m_cluster.connectionString());
        for (const char* statement : setupStatements) {
            QSqlQuery query(m_connection->database());
            QVERIFY2(query.exec(QString::fromUtf8(statement)), statement);
        }
    }

    void openStateCloseReopen()
    {
        Connection connection;
        QCOMPARE(connection.State(), int(Connection::adStateClosed));
        connection.Open(m_cluster.connectionString());
        QCOMPARE(connection.State(), int(Connection::adStateOpen));
        // The text comes back just as it was passed to Open, not in the form handed to the driver.
        QCOMPARE(connection.ConnectionString(), m_cluster.connectionString());
        // Open on an open connection must throw instead of replacing the session. Whoever wants to
        // open again has to call Close first, as the lines below do.
        QCOMPARE(failureKind([&] { connection.Open(m_cluster.connectionString()); }),
                 Error::Kind::Database);
        connection.Close();
        QCOMPARE(connection.State(), int(Connection::adStateClosed));
        connection.Close(); // closing twice is harmless
        connection.Open(m_cluster.connectionString());
        QCOMPARE(connection.State(), int(Connection::adStateOpen));
    }

    void wrongPasswordGivesNumberAndDescription()
    {
        Connection connection;
        qint32 number = 0;
        QString description;
        QCOMPARE(failureKind([&] { connection.Open(m_cluster.connectionString(u"wrong"_s)); },
                             &number, &description),
                 Error::Kind::Database);
        QVERIFY(number != 0);
        QVERIFY2(description.contains(u"password authentication failed"_s),
                 qPrintable(description));
        // The description must be the bare message, without the name of Qt's driver in front and
        // without a line feed at the end.
        QVERIFY2(!description.startsWith(u"QODBC"_s) && !description.endsWith(u'\n'),
                 qPrintable(description));
        QCOMPARE(connection.State(), int(Connection::adStateClosed));
    }

    // The login password holds ';' and '}'; it must arrive whole and add no keyword.
    void passwordWithSemicolonAndBraceConnectsAsItself()
    {
        // Split at its semicolons, this value would read as the password "a" followed by a
        // Database and a UID field, and its brace could end a braced ODBC value too early. It
        // holds no apostrophe of its own, so it can stand between the quotes of the CREATE ROLE
        // statement.
        const QString password = u"a;Database=postgres;UID=%1}x"_s.arg(m_cluster.login);
        QSqlQuery create(m_connection->database());
        QVERIFY(create.exec(u"CREATE ROLE conntest_semicolon LOGIN PASSWORD '%1'"_s.arg(password)));

        Connection connection;
        // The double quotes keep the semicolons inside the Password field. The two-argument arg()
        // fills both places in one pass, so the inserted password is not searched for place
        // markers.
        const QString text =
            u"Driver={PostgreSQL Unicode};Server=127.0.0.1,%1;UID=conntest_semicolon;"
            "Database=password;Password=\"%2\""_s.arg(m_cluster.port, password);
        connection.Open(text);
        // The server itself says who is logged in and where. Had the fields inside the password
        // taken effect, the answer would be the cluster's login or the database postgres.
        QSqlQuery who(u"SELECT current_user, current_database()"_s, connection.database());
        QVERIFY(who.next());
        QCOMPARE(who.value(0).toString(), u"conntest_semicolon"_s);
        QCOMPARE(who.value(1).toString(), u"password"_s);
    }

    void procedureWithRows()
    {
        Recordset recordset;
        // QString() is Qt's null string, the case in which a binding could turn into an SQL NULL.
        // The log would then end in "|<NULL>" instead of "|".
        const Command command{
            u"{call conntest.rows_for(?, ?)}"_s,
            {Parameter::text(u"it's'; drop table x --"_s), Parameter::text(QString())}};
        recordset.Open(command, m_connection);
        QVERIFY(!recordset.atEnd());
        QCOMPARE(recordset.fieldText(u"EmployeeCode"_s), u"it's'; drop table x --"_s);
        // Column names are matched without regard to case.
        QCOMPARE(recordset.fieldText(u"employeecode"_s), u"it's'; drop table x --"_s);
        QCOMPARE(recordset.fieldText(u"Right_Code1"_s), QString()); // NULL
        QCOMPARE(recordset.fieldText(u"Right_Code2"_s), u"B"_s);
        // A name that is not in the result throws, while a NULL column reads as empty text, so a
        // misspelt column cannot pass for an empty one.
        QCOMPARE(failureKind([&] { recordset.fieldText(u"NoSuchColumn"_s); }),
                 Error::Kind::Database);
        recordset.MoveNext();
        QVERIFY(recordset.atEnd());
        recordset.Close();
        QCOMPARE(recordset.State(), int(Recordset::adStateClosed));
        // The apostrophes arrived as a value, and the empty text as '' rather than NULL.
        QCOMPARE(calls(), QStringList{u"it's'; drop table x --|"_s});
    }

    // The code 'nobody' makes the WHERE clause of rows_for false, so the procedure gives a result
    // with columns but no rows. Reading a field then has to throw, since there is no current row.
    void emptyResultStandsAtStartAndEnd()
    {
        Recordset recordset;
        recordset.Open({u"{call conntest.rows_for(?, ?)}"_s,
                        {Parameter::text(u"nobody"_s), Parameter::text(u"D"_s)}},
                       m_connection);
        QVERIFY(recordset.atStart() && recordset.atEnd());
        QCOMPARE(failureKind([&] { recordset.fieldText(u"EmployeeCode"_s); }),
                 Error::Kind::Database);
        // rows_for logs its arguments even when it returns nothing, so the entry is cleared here
        // for the next test.
        calls();
    }

    void procedureWithOutputParameter_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("okey");
        QTest::newRow("right") << u"right"_s << 1;
        QTest::newRow("wrong") << u"wrong"_s << 0;
    }
    void procedureWithOutputParameter()
    {
        QFETCH(QString, password);
        QFETCH(int, okey);
        // The command is not const because execute writes the output value back into its parameter
        // list, where the test reads it at index 2. check_it gives 1 for the password 'right' and
        // 0 for any other.
        Command command{u"{call conntest.check_it(?, ?, ?)}"_s,
                        {Parameter::varChar(u"@UserID"_s, 10, u"E1"_s),
                         Parameter::varChar(u"@Password"_s, 32, password),
                         Parameter::smallIntOutput(u"@intOkey"_s)}};
        m_connection->execute(command);
        QCOMPARE(command.parameters.at(2).value.toInt(), okey);
    }

    // The value has 11 characters and the parameter takes 10. Cut to ABCDEFGHIJ it could match
    // another person's row, so execute must throw and name the parameter, and the empty log shows
    // that the procedure never ran.
    void valueLongerThanItsParameterIsRefusedNotCut()
    {
        Command command{
            u"{call conntest.rows_for(?, ?)}"_s,
            {Parameter::varChar(u"@UserID"_s, 10, u"ABCDEFGHIJK"_s), Parameter::text(QString())}};
        QString description;
        QCOMPARE(failureKind([&] { m_connection->execute(command); }, nullptr, &description),
                 Error::Kind::Database);
        QVERIFY2(description.contains(u"@UserID"_s), qPrintable(description));
        QCOMPARE(calls(), QStringList());
    }

    void closedConnectionRefusesWork()
    {
        // This connection was never opened. Both ways of running a command, execute and
        // Recordset::Open, have to refuse it with an error of their own.
        auto closed = std::make_shared<Connection>();
        Command command{u"SELECT 1"_s, {}};
        qint32 number = 0;
        QCOMPARE(failureKind([&] { closed->execute(command); }, &number), Error::Kind::Database);
        QCOMPARE(number, databaseError(AdoError::ObjectClosed).number());
        Recordset recordset;
        QCOMPARE(failureKind([&] { recordset.Open(command, closed); }), Error::Kind::Database);
    }

    void missingProcedureIsADatabaseError()
    {
        Recordset recordset;
        QString description, sqlState;
        QCOMPARE(failureKind(
                     [&] {
                         recordset.Open(
                             {u"{call conntest.no_such(?)}"_s, {Parameter::text(u"x"_s)}},
                             m_connection);
                     },
                     nullptr, &description, &sqlState),
                 Error::Kind::Database);
        QVERIFY2(description.contains(u"does not exist"_s), qPrintable(description));
        QCOMPARE(sqlState, u"42883"_s); // the driver's own SQLSTATE: no such function
        // A failed Open leaves the recordset closed, not half open.
        QCOMPARE(recordset.State(), int(Recordset::adStateClosed));
    }

    // Each fact of a failure on its own: the HRESULT a client is given, the driver's
    // native code, the SQLSTATE; the number the messages show is as it was.
    void anErrorKeepsItsFactsApart()
    {
        const auto driver = test::errorOf([&] {
            Recordset recordset;
            recordset.Open({u"SELECT * FROM conntest.nowhere"_s, {}}, m_connection);
        });
        QVERIFY(driver);
        QCOMPARE(driver->hresult(), qint32(0x80004005u)); // E_FAIL: ADO's for a provider's
        QVERIFY(driver->nativeCode() != 0);
        // For an error from the driver, number() is the native code; for one raised without the
        // driver, as in the second half of this test, it is the HRESULT.
        QCOMPARE(driver->number(), driver->nativeCode());
        QCOMPARE(driver->sqlState(), u"42P01"_s); // no such table

        // An unopened Connection fails before any driver is involved, so the native code is 0 and
        // the SQLSTATE empty. The low half of the HRESULT, 0x0E78, is 3704 in decimal.
        const auto ado = test::errorOf([] {
            Command command{u"SELECT 1"_s, {}};
            Connection().execute(command);
        });
        QVERIFY(ado);
        QCOMPARE(ado->hresult(), qint32(0x800A0E78u)); // 3704, closed
        QCOMPARE(ado->number(), ado->hresult());
        QCOMPARE(ado->nativeCode(), 0);
        QCOMPARE(ado->sqlState(), QString());
    }

    void theSessionIsEncryptedAsTheDeploymentSays_data()
    {
        QTest::addColumn<QByteArray>("encrypt");
        QTest::addColumn<QString>("ssl");
        QTest::newRow("no") << QByteArray("no") << u"0"_s;
        QTest::newRow("yes") << QByteArray("yes") << u"1"_s;
    }
    void theSessionIsEncryptedAsTheDeploymentSays()
    {
        QFETCH(QByteArray, encrypt);
        QFETCH(QString, ssl);
        // The override has to be in place before Open, because whether a session is encrypted is
        // settled when it starts.
        const test::DeploymentOverride deployment(test::testDeployment() +
                                                  "\n[Database]\nEncrypt=" + encrypt + "\n");
        Connection connection;
        connection.Open(m_cluster.connectionString());
        // pg_stat_ssl has one row for each server process, and the backend's own pid picks out
        // this session. The cast gives 0 or 1, however the driver would write a boolean.
        QSqlQuery query(u"SELECT ssl::int FROM pg_stat_ssl WHERE pid = pg_backend_pid()"_s,
                        connection.database());
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), ssl);
    }

    void strictRefusesACertificateForAnotherName()
    {
        // The test CA is trusted; its server certificate names localhost, not 127.0.0.1.
        const QString trusted = QDir::homePath() + u"/.postgresql/root.crt"_s;
        QVERIFY(QDir().mkpath(QFileInfo(trusted).absolutePath()));
        // QFile::copy does not overwrite, so a file already there would make the copy fail.
        QFile::remove(trusted);
        QVERIFY(QFile::copy(test::clusterState().value("CA"), trusted));
        const test::DeploymentOverride deployment(test::testDeployment() +
                                                  "\n[Database]\nEncrypt=strict\n");
        Connection connection;
        QString description;
        QCOMPARE(failureKind([&] { connection.Open(m_cluster.connectionString()); }, nullptr,
                             &description),
                 Error::Kind::Database);
        QVERIFY2(description.contains(u"127.0.0.1"_s) || description.contains(u"certificate"_s),
                 qPrintable(description));
        QCOMPARE(connection.State(), int(Connection::adStateClosed));
        QFile::remove(trusted);
    }

    // A server that accepts and never answers: the login ends at its time-out, with a
    // message that says so, for FreeTDS (which heeds only its own time-out) as for psqlODBC.
    void aSilentServerEndsTheLogInAtItsTimeOut_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::newRow("FreeTDS") << u"Provider=SQLOLEDB"_s;
        QTest::newRow("psqlODBC") << u"Driver={PostgreSQL Unicode}"_s;
    }
    void aSilentServerEndsTheLogInAtItsTimeOut()
    {
        QFETCH(QString, driver);
        const test::DeploymentOverride deployment(test::testDeployment() +
                                                  "\n[Database]\nLoginTimeout=2\n");
        // Made before the clock starts, so that only the login is timed. The login and password
        // sent to it are arbitrary, as nobody ever checks them.
        SilentListener listener;
        Connection connection;
        QString description;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureKind(
                     [&] {
                         // arg() applies to the literal alone, before the driver text is put in
                         // front of it.
                         connection.Open(driver + u";Server=127.0.0.1,%1;UID=sa;Database=x;"
                                                  "Password=y"_s.arg(listener.port()));
                     },
                     nullptr, &description),
                 Error::Kind::Database);
        qInfo("log-in time-out 2 s: returned after %lld ms", clock.elapsed());
        // An error alone would not prove the time-out, since the login also fails when the
        // listener closes its sockets after 30 s.
        QVERIFY2(!listener.gaveUp(), "the log-in waited until the server gave up");
        QVERIFY2(description.contains(u"did not answer in time"_s), qPrintable(description));
        QCOMPARE(connection.State(), int(Connection::adStateClosed));
    }

    void cleanupTestCase()
    {
        // CASCADE takes the table and functions along with the schema. A role belongs to no
        // schema, so it is dropped on its own.
        QSqlQuery(u"DROP SCHEMA conntest CASCADE"_s, m_connection->database());
        QSqlQuery(u"DROP ROLE IF EXISTS conntest_semicolon"_s, m_connection->database());
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "TestConnection.moc"
