// SPDX-License-Identifier: LGPL-2.1-or-later
#include "WidgetMessageBox.h"

#include "FocusOutline.h"
#include "GuiHost.h"
#include "WindowSystem.h"
#include "platform/Logging.h"

#include <QAccessible>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

using namespace Qt::StringLiterals;

namespace ulmaro {

MessageBoxPort::Answer WidgetMessageBox::show(const QString& text, const QString& title, Icon icon,
                                              Buttons buttons)
{
    if (const std::optional<Error> refused = whyNoWindow()) {
        qCWarning(componentLog).noquote()
            << u"A message was not shown (%1): %2"_s.arg(refused->description(), text);
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    QMessageBox box(m_parent ? m_parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("messageBox"));
    markAsComponentWindow(&box);
    new FocusOutline(&box);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (buttons == Buttons::RetryCancel) {
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // A short message would make a box too narrow for its title, which the window manager
    // then cuts ("L... r"): room for the title, in a face up to a tenth wider, and for the
    // title bar's icon and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QFontMetrics metrics(box.font());
        const int titleRoom = metrics.horizontalAdvance(title) * 11 / 10 + 7 * metrics.height();
        grid->addItem(new QSpacerItem(titleRoom, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A message box must show the normal pointer even inside blocking work.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    if (answer == QMessageBox::Retry)
        return Answer::Retry;
    if (answer == QMessageBox::Cancel)
        return Answer::Cancel;
    return Answer::Ok;
}

namespace {
// Whether the window is busy, told to a screen reader: its state and its description,
// which a reader speaks when it changes.
void announceBusy(QWidget* window, const QString& description)
{
    window->setAccessibleDescription(description);
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}
} // namespace

void WaitPointer::setBusy(bool busy)
{
    if (busy && !whyNoWindow()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (m_shown++ == 0) {
            m_window = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                         : QApplication::activeWindow();
            if (m_window) {
                m_description = m_window->accessibleDescription();
                announceBusy(m_window, busyText());
            }
        }
    } else if (!busy && m_shown > 0) {
        QApplication::restoreOverrideCursor();
        if (--m_shown == 0 && m_window)
            announceBusy(m_window, m_description);
    }
}

QString WaitPointer::busyText()
{
    return u"Busy, please wait."_s;
}

BusyPort& systemBusy()
{
    static WaitPointer pointer;
    return pointer;
}

} // namespace ulmaro
