// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "DesignedDialog.h"
#include "DialogPorts.h"
#include "state/CurrentUserState.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ulmaro {

// The validate-user dialog's controls that behaviour works on.
struct ValidateUserControls
{
    QLabel* Image2;
    QLineEdit* txtIDNumber;
    QLineEdit* txtPassword;
    QCheckBox* chkFingerScan;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;

    static ValidateUserControls resolve(const ControlFinder& find);
};

// A host has an employee prove who he or she is once more: number and password are
// checked in the password database, and the number that passed (or empty text) is
// the result. A number the host names is locked in its box.
class frmValidateUser : public DesignedDialog<ValidateUserControls>
{
    Q_OBJECT

public:
    explicit frmValidateUser(const DialogPorts& ports, QWidget* parent = nullptr);

    // The one dialog of the process, with real message boxes.
    static frmValidateUser& instance();

    // Shows the dialog modally and returns the validated number, or empty text. Throws
    // Error (FormShown) while it is open already, and then shows and changes nothing.
    QString ValidateUserID(const QString& userId, bool allowFingerScan);

    void Form_Load();
    void cmdOk_Click();
    qint16 intLoginTries = 0;

public Q_SLOTS:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Timer2_Timer();
    void FingerScanValidate();
    void chkFingerScan_Click(bool checked);

    DialogPorts m_ports;
    CurrentUserState& m_state;
    QTimer* m_timer2;
};

// ValidateUserID on the process's own dialog. Throws Error (NoDisplay, WrongThread, or
// FormShown while it is open already) and then shows and changes nothing.
QString ValidateUserID(const QString& userId, bool allowFingerScan);

} // namespace ulmaro
