// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CurrentUserState.h"

namespace ulmaro {

// Builds each thread's record on its first use; the reset for new objects keeps its names and
// shared connection.
CurrentUserState& currentUser()
{
    thread_local CurrentUserState state;
    return state;
}

void initialiseForNewObject(CurrentUserState& state)
{
    state.Connected = automationFalse;
    state.PasswordDeptCode.clear();
    state.UserRights.clear();
    state.Password.clear();
}

} // namespace ulmaro
