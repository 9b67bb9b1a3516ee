// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "platform/Busy.h"
#include "platform/MessageBox.h"

#include <QPointer>
#include <QString>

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

// The wait pointer over the host's windows, where this thread may show windows at all.
class WaitPointer : public BusyPort
{
public:
    // Also says so to a screen reader, in the active window's description.
    void setBusy(bool busy) override;
    static QString busyText();

private:
    int m_shown = 0; // the pointers set, so that each end restores only its own
    QPointer<QWidget> m_window;
    QString m_description;
};

BusyPort& systemBusy();

} // namespace ulmaro
