// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

#include <functional>

namespace ulmaro {

class BeepPort;
class BusyPort;
class MessageBoxPort;

// One scan with the fingerprint reader: creates the reader, hands it a new CurrentUser
// object carrying the shared connection, and asks it for the employee's ID. The new
// object leaves the signed-in record as it was. An identified employee fills employeeId
// and password (the deciphered stored password); no one identified beeps and leaves both
// alone. Returns at once while a scan is under way. Failures of the reader throw
// com::ComError, of the database Error; the busy flag is clear afterwards either way.
void FingerScanLogin(const QString& caption, QString& employeeId, QString& password, bool flag,
                     BeepPort& beep, BusyPort& busy);

// A dialog's finger-scan entry, the same for every dialog.
struct FingerScanEntry
{
    QString caption;
    bool flag = false;
    // Runs before the scan (the logon dialog opens the connection); false stops silently.
    std::function<bool()> prepare;
    // Puts the scanned number and its password into the dialog's boxes and submits it.
    std::function<void(const QString& employeeId, const QString& password)> submit;
};

// Unless a scan is under way: prepares, scans, and submits an employee whose stored
// password was found. A failure is shown in a critical message box and submits nothing:
// the reader's as "The fingerprint reader is not available." with its description, the
// database's with the database's description.
void scanAndSubmit(const FingerScanEntry& entry, MessageBoxPort& messages, BeepPort& beep,
                   BusyPort& busy);

} // namespace ulmaro
