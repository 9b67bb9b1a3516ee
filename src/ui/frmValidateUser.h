// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "state/CurrentUserState.h"

#include <QDialog>

class QTimer;

namespace ulmaro {

class BeepPort;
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

    // What sounds when a finger scan identifies no one (the system beep by default).
    void setBeep(BeepPort& beep);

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

    MessageBoxPort& m_messages;
    CurrentUserState& m_state;
    const QList<ControlSpec>& m_design;
    QTimer* m_timer2;
    BeepPort* m_beep;
};

// ValidateUserID on the process's own dialog. Throws Error (NoDisplay, WrongThread, or
// FormShown while it is open already) and then shows and changes nothing.
QString ValidateUserID(const QString& userId, bool allowFingerScan);

} // namespace ulmaro
