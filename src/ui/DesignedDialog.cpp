// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DesignedDialog.h"

#include "platform/Error.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

// Stops showModalOnce before it loads or shows anything when the dialog is already visible;
// otherwise does nothing.
void requireNotShown(const QDialog& dialog)
{
    if (dialog.isVisible())
        throw Error(Error::Kind::FormShown, u"Form already displayed; can't show modally"_s);
}

} // namespace ulmaro
