// SPDX-License-Identifier: LGPL-2.1-or-later
#include "EmployeeLookups.h"

#include "platform/AuditLog.h"

#include "DatabaseContract.h"
#include "SharedObjects.h"
#include "cipher/DeploymentCipher.h"
#include "platform/Error.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
// Answers questions about one employee and changes the password by running the contract's
// statements on the shared connection. Lookups read the first row of a local Recordset, while the
// password procedures are executed as commands. CheckPassword enciphers the typed password itself,
// but ChangePassword expects text already enciphered, so passing it a typed password would store
// that as it stands. Both test the lengths here before calling the database.
bool fitsThePasswordProcedures(const QString& employeeId, const QString& enciphered)
{
    return employeeId.size() <= contract::userIdSize && enciphered.size() <= contract::passwordSize;
}
} // namespace

bool EmployeeExists(const QString& employeeId, CurrentUserState& state)
{
    Recordset recordset;
    recordset.Open(contract::employeeIds(employeeId), sharedConnection(state));
    // Open has already fetched the first row, so atEnd answers without a MoveNext.
    return !recordset.atEnd();
}

QString GetEmployeeFullName(const QString& employeeId, CurrentUserState& state)
{
    Recordset recordset;
    recordset.Open(contract::employeeNames(employeeId), sharedConnection(state));
    QString name;
    if (!recordset.atEnd()) {
        // A NULL middle name leaves a trailing space: "Cruz ,Ana ".
        name = recordset.fieldText(u"LastName"_s) + u" ,"_s + recordset.fieldText(u"FirstName"_s) +
               u' ' + recordset.fieldText(u"MiddleName"_s);
    }
    return name;
}

bool CheckPassword(const QString& employeeId, const QString& password, CurrentUserState& state,
                   PasswordCheck purpose)
{
    const QString enciphered = cryptWithDeployment(u"E"_s, password);
    if (!fitsThePasswordProcedures(employeeId, enciphered))
        return false;
    Command command = contract::checkPassword(employeeId, enciphered);
    // execute must finish first: the answer is then read from this same command object, at index 2
    // for the third parameter.
    sharedConnection(state)->execute(command);
    const QVariant okey = command.parameters.at(2).value;
    // QODBC reports NULL as 0 here, which is "not 1" all the same.
    const bool accepted = okey.toInt() == 1;
    audit::record(purpose == PasswordCheck::Validation ? "validation"_L1 : "password-check"_L1,
                  accepted ? audit::Outcome::Accepted : audit::Outcome::Refused,
                  {{"employee"_L1, employeeId}});
    return accepted;
}

void ChangePassword(const QString& employeeId, const QString& enciphered, CurrentUserState& state)
{
    if (!fitsThePasswordProcedures(employeeId, enciphered)) {
        // The password limit is given before enciphering: (32 - 2) / 2 = 15 characters.
        throw Error(Error::Kind::InvalidArgument,
                    u"The password cannot be stored: the password database takes employee "
                    "numbers of at most %1 characters and passwords of at most %2 characters."_s
                        .arg(contract::userIdSize)
                        .arg((contract::passwordSize - 2) / 2));
    }
    Command command = contract::changePassword(employeeId, enciphered);
    // The failure is audited and then rethrown unchanged, so the caller still learns that the
    // password was not stored.
    try {
        sharedConnection(state)->execute(command);
    } catch (const Error& error) {
        audit::record("password-change"_L1, audit::Outcome::Failed,
                      {{"employee"_L1, employeeId}, {"error"_L1, error.description()}});
        throw;
    }
    audit::record("password-change"_L1, audit::Outcome::Accepted, {{"employee"_L1, employeeId}});
}

QString GetStoredPassword(const QString& employeeId, CurrentUserState& state)
{
    Recordset recordset;
    recordset.Open(contract::storedPassword(employeeId), sharedConnection(state));
    // Returns before the cipher, which is given only text from a row that exists.
    if (recordset.atEnd())
        return QString();
    return cryptWithDeployment(u"D"_s, recordset.fieldText(u"password"_s));
}

} // namespace ulmaro
