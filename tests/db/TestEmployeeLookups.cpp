// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"
#include "cipher/DeploymentCipher.h"
#include "db/EmployeeLookups.h"
#include "db/SharedObjects.h"
#include "platform/Error.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

// Runs the employee lookup and password functions against a real database. They work through the
// connection held by m_state, while m_db has its own connection, with which the tests add rows,
// read stored values and collect the procedure calls that were made. That record is emptied before
// each test, so a count of calls covers the current test alone. Tests that change shared rows or
// stop the server put things back before their checks.
class TestEmployeeLookups : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    // Held by pointer so that it can be replaced after its connection has broken.
    std::unique_ptr<PasswordDb> m_db;
    CurrentUserState m_state;

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<PasswordDb>();
        // The functions under test find this connection through the same state object, so it has
        // to be open before the first of them is called.
        sharedConnection(m_state)->Open(m_cluster.connectionString());
    }
    // Qt Test runs this before each row of a data-driven test too.
    void init() { m_db->takeCalls(); }

    void employeeExists_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("exists");
        QTest::newRow("known") << u"E1001"_s << true;
        QTest::newRow("unknown") << u"E9999"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("apostrophe") << u"O'N6"_s << true;
        QTest::newRow("injection is a value") << u"x' OR '1'='1"_s << false;
        // An ID of 11 characters is simply not found here, while ChangePassword throws
        // InvalidArgument for the same ID.
        QTest::newRow("longer than 10") << u"E1001E1001E"_s << false;
    }
    void employeeExists()
    {
        QFETCH(QString, id);
        QFETCH(bool, exists);
        QCOMPARE(EmployeeExists(id, m_state), exists);
    }

    void employeeExistsForSeveralRows()
    {
        m_db->exec(
            u"INSERT INTO dbo.tbPasswordMain (EmployeeID) VALUES ('TWICE'), ('TWICE'), ('')"_s);
        // The answers are kept and the rows deleted before anything is checked, because a failing
        // QVERIFY leaves the function at once and the extra rows would disturb later tests.
        const bool twice = EmployeeExists(u"TWICE"_s, m_state);
        const bool empty = EmployeeExists(QString(), m_state);
        m_db->exec(u"DELETE FROM dbo.tbPasswordMain WHERE EmployeeID IN ('TWICE', '')"_s);
        QVERIFY(twice);
        QVERIFY(empty); // a row with an empty ID matches the empty ID
    }

    void fullName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("all parts") << u"E1001"_s << u"Santos ,Maria Luz"_s;
        // The blank before the middle name stays when there is none, so the trailing space is part
        // of the expected result.
        QTest::newRow("no middle name") << u"E1002"_s << u"Reyes ,Jose "_s;
        QTest::newRow("no row") << u"E9999"_s << QString();
    }
    void fullName()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(GetEmployeeFullName(id, m_state), name);
    }

    void checkPassword_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        // The column after this one tells a "no" from the procedure apart from a "no" given
        // without calling it. A password of 15 characters is still sent, one of 16 is not.
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("called");
        QTest::newRow("right") << u"E1001"_s << u"nurse1"_s << true << true;
        QTest::newRow("wrong case") << u"E1001"_s << u"NURSE1"_s << false << true;
        QTest::newRow("unknown employee, @intOkey NULL") << u"E9999"_s << u"x"_s << false << true;
        // The stored value is plain text, so the enciphered password does not match it. Exactly
        // one call shows that no second try is made with the text as typed.
        QTest::newRow("stored as typed is not retried")
            << u"E1003"_s << u"plainpw"_s << false << true;
        QTest::newRow("apostrophe and space") << u"E1002"_s << u"Doc'tor 2"_s << true << true;
        QTest::newRow("15 characters") << u"E1001"_s << u"123456789012345"_s << false << true;
        QTest::newRow("16 characters, never cut")
            << u"E1001"_s << u"1234567890123456"_s << false << false;
        QTest::newRow("11-character ID, never cut")
            << u"E1001E1001E"_s << u"nurse1"_s << false << false;
    }
    void checkPassword()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(bool, right);
        QFETCH(bool, called);
        QCOMPARE(CheckPassword(id, password, m_state), right);
        const auto calls = m_db->takeCalls();
        // The count is checked before the first entry is read. The procedure gets the ID as it is,
        // but the password enciphered.
        QCOMPARE(calls.size(), called ? 1 : 0);
        if (called) {
            QCOMPARE(calls[0].procedure, u"SP_Check_Password"_s);
            QCOMPARE(calls[0].args[0].toString(), id);
            QCOMPARE(calls[0].args[1].toString(), cryptWithDeployment(u"E"_s, password));
        }
    }

    // ChangePassword stores its text unchanged, whereas CheckPassword enciphers what it compares.
    // A caller must therefore encipher a new password first, or it will not match at the next
    // check.
    void changePasswordStoresWhatItIsGiven()
    {
        const StoredPasswordKeeper stored(*m_db, u"E1001"_s);
        ChangePassword(u"E1001"_s, u"clear text"_s, m_state);
        QCOMPARE(stored.now(), u"clear text"_s); // not enciphered again
        const auto calls = m_db->takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].procedure, u"SP_Change_Password"_s);
    }

    void changePasswordRefusesWhatWouldBeCut()
    {
        // Each pair has one value that is too long: a text of 33 characters with a good ID, then
        // an ID of 11 characters with a short text. The first pair spells out its type because a
        // bare braced pair gives the compiler none to deduce.
        for (const auto& [id, text] :
             {std::pair{u"E1001"_s, QString(33, u'A')}, {u"E1001E1001E"_s, u"5A"_s}}) {
            const auto error = errorOf([&] { ChangePassword(id, text, m_state); });
            QVERIFY2(error, "an overlong value must be refused");
            QCOMPARE(error->kind(), Error::Kind::InvalidArgument);
        }
        QVERIFY(m_db->takeCalls().isEmpty());
    }

    void storedPassword_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("enciphered") << u"E1002"_s << u"Doc'tor 2"_s;
        // A NULL password and a missing row give the same empty text, so the result does not tell
        // them apart.
        QTest::newRow("NULL deciphers to empty") << u"E1005"_s << QString();
        QTest::newRow("no row") << u"E9999"_s << QString();
    }
    void storedPassword()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QCOMPARE(GetStoredPassword(id, m_state), password);
    }

    void storedPasswordWithoutARowNeedsNoCipher()
    {
        // Without a key only deciphering fails, so no row means Crypt was not called.
        std::optional<DeploymentOverride> withoutKey(std::in_place,
                                                     "[Cipher]\nInitialChainByte=5A\n");
        const QString none = GetStoredPassword(u"E9999"_s, m_state);
        bool keyNeeded = false;
        try {
            // The counterpart to the call above: an employee with a stored password must fail
            // while the key is missing. Without this, the empty answer would not show that the
            // override had any effect.
            GetStoredPassword(u"E1001"_s, m_state);
        } catch (const Error& error) {
            keyNeeded = error.kind() == Error::Kind::Configuration;
        }
        withoutKey.reset();
        QCOMPARE(none, QString());
        QVERIFY(keyNeeded);
    }

    void databaseErrorsReachTheCaller_data()
    {
        QTest::addColumn<bool>("serverStopped");
        QTest::newRow("connection never opened") << false;
        QTest::newRow("server stopped after connecting") << true;
    }
    void databaseErrorsReachTheCaller()
    {
        QFETCH(bool, serverStopped);
        const QString stored =
            u"SELECT password FROM dbo.tbPasswordMain WHERE EmployeeID = 'E1001'"_s;
        // Read while the server still runs, for the comparison at the end.
        const QString before = m_db->scalar(stored);
        CurrentUserState state;
        if (serverStopped) {
            // Connected before the server stops, so the calls meet a session that breaks under
            // them and not one that was never opened.
            sharedConnection(state)->Open(m_cluster.connectionString());
            PgCluster::pause();
        }
        QStringList failures;
        const std::function<void()> calls[] = {
            [&] { EmployeeExists(u"E1001"_s, state); },
            [&] { GetEmployeeFullName(u"E1001"_s, state); },
            [&] { CheckPassword(u"E1001"_s, u"nurse1"_s, state); },
            [&] { ChangePassword(u"E1001"_s, u"5A"_s, state); },
            [&] { GetStoredPassword(u"E1001"_s, state); },
        };
        for (const auto& call : calls) {
            try {
                call();
            } catch (const Error& error) {
                // Only a Database error with a description counts. A call that returns normally or
                // throws another kind leaves the total below five.
                if (error.kind() == Error::Kind::Database && !error.description().isEmpty())
                    failures << error.description();
            }
        }
        // The server is brought back before the checks, since a failed one would leave the
        // function with it still stopped. The shared connection is closed first because Open
        // refuses a connection that still counts as open.
        if (serverStopped) {
            PgCluster::resume();
            m_db = std::make_unique<PasswordDb>(); // its own connection broke too
            sharedConnection(m_state)->Close();
            sharedConnection(m_state)->Open(m_cluster.connectionString());
        }
        QCOMPARE(failures.size(), 5);
        QCOMPARE(m_db->scalar(stored), before); // nothing half-written
    }
};

QTEST_GUILESS_MAIN(TestEmployeeLookups)
#include "TestEmployeeLookups.moc"
