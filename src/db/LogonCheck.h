// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "state/CurrentUserState.h"

#include <QString>

namespace ulmaro {

class MessageBoxPort;

inline const QString successResult = QStringLiteral("SUCCESS");

// The message of a refused check: three lines joined by CR LF.
QString incorrectPasswordMessage();

// Checks EmployeeCode and Password (with PasswordDeptCode) through the log-on
// procedure: enciphered first, then as typed when that finds no row. A found row fills
// the record. Returns "SUCCESS", the incorrect-password message, or on an error the
// error result text after showing the error's description in a message box.
QString Can_Access(MessageBoxPort& messages, CurrentUserState& state = currentUser());

// Records the log-on; "SUCCESS" or the error result text. Shows nothing.
QString Save_LogIn(CurrentUserState& state = currentUser());

// Reads the hospital's name and address from the first row; no row keeps the old ones.
// Throws Error on a failure.
void LoadHospitalInfo(CurrentUserState& state = currentUser());

} // namespace ulmaro
