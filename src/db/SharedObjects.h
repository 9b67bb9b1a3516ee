// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "Connection.h"
#include "Recordset.h"
#include "state/CurrentUserState.h"

#include <memory>

namespace ulmaro {

// The record's connection; a new, unopened one when it holds none. Every user of the
// connection goes through here, so each gets a reference of its own.
std::shared_ptr<Connection> sharedConnection(CurrentUserState& state = currentUser());

// Holds the given connection in place of the current one; given none, the next access
// creates a new, unopened connection.
void replaceSharedConnection(std::shared_ptr<Connection> connection,
                             CurrentUserState& state = currentUser());

// The record's result set, created closed on first use.
std::shared_ptr<Recordset> sharedRecordset(CurrentUserState& state = currentUser());

} // namespace ulmaro
