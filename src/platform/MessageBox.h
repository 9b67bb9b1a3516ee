// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace ulmaro {

// Every prompt of the component goes through this port: the dialogs show a real message
// box, tests answer from a script. An instance, not a global, so dialogs stay apart.
class MessageBoxPort
{
public:
    enum class Icon { None, Information, Exclamation, Critical };
    enum class Buttons { Ok, RetryCancel };
    enum class Answer { Ok, Retry, Cancel };

    virtual ~MessageBoxPort() = default;
    virtual Answer show(const QString& text, const QString& title, Icon icon,
                        Buttons buttons = Buttons::Ok) = 0;
};

// The title of a message box that has none of its own.
inline const QString applicationTitle = QStringLiteral("ULMARO Current User");

} // namespace ulmaro
