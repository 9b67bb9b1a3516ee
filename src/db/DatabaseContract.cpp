// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DatabaseContract.h"

#include "platform/DeploymentSettings.h"

using namespace Qt::StringLiterals;

namespace ulmaro::contract {

// Builds the SQL commands sent to the server, each a statement with its parameters; nothing runs
// here. Values are bound to '?' markers by position, so each parameter list must keep the order of
// its markers. Only the table name in the last command is joined into the text.
Command checkLogIn(const QString& employeeCode, const QString& password,
                   const QString& departmentCode)
{
    return {u"{call Password.dbo.sp_Pass_CheckLogIn(?, ?, ?)}"_s,
            {Parameter::text(employeeCode), Parameter::text(password),
             Parameter::text(departmentCode)}};
}

Command saveLogIn(const QString& employeeCode, const QString& departmentCode)
{
    return {u"{call Password.dbo.sp_Pass_SaveLogIn(?, ?)}"_s,
            {Parameter::text(employeeCode), Parameter::text(departmentCode)}};
}

// The answer comes back in @intOkey, which executeQuery copies into the Command, so the caller
// must keep that object and read it after the run.
Command checkPassword(const QString& userId, const QString& enciphered)
{
    return {u"{call Password.dbo.SP_Check_Password(?, ?, ?)}"_s,
            {Parameter::varChar(u"@UserID"_s, userIdSize, userId),
             Parameter::varChar(u"@Password"_s, passwordSize, enciphered),
             Parameter::smallIntOutput(u"@intOkey"_s)}};
}

// Has no output parameter, so failure shows only as an error.
Command changePassword(const QString& userId, const QString& enciphered)
{
    return {u"{call Password.dbo.SP_Change_Password(?, ?)}"_s,
            {Parameter::varChar(u"@UserID"_s, userIdSize, userId),
             Parameter::varChar(u"@NewPassword"_s, passwordSize, enciphered)}};
}

// Selects the ID it filters on: a row means that the employee exists.
Command employeeIds(const QString& employeeId)
{
    return {u"SELECT EmployeeID FROM Password.dbo.tbPasswordMain WHERE EmployeeID = ?"_s,
            {Parameter::text(employeeId)}};
}

Command employeeNames(const QString& employeeId)
{
    return {u"SELECT LastName, FirstName, MiddleName FROM Password.dbo.tbPasswordMain "
            "WHERE EmployeeID = ?"_s,
            {Parameter::text(employeeId)}};
}

// Returns the column as stored, with no conversion.
Command storedPassword(const QString& employeeId)
{
    return {u"SELECT password FROM Password.dbo.tbPasswordMain WHERE EmployeeID = ?"_s,
            {Parameter::text(employeeId)}};
}

// A table name cannot be bound to a marker, hence the joining; the setting is read at each call.
Command hospitalInfo()
{
    // The name is checked as dotted identifiers when it is read, so it cannot carry SQL.
    return {u"SELECT Company, Address1 FROM "_s +
                DeploymentSettings::current()->hospitalInfoTable(),
            {}};
}

} // namespace ulmaro::contract
