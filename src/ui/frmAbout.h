// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "DesignedDialog.h"

class QLabel;
class QPushButton;

namespace ulmaro {

// The About box's controls that behaviour works on.
struct AboutControls
{
    QLabel* Image1;
    QLabel* Text1;
    QPushButton* cmdClose;

    static AboutControls resolve(const ControlFinder& find);
};

// The About box over the logon dialog: the product logo, the system's name and the
// vendor's name and web address. Enter and Esc both close it.
class frmAbout : public DesignedDialog<AboutControls>
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent = nullptr);
};

} // namespace ulmaro
