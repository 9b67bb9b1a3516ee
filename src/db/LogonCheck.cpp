// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LogonCheck.h"

#include "platform/AuditLog.h"

#include "DatabaseContract.h"
#include "SharedObjects.h"
#include "cipher/DeploymentCipher.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

// Carries out the database side of a sign-in on a CurrentUserState. Can_Access checks the typed
// credentials and, on success, replaces the record's fields with the employee's row; Save_LogIn
// then sends the code and department from that record. These two turn an Error into text through
// errorResult, so callers compare the result with successResult, whereas LoadHospitalInfo lets the
// Error out.
QString errorResult(QLatin1StringView procedure, const Error& error)
{
    // Both values go into one arg call, so a percent sign in the description is not taken for a
    // placeholder.
    return u"Procedure [%1] Error No. %2 => (%3)"_s.arg(procedure, QString::number(error.number()),
                                                        error.description());
}

// Opens the shared result set on the log-on procedure; true when it holds a row.
bool checkLogIn(Recordset& recordset, const std::shared_ptr<Connection>& connection,
                const CurrentUserState& state, const QString& password)
{
    recordset.Open(contract::checkLogIn(state.EmployeeCode, password, state.PasswordDeptCode),
                   connection);
    // Open sets atStart equal to atEnd, so both are true only when the first fetch found no row.
    return !(recordset.atStart() && recordset.atEnd());
}

} // namespace

QString incorrectPasswordMessage()
{
    return u"The Employee Number or Password is incorrect.\r\n"
           "Please retype the Employee Number or Password.\r\n"
           "Password must be typed using the correct case. Press F12 to change password."_s;
}

QString Can_Access(MessageBoxPort& messages, CurrentUserState& state)
{
    // Obtained outside the try block because the handler needs it to close the result set.
    const std::shared_ptr<Recordset> recordset = sharedRecordset(state);
    try {
        // Enciphered into a local, so state.Password keeps the typed text for the second check.
        const QString enciphered = cryptWithDeployment(u"E"_s, state.Password);
        const std::shared_ptr<Connection> connection = sharedConnection(state);
        bool found = checkLogIn(*recordset, connection, state, enciphered);
        if (!found) {
            // Even an empty result set counts as open, and Open on an open one throws ObjectOpen
            // (3705).
            recordset->Close();
            // A password stored as typed, from before passwords were enciphered.
            found = checkLogIn(*recordset, connection, state, state.Password);
        }
        if (!found) {
            // The recordset is shared and outlives this call, so it must be closed for the next
            // attempt.
            recordset->Close();
            audit::record(
                "sign-in"_L1, audit::Outcome::Refused,
                {{"employee"_L1, state.EmployeeCode}, {"department"_L1, state.PasswordDeptCode}});
            return incorrectPasswordMessage();
        }
        // The whole row first, then the record: a read that fails leaves the record as it
        // was, never one employee's code with another's name and rights.
        const auto column = [&](const char16_t* name) {
            return recordset->fieldText(QString::fromUtf16(name));
        };
        QString employeeCode = column(u"EmployeeCode");
        // Two columns form one text: "AB" and "C" give "ABC", and a NULL part adds nothing.
        QString rights = column(u"Right_Code1") + column(u"Right_Code2");
        QString department = column(u"DepartmentCode");
        QString initial = column(u"Initial");
        QString station = column(u"ODept");
        QString position = column(u"Position");
        QString name = column(u"EmployeeName");
        // From here on only moves of strings already read, with no database call in between.
        state.EmployeeCode = std::move(employeeCode);
        state.UserRights = std::move(rights);
        state.PasswordDeptCode = std::move(department);
        state.Initial = std::move(initial);
        state.Station = std::move(station);
        state.Position = std::move(position);
        state.EmployeeName = std::move(name);
        // Must follow the last column read, since fieldText throws on a closed result set.
        recordset->Close();
        audit::record(
            "sign-in"_L1, audit::Outcome::Accepted,
            {{"employee"_L1, state.EmployeeCode}, {"department"_L1, state.PasswordDeptCode}});
        return successResult;
    } catch (const Error& error) {
        audit::record("sign-in"_L1, audit::Outcome::Failed,
                      {{"employee"_L1, state.EmployeeCode}, {"error"_L1, error.description()}});
        messages.show(error.description(), applicationTitle, MessageBoxPort::Icon::None);
        // Does no harm when Open failed and already left the recordset closed.
        recordset->Close();
        return errorResult("Can_Access"_L1, error);
    }
}

QString Save_LogIn(CurrentUserState& state)
{
    try {
        // Needs the code and department that a successful Can_Access stored. LogonFlow::Closing
        // calls this again at the next close after a Retry.
        Command command = contract::saveLogIn(state.EmployeeCode, state.PasswordDeptCode);
        sharedConnection(state)->execute(command);
        return successResult;
    } catch (const Error& error) {
        return errorResult("Save_LogIn"_L1, error);
    }
}

void LoadHospitalInfo(CurrentUserState& state)
{
    Recordset recordset;
    // An Error passes to the caller; LogonFlow::Enter shows it and keeps the sign-in.
    recordset.Open(contract::hospitalInfo(), sharedConnection(state));
    if (!recordset.atEnd()) {
        state.CompanyName = recordset.fieldText(u"Company"_s);
        state.CompanyAddress = recordset.fieldText(u"Address1"_s);
    }
}

} // namespace ulmaro
