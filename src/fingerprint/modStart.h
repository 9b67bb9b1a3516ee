// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace ulmaro {

class BeepPort;
class BusyPort;
class MessageBoxPort;

// One scan with the fingerprint reader: creates the reader, hands it a new CurrentUser
// object carrying the shared connection, and asks it for the employee's ID. An
// identified employee fills employeeId and password (the deciphered stored password);
// no one identified beeps and leaves both alone. Returns at once while a scan is under
// way. Failures of the reader throw com::ComError, of the database Error; the busy flag
// is clear afterwards either way.
void FingerScanLogin(const QString& caption, QString& employeeId, QString& password, bool flag,
                     BeepPort& beep, BusyPort& busy);

// FingerScanLogin for a dialog: a failure is shown in a critical message box and gives
// false, the outputs unchanged: the reader's as "The fingerprint reader is not
// available." with its description, the database's with the database's description.
bool scanOrReport(MessageBoxPort& messages, const QString& caption, bool flag, BeepPort& beep,
                  BusyPort& busy, QString& employeeId, QString& password);

} // namespace ulmaro
