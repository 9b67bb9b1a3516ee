// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QDialog>

namespace ulmaro {

// The About box over the logon dialog: the product logo, the system's name and the
// vendor's name and web address. Enter and Esc both close it.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent = nullptr);
};

} // namespace ulmaro
