// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SharedObjects.h"

namespace ulmaro {

// Creates the record's connection and result set at first access and hands out shared ownership of
// them. Replacing the connection changes only the record's reference, so whoever still holds the
// earlier one keeps it alive.
std::shared_ptr<Connection> sharedConnection(CurrentUserState& state)
{
    if (!state.SharedConnection)
        state.SharedConnection = std::make_shared<Connection>();
    return state.SharedConnection;
}

void replaceSharedConnection(std::shared_ptr<Connection> connection, CurrentUserState& state)
{
    state.SharedConnection = std::move(connection);
}

std::shared_ptr<Recordset> sharedRecordset(CurrentUserState& state)
{
    if (!state.SharedRecordset)
        state.SharedRecordset = std::make_shared<Recordset>();
    return state.SharedRecordset;
}

} // namespace ulmaro
