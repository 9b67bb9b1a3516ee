// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"
#include "cipher/DeploymentCipher.h"
#include "db/LogonCheck.h"
#include "db/SharedObjects.h"
#include "platform/Error.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;
using Icon = MessageBoxPort::Icon;

namespace {
// Runs Can_Access, Save_LogIn and LoadHospitalInfo against a real PostgreSQL test database and
// checks the text they return, the CurrentUserState they fill and the procedure calls the database
// recorded. Each test starts from init(), which gives it a fresh state, an open shared connection
// and an emptied call log; typed() then sets what the user entered. takeCalls() hands over the
// recorded calls and clears them, so it also serves to discard the calls of a preparing step. The
// database outlives the single test, so a test that renames a procedure or empties a table puts it
// back itself.
QStringList args(const PasswordDb::Call& call)
{
    QStringList texts;
    // NULL gets a marker of its own, so that comparing an argument with an empty QString proves
    // that '' was sent and not NULL.
    for (const auto& value : call.args)
        texts << (value.isNull() ? u"<NULL>"_s : value.toString());
    return texts;
}

// Failures are matched by this start and by fragments, because the number and the database's
// wording that follow can vary.
const QString errorPrefix = u"Procedure [Can_Access] Error No. "_s;
} // namespace

class TestLogonCheck : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    std::unique_ptr<PasswordDb> m_db;
    // Made anew for each test; the shared connection and recordset are reached through it.
    std::unique_ptr<CurrentUserState> m_state;
    ScriptedMessageBox m_messages;

    // Overwrites the three input fields only and returns the same object, so results of an earlier
    // sign-in stay in the other fields. A department left out is an empty string.
    CurrentUserState& typed(const QString& code, const QString& password, const QString& dept = {})
    {
        m_state->EmployeeCode = code;
        m_state->Password = password;
        m_state->PasswordDeptCode = dept;
        return *m_state;
    }

