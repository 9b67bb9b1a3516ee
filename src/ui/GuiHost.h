// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "platform/Error.h"

#include <optional>
#include <string>

class QWidget;

namespace ulmaro {

// Whether this thread of the host may show a window now. A host without any application
// object gets a QApplication made on first use (on its main thread, when a display
// answers); a host that runs a QCoreApplication, has no display, or asks from another
// thread than its user-interface thread gets the reason (Error NoDisplay or
// WrongThread) and no window, so nothing can end the host's process.
std::optional<Error> whyNoWindow();

// Throws whyNoWindow()'s reason, if any.
void requireWindow();

// Puts the host's C locale (setlocale) back, when it goes, as it was when it was made:
// QApplication's constructor sets it from the environment, and a C host would then print
// and read numbers another way ("3,14", strtod("1.5") giving 1).
class KeepHostLocale
{
public:
    KeepHostLocale();
    ~KeepHostLocale();
    KeepHostLocale(const KeepHostLocale&) = delete;
    KeepHostLocale& operator=(const KeepHostLocale&) = delete;

private:
    std::string m_locale;
};

// The widget goes with the application object it was made under: a host that deletes
// its application and makes another gets widgets, fonts and pixmaps made afresh.
void deleteWithTheApplication(QWidget* widget);

} // namespace ulmaro
