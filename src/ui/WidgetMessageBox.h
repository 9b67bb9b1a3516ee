// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "platform/MessageBox.h"

class QWidget;

namespace ulmaro {

// The message-box port shown as a real, modal QMessageBox over the given window. No
// other code builds a QMessageBox. Where this thread may show no window (see GuiHost.h)
// nothing is shown: the prompt goes to the component's log and is answered Ok or Cancel,
// and the caller's result still carries the failure.
class WidgetMessageBox : public MessageBoxPort
{
public:
    explicit WidgetMessageBox(QWidget* parent = nullptr) : m_parent(parent) {}
    Answer show(const QString& text, const QString& title, Icon icon, Buttons buttons) override;

private:
    QWidget* m_parent;
};

// The wait pointer while blocking work runs; restored however the work ends.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown; // only where a window may be shown
};

} // namespace ulmaro
