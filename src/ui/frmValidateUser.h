// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "state/CurrentUserState.h"

#include <QDialog>

class QTimer;

namespace ulmaro {

class MessageBoxPort;
struct ControlSpec;

// A host has an employee prove who he or she is once more: number and password are
// checked in the password database, and the number that passed (or empty text) is
// the result. A number the host names is locked in its box.
class frmValidateUser : public QDialog
{
    Q_OBJECT

public:
    explicit frmValidateUser(MessageBoxPort& messages, QWidget* parent = nullptr);

    // The one dialog of the process, with real message boxes.
    static frmValidateUser& instance();

    // Shows the dialog modally and returns the validated number, or empty text.
    QString ValidateUserID(const QString& userId, bool allowFingerScan);

    void Form_Load();
    void cmdOk_Click();
    qint16 intLoginTries = 0;

public Q_SLOTS:
    void reject() override;

private:
    void Timer2_Timer();
    void FingerScanValidate();

    MessageBoxPort& m_messages;
    CurrentUserState& m_state;
    const QList<ControlSpec>& m_design;
    QTimer* m_timer2;
};

// ValidateUserID on the process's own dialog.
QString ValidateUserID(const QString& userId, bool allowFingerScan);

} // namespace ulmaro
