// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

class QDialog;

namespace ulmaro {

// No button of the dialog is its default, not even for a moment: Enter presses a button
// only while that button has the focus, and elsewhere presses nothing unless the
// dialog's own keys give it a meaning. Call once its buttons are built.
void pressOnlyTheFocusedButton(QDialog* dialog);

} // namespace ulmaro
