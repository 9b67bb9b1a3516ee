// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "DesignedDialog.h"
#include "DialogPorts.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ulmaro {

// The change-password dialog's controls that behaviour works on.
struct ChangePasswordControls
{
    QLabel* lblUserID;
    QLabel* lblUserName;
    QLineEdit* txtOldPassword;
    QLineEdit* txtNewPassword;
    QLineEdit* txtConfirmPassword;
    QPushButton* cmdSave;
    QPushButton* cmdClose;

    static ChangePasswordControls resolve(const ControlFinder& find);
};

// An employee changes his or her own password: the old one is checked in the password
// database, the new one confirmed and stored enciphered. Opened from the logon dialog.
class frmChangePassword : public DesignedDialog<ChangePasswordControls>
{
    Q_OBJECT

public:
    // Passwords of more characters would not fit the procedures once enciphered.
    static constexpr qsizetype maxPasswordLength = 15;

    explicit frmChangePassword(const DialogPorts& ports, QWidget* parent = nullptr);

    // The employee whose password is changed; set before every showing.
    void setUserID(const QString& userId) { m_userId = userId; }
    // Controls back to their designed values, and the employee's number and name.
    void Form_Load();
    void cmdSave_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool fails(bool condition, const QString& message, MessageBoxPort::Icon icon);

    DialogPorts m_ports;
    QString m_userId;
};

} // namespace ulmaro
