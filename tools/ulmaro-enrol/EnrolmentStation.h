// SPDX-License-Identifier: LGPL-2.1-or-later
// The enrolment station apart from its program: the deployment's enrol right, the
// administrator's sign-in and the enrolment window, run in the application the caller made.
#pragma once

#include <QString>

namespace ulmaro::enrol {

// Runs the station until its window (frmEnrol) closes. The exit status: 0 once the window was
// shown, 1 otherwise; problem says why it stopped (empty when no one signed in).
int runStation(QString* problem);

} // namespace ulmaro::enrol
