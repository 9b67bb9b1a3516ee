// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

#include <memory>

namespace ulmaro {

class Connection;
class Recordset;

// A 16-bit automation boolean: true is -1, false 0. Fields store what they are given.
using AutomationBool = qint16;
inline constexpr AutomationBool automationTrue = -1;
inline constexpr AutomationBool automationFalse = 0;

// Who is signed in and through which connection. One record per thread, shared by every
// object of the automation class on that thread and outliving them all. The field
// names are the names of the class's properties.
struct CurrentUserState
{
    QString ServerName;
    QString Database;
    QString UserID; // the SQL Server login, not the employee
    QString ServerPassword;
    QString UlmaroPassword;
    QString EmployeeCode;
    QString Password;
    QString UserRights;
    QString PasswordDeptCode;
    QString Initial;
    QString Position;
    QString EmployeeName;
    QString Station;
    QString DriverConnection;
    QString CompanyName;
    QString CompanyAddress;
    AutomationBool Connected = automationFalse;
    qint32 hwndParentForm = 0;
    QString ValidatedUserID;
    AutomationBool FingerScanBusy = automationFalse;

    // Owning references; reach them through sharedConnection() and sharedRecordset()
    // (db/SharedObjects.h), which create an unopened object on first use.
    std::shared_ptr<Connection> SharedConnection;
    std::shared_ptr<Recordset> SharedRecordset;

    // Field by field; the shared objects by identity.
    bool operator==(const CurrentUserState&) const = default;
};

// This thread's record.
CurrentUserState& currentUser();

// What every new object of the automation class does to the shared record: Connected
// false, then its puts of PasswordDeptCode, EmployeeCode (which stores nothing),
// UserRights and Password with empty text.
void initialiseForNewObject(CurrentUserState& state);

} // namespace ulmaro
