// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FocusedButtonEnter.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace ulmaro {

namespace {

// A button that is not auto-default ignores Enter itself; this presses it.
class EnterOnButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                static_cast<QPushButton*>(watched)->click();
                return true;
            }
        }
        return false;
    }
};

} // namespace

void pressOnlyTheFocusedButton(QDialog* dialog)
{
    auto* enter = new EnterOnButton(dialog);
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        // An auto-default button becomes the default when the dialog shows or it takes the
        // focus, and Qt's dialog then presses it for Enter anywhere.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(enter);
    }
}

} // namespace ulmaro
