// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "Command.h"

namespace ulmaro::contract {

// Every statement the component sends, in one place. Values always travel as
// parameters; apart from the four procedures nothing writes to the database.

// Declared sizes of the password procedures' parameters.
inline constexpr int userIdSize = 10;
inline constexpr int passwordSize = 32;

Command checkLogIn(const QString& employeeCode, const QString& password,
                   const QString& departmentCode);
Command saveLogIn(const QString& employeeCode, const QString& departmentCode);
// Its third parameter is the output @intOkey.
Command checkPassword(const QString& userId, const QString& enciphered);
Command changePassword(const QString& userId, const QString& enciphered);

Command employeeIds(const QString& employeeId);
Command employeeNames(const QString& employeeId);
Command storedPassword(const QString& employeeId);
// The table comes from the deployment setting HospitalInfoTable.
Command hospitalInfo();

} // namespace ulmaro::contract
