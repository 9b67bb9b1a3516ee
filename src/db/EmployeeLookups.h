// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "state/CurrentUserState.h"

#include <QString>

namespace ulmaro {

// What the dialogs need to know about an employee outside the log-on check. All run on
// the shared connection and throw Error on a database failure; none changes its
// arguments. No row is not an error: it gives false or empty text.

bool EmployeeExists(const QString& employeeId, CurrentUserState& state = currentUser());

// "Last ,First Middle"; NULL parts are empty and the separators stay.
QString GetEmployeeFullName(const QString& employeeId, CurrentUserState& state = currentUser());

// One call with the enciphered password; true only when @intOkey is exactly 1. An ID
// or an enciphered password too long for the procedure's parameters is false without
// a call: it would otherwise be cut to fit. The purpose names the audit record.
enum class PasswordCheck { OldPassword, Validation };
bool CheckPassword(const QString& employeeId, const QString& password,
                   CurrentUserState& state = currentUser(),
                   PasswordCheck purpose = PasswordCheck::OldPassword);

// Stores the given (already enciphered) text as it is. Throws Error (InvalidArgument)
// without a call when the ID or the text is longer than the procedure takes.
void ChangePassword(const QString& employeeId, const QString& enciphered,
                    CurrentUserState& state = currentUser());

// The employee's password deciphered; empty text when there is no row.
QString GetStoredPassword(const QString& employeeId, CurrentUserState& state = currentUser());

} // namespace ulmaro