private Q_SLOTS:
    // One PasswordDb serves all the tests over a connection separate from the one under test, so
    // it can still alter and inspect the database when the shared connection is closed.
    void initTestCase() { m_db = std::make_unique<PasswordDb>(); }

    // The state must exist before its connection can be opened. The log is emptied last, so the
    // counts in a test cover its own calls only.
    void init()
    {
        m_state = std::make_unique<CurrentUserState>();
        sharedConnection(*m_state)->Open(m_cluster.connectionString());
        m_messages = ScriptedMessageBox();
        m_db->takeCalls();
    }

    // The password goes out enciphered first; a row found that way ends the check, hence exactly
    // one call. The department was typed empty, so the ER found afterwards comes from the row.
    void encipheredPasswordIsFoundByTheFirstCall()
    {
        QCOMPARE(Can_Access(m_messages, typed(u"E1001"_s, u"nurse1"_s)), u"SUCCESS"_s);
        const auto calls = m_db->takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].procedure, u"sp_Pass_CheckLogIn"_s);
        QCOMPARE(args(calls[0]),
                 (QStringList{u"E1001"_s, cryptWithDeployment(u"E"_s, u"nurse1"_s), QString()}));
        QCOMPARE(m_state->EmployeeCode, u"E1001"_s);
        QCOMPARE(m_state->UserRights, u"ABC"_s);
        QCOMPARE(m_state->PasswordDeptCode, u"ER"_s);
        QCOMPARE(m_state->Initial, u"MLS"_s);
        QCOMPARE(m_state->Station, u"WARD3"_s);
        QCOMPARE(m_state->Position, u"Nurse"_s);
        QCOMPARE(m_state->EmployeeName, u"Maria Santos"_s);
        QCOMPARE(sharedRecordset(*m_state)->State(), int(Recordset::adStateClosed));
        QVERIFY(m_messages.shown.isEmpty());
    }

    // The enciphered form finds no row here, so a second call sends the password exactly as typed,
    // with the same code and department.
    void passwordStoredAsTypedIsFoundByTheSecondCall()
    {
        QCOMPARE(Can_Access(m_messages, typed(u"E1003"_s, u"plainpw"_s, u"LAB"_s)), u"SUCCESS"_s);
        const auto calls = m_db->takeCalls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(args(calls[1]), (QStringList{u"E1003"_s, u"plainpw"_s, u"LAB"_s}));
        QCOMPARE(m_state->UserRights, u"A"_s); // NULL Right_Code2
    }

    void wrongPasswordChangesNothingButTheTypedFields()
    {
        // Differs from the accepted nurse1 in the case of one letter only. The name and rights set
        // next are markers: they would be lost if a refusal cleared or refilled the record.
        CurrentUserState& state = typed(u"E1001"_s, u"Nurse1"_s);
        state.EmployeeName = u"earlier"_s;
        state.UserRights = u"Q"_s;
        const QString result = Can_Access(m_messages, state);
        QCOMPARE(result, u"The Employee Number or Password is incorrect.\r\n"
                         "Please retype the Employee Number or Password.\r\n"
                         "Password must be typed using the correct case. Press F12 to change "
                         "password."_s);
        QCOMPARE(state.EmployeeCode, u"E1001"_s);
        QCOMPARE(state.EmployeeName, u"earlier"_s);
        QCOMPARE(state.UserRights, u"Q"_s);
        QCOMPARE(state.PasswordDeptCode, QString());
        QVERIFY(m_messages.shown.isEmpty());
        // Both calls, and the empty department as '' in each, never NULL.
        const auto calls = m_db->takeCalls();
        QCOMPARE(calls.size(), 2);
        for (const auto& call : calls)
            QCOMPARE(args(call).at(2), QString());
        QCOMPARE(args(calls[1]).at(1), u"Nurse1"_s);
        QCOMPARE(sharedRecordset(state)->State(), int(Recordset::adStateClosed));
    }

    void quotesArriveAsValues()
    {
        QCOMPARE(Can_Access(m_messages, typed(u"O'N6"_s, u"apos6"_s)), u"SUCCESS"_s);
        m_db->takeCalls();
        // The quote would end a string literal if the value were pasted into the SQL text.
        // Arriving unchanged in all three arguments, with the table's six rows still there, shows
        // that it travelled as data.
        const QString hostile = u"x'; DROP TABLE dbo.tbPasswordMain; --"_s;
        Can_Access(m_messages, typed(hostile, hostile, hostile));
        const auto calls = m_db->takeCalls();
        // The last call is the one with the password as typed; the first carries it enciphered and
        // could not equal this text.
        QCOMPARE(args(calls.last()), (QStringList{hostile, hostile, hostile}));
        QCOMPARE(m_db->scalar(u"SELECT count(*) FROM dbo.tbPasswordMain"_s), u"6"_s);
    }

    void nullRightCode1GivesRightCode2()
    {
        QCOMPARE(Can_Access(m_messages, typed(u"E1002"_s, u"Doc'tor 2"_s)), u"SUCCESS"_s);
        QCOMPARE(m_state->UserRights, u"XY"_s);
    }

    // The lookup matches E1004 to a row that spells it e1004, and the state takes the row's
    // spelling.
    void databaseCodeReplacesTheTypedOne()
    {
        QCOMPARE(Can_Access(m_messages, typed(u"E1004"_s, u"lower4"_s)), u"SUCCESS"_s);
        QCOMPARE(m_state->EmployeeCode, u"e1004"_s);
    }

    void missingProcedureIsShownAndReturned()
    {
        m_db->exec(u"ALTER FUNCTION dbo.sp_Pass_CheckLogIn(varchar, varchar, varchar) "
                   "RENAME TO sp_Pass_CheckLogIn_away"_s);
        const QString result = Can_Access(m_messages, typed(u"E1001"_s, u"nurse1"_s));
        // Renamed back before the first check, because a failing QVERIFY or QCOMPARE returns from
        // the test at once and would leave later tests without the procedure.
        m_db->exec(u"ALTER FUNCTION dbo.sp_Pass_CheckLogIn_away(varchar, varchar, varchar) "
                   "RENAME TO sp_Pass_CheckLogIn"_s);
        QVERIFY2(result.startsWith(errorPrefix) && result.contains(u" => ("_s) &&
                     result.contains(u"does not exist"_s) && result.endsWith(u')'),
                 qPrintable(result));
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].title, u"ULMARO Current User"_s);
        QCOMPARE(m_messages.shown[0].icon, Icon::None);
        // The box shows the bare description; the returned text holds the same words wrapped in
        // the procedure name and error number.
        QVERIFY(result.contains(m_messages.shown[0].text));
        QCOMPARE(sharedRecordset(*m_state)->State(), int(Recordset::adStateClosed));
    }

    // A row that cannot be read whole changes nothing that the check fills: never one
    // employee's code with another's name and rights.
    void aRowReadInPartChangesNothing()
    {
        // A full sign-in as E1001 first, so that every field holds a known value that a partial
        // overwrite would disturb.
        QCOMPARE(Can_Access(m_messages, typed(u"E1001"_s, u"nurse1"_s)), u"SUCCESS"_s);
        // Reads the state afresh at each call, giving comparable snapshots of the seven fields a
        // successful check fills.
        const auto filled = [this] {
            return QStringList{m_state->EmployeeCode,     m_state->UserRights,
                               m_state->PasswordDeptCode, m_state->Initial,
                               m_state->Station,          m_state->Position,
                               m_state->EmployeeName};
        };
        m_db->exec(u"ALTER FUNCTION dbo.sp_Pass_CheckLogIn(varchar, varchar, varchar) "
                   "RENAME TO sp_Pass_CheckLogIn_whole"_s);
        struct Restore
        {
            PasswordDb& db;
            ~Restore()
            {
                db.exec(
                    u"DROP FUNCTION IF EXISTS dbo.sp_Pass_CheckLogIn(varchar, varchar, varchar)"_s);
                db.exec(u"ALTER FUNCTION dbo.sp_Pass_CheckLogIn_whole(varchar, varchar, varchar) "
                        "RENAME TO sp_Pass_CheckLogIn"_s);
            }
        } restore{*m_db};
        // The same rows without their last column.
        m_db->exec(u"CREATE FUNCTION dbo.sp_Pass_CheckLogIn(a varchar, b varchar, c varchar) "
                   "RETURNS TABLE (\"EmployeeCode\" text, \"Right_Code1\" text, "
                   "\"Right_Code2\" text, \"DepartmentCode\" text, \"Initial\" text, "
                   "\"ODept\" text, \"Position\" text) AS $$ "
                   "SELECT \"EmployeeCode\", \"Right_Code1\", \"Right_Code2\", "
                   "\"DepartmentCode\", \"Initial\", \"ODept\", \"Position\" "
                   "FROM dbo.sp_Pass_CheckLogIn_whole(a, b, c) $$ LANGUAGE sql"_s);
        typed(u"E1002"_s, u"Doc'tor 2"_s, m_state->PasswordDeptCode);
        // Taken after typing, so the expected code is E1002 while the name and rights are still
        // those of E1001. Had the row been accepted in part, the rights would have become XY.
        const QStringList before = filled();
        const QString result = Can_Access(m_messages, *m_state);
        QVERIFY2(result.startsWith(errorPrefix) && result.contains(u"EmployeeName"_s),
                 qPrintable(result));
        QCOMPARE(filled(), before);
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(sharedRecordset(*m_state)->State(), int(Recordset::adStateClosed));
    }

    // The error number is a signed 32-bit value: -2146824584 must not appear as its unsigned form,
    // 2148142712. Closing the connection is enough to provoke it, as neither function reopens one.
    void negativeErrorNumberKeepsItsSign()
    {
        sharedConnection(*m_state)->Close();
        const QString result = Can_Access(m_messages, typed(u"E1001"_s, u"nurse1"_s));
        QCOMPARE(result, u"Procedure [Can_Access] Error No. -2146824584 => (Operation is not "
                         "allowed when the object is closed.)"_s);
        QCOMPARE(Save_LogIn(*m_state), u"Procedure [Save_LogIn] Error No. -2146824584 => "
                                       "(Operation is not allowed when the object is closed.)"_s);
    }

    void missingCipherKeyIsAClearError()
    {
        // Built in place so that reset() can end the override straight after the one call that
        // needs it.
        std::optional<DeploymentOverride> withoutKey(std::in_place,
                                                     "[Cipher]\nInitialChainByte=5A\n");
        const QString result = Can_Access(m_messages, typed(u"E1001"_s, u"nurse1"_s));
        withoutKey.reset();
        QVERIFY2(result.startsWith(errorPrefix) && result.contains(u"[Cipher] Key"_s),
                 qPrintable(result));
        QCOMPARE(m_messages.shown.size(), 1);
        // The missing key is noticed while the password is being enciphered, before any procedure
        // is called.
        QVERIFY(m_db->takeCalls().isEmpty());
    }

    // OPD is typed but ER is recorded, because Save_LogIn takes its values from the state as the
    // check left it.
    void saveLogInRecordsCodeAndDepartment()
    {
        QCOMPARE(Can_Access(m_messages, typed(u"E1001"_s, u"nurse1"_s, u"OPD"_s)), u"SUCCESS"_s);
        m_db->takeCalls();
        QCOMPARE(Save_LogIn(*m_state), u"SUCCESS"_s);
        const auto calls = m_db->takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].procedure, u"sp_Pass_SaveLogIn"_s);
        // After a check the department is the employee's from the row.
        QCOMPARE(args(calls[0]), (QStringList{u"E1001"_s, u"ER"_s}));
        QVERIFY(m_messages.shown.isEmpty());
    }

    void hospitalInfoFromTheFirstRowOrKeptWithNone()
    {
        LoadHospitalInfo(*m_state);
        QCOMPARE(m_state->CompanyName, u"Ulmaro General Hospital"_s);
        QCOMPARE(m_state->CompanyAddress, u"1 Harbour Road, Port City"_s);

        // The temporary table belongs to m_db's connection, so the same object must save the rows
        // and put them back.
        m_db->exec(u"CREATE TEMP TABLE saved AS SELECT * FROM patient_data.tbHospitalInfo"_s);
        m_db->exec(u"DELETE FROM patient_data.tbHospitalInfo"_s);
        // A marker unlike the loaded name, so the last check tells a field left alone from one
        // filled again or cleared.
        m_state->CompanyName = u"kept"_s;
        LoadHospitalInfo(*m_state);
        m_db->exec(u"INSERT INTO patient_data.tbHospitalInfo SELECT * FROM saved"_s);
        m_db->exec(u"DROP TABLE saved"_s);
        QCOMPARE(m_state->CompanyName, u"kept"_s);
    }

    void databaseStoppedAfterConnectingIsAnError()
    {
        // All three calls are made while the server is paused and their outcomes only stored;
        // checking comes after resume(), since an early return here would leave the database
        // stopped for the tests that follow.
        PgCluster::pause();
        const QString checked = Can_Access(m_messages, typed(u"E1001"_s, u"nurse1"_s));
        const QString saved = Save_LogIn(*m_state);
        bool threw = false;
        // LoadHospitalInfo has no result text and reports failure by throwing, unlike the other
        // two, which turn the error into their returned string.
        try {
            LoadHospitalInfo(*m_state);
        } catch (const Error&) {
            threw = true;
        }
        PgCluster::resume();
        m_db.reset(); // its own connection broke too
        m_db = std::make_unique<PasswordDb>();
        QVERIFY2(checked.startsWith(errorPrefix), qPrintable(checked));
        QVERIFY2(saved.startsWith(u"Procedure [Save_LogIn] Error No. "_s), qPrintable(saved));
        QVERIFY(threw);
        // One box for three failures: of these calls only Can_Access is given the message port.
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_state->UserRights, QString());
    }
};

// Needs no display: message boxes are scripted, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestLogonCheck)
#include "TestLogonCheck.moc"
