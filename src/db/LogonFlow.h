// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "state/CurrentUserState.h"

#include <QString>

namespace ulmaro {

class BusyPort;
class MessageBoxPort;
class ServerPanel;

// What the sign-in flow needs of the logon dialog: the two typed boxes, its going, and
// the host's window. The dialog implements it over its widgets; tests over plain values.
class LogonView
{
public:
    virtual ~LogonView() = default;
    virtual QString employeeNumber() const = 0;
    virtual QString password() const = 0;
    // The dialog closes; its close runs Closing() and goes only when that allows it.
    virtual void closeDialog(bool accepted) = 0;
    virtual void minimiseHost() = 0;
};

// The decisions of the logon dialog: the typed texts into the record, the Enter action
// (connect, check, three refusals, acceptance) and the rules of every close (record
// the log-on, or withdraw; Connected; the host's window).
class LogonFlow
{
public:
    LogonFlow(LogonView& view, ServerPanel& panel, MessageBoxPort& messages, BusyPort& busy,
              CurrentUserState& state = currentUser());

    bool booLoginAccepted = false;
    qint16 intLoginTries = 0;

    // A showing starts: no acceptance, no refused check, Connected false.
    void Load();
    // Every button's first step: the typed number and password into the record, except
    // while an accepted sign-in stands (then the accepted employee's stay).
    void copyTypedTexts();
    // The Enter button's action.
    void Enter();
    // Runs before the dialog goes, whatever closes it; false when the close is cancelled
    // (a log-on record that failed, the employee chose Retry).
    bool Closing();

private:
    bool checkable();
    void reportProblems(const QString& problems);

    LogonView& m_view;
    ServerPanel& m_panel;
    MessageBoxPort& m_messages;
    BusyPort& m_busy;
    CurrentUserState& m_state;
};

} // namespace ulmaro
