// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "platform/MessageBox.h"

class QWidget;

namespace ulmaro {

// The message-box port shown as a real, modal QMessageBox over the given window. No
// other code builds a QMessageBox.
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
};

// Widgets need a QApplication; a host without one gets one made on first use. False
// when the host runs a QCoreApplication, on which no window can be shown.
bool ensureWidgetApplication();

} // namespace ulmaro
