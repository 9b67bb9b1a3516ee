// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <utility>

namespace ulmaro::audit {

enum class Outcome { Accepted, Refused, Failed };

using Fields = QList<std::pair<QLatin1StringView, QString>>;

// One record of the audit trail, "EVENT OUTCOME name=value ... workstation-user=NAME", to
// the system log (facility authpriv, identity ulmaro-currentuser, as syslog(3) sends it to
// /dev/log; journald collects it too) and to the ulmaro.audit logging category. Callers
// pass employee numbers, departments, servers and error texts, never a password or key.
// A value is quoted when it holds a space, and control characters are written as \xNN, so
// a typed value can never start a record of its own. Never blocks, never fails the caller.
void record(QLatin1StringView event, Outcome outcome, const Fields& fields = {});

// The line as it is logged, without the syslog head.
QString format(QLatin1StringView event, Outcome outcome, const Fields& fields);

} // namespace ulmaro::audit
