// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LogonFlow.h"

#include "LogonCheck.h"
#include "ServerPanel.h"
#include "cipher/DeploymentCipher.h"
#include "platform/Busy.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

using Icon = MessageBoxPort::Icon;

namespace {
const QString loginError = u"Login Error"_s;
} // namespace

LogonFlow::LogonFlow(LogonView& view, ServerPanel& panel, MessageBoxPort& messages, BusyPort& busy,
                     CurrentUserState& state)
    : m_view(view), m_panel(panel), m_messages(messages), m_busy(busy), m_state(state)
{
}

void LogonFlow::Load()
{
    m_state.Connected = automationFalse;
    booLoginAccepted = false;
    intLoginTries = 0;
}

void LogonFlow::copyTypedTexts()
{
    if (booLoginAccepted)
        return;
    m_state.EmployeeCode = m_view.employeeNumber();
    m_state.Password = m_view.password();
}

bool LogonFlow::checkable()
{
    // A deployment without its cipher settings is no employee's refusal.
    try {
        checkDeploymentCipher();
    } catch (const Error& error) {
        m_messages.show(error.description(), applicationTitle, Icon::Critical);
        return false;
    }
    // Nor is a character that no stored password can hold: said plainly, not counted.
    const QString problem = unusablePasswordCharacter(u"The password"_s, m_state.Password);
    if (!problem.isEmpty())
        m_messages.show(problem, loginError, Icon::Exclamation);
    return problem.isEmpty();
}

void LogonFlow::Enter()
{
    // A connection that cannot be opened is not an attempt.
    if (!m_panel.TestConnection(true) || !checkable())
        return;
    QString result;
    {
        const Busy busy(m_busy);
        result = Can_Access(m_messages, m_state);
    }
    if (result != successResult) {
        m_state.Connected = automationFalse;
        m_messages.show(result, loginError, Icon::Exclamation);
        if (++intLoginTries >= 3)
            m_view.closeDialog(false);
        return;
    }

    m_panel.copyServerFields();
    m_state.UlmaroPassword = m_state.Password;
    m_state.Connected = automationTrue;
    booLoginAccepted = true;
    try {
        const Busy busy(m_busy);
        LoadHospitalInfo(m_state);
    } catch (const Error& error) {
        // The sign-in stands; only the hospital's name and address stay as they were.
        m_messages.show(u"The hospital's name and address could not be read: "_s +
                            error.description(),
                        applicationTitle, Icon::Exclamation);
    }
    m_view.closeDialog(true);
}

bool LogonFlow::Closing()
{
    if (booLoginAccepted) {
        const bool recorded = Save_LogIn(m_state) == successResult;
        // Retry keeps the sign-in and the dialog, and every later close tries the record
        // again; Cancel withdraws the sign-in, so that a record that always fails cannot
        // hold the host for ever.
        if (recorded || m_messages.show(u"Unable to Save User LogIn!"_s, u"LogIn Save Error"_s,
                                        Icon::Critical, MessageBoxPort::Buttons::RetryCancel) ==
                            MessageBoxPort::Answer::Retry) {
            m_state.Connected = automationTrue;
            reportProblems(m_panel.Save_Settings());
            return recorded;
        }
        booLoginAccepted = false;
    }
    m_state.Connected = automationFalse;
    m_view.minimiseHost();
    return true;
}

void LogonFlow::reportProblems(const QString& problems)
{
    if (!problems.isEmpty())
        m_messages.show(problems, applicationTitle, Icon::Exclamation);
}

} // namespace ulmaro
