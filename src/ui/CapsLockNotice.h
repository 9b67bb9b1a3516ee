// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QObject>

class QLabel;
class QLineEdit;

namespace ulmaro {

class KeyboardLockPort;

// "Caps Lock is on" beside a password box that has the focus while Caps Lock is on: the
// log-on check's refusal tells the employee to mind the case. A small window of its own
// over the dialog, so no designed control moves.
class CapsLockNotice : public QObject
{
public:
    CapsLockNotice(KeyboardLockPort& keyboard, const QList<QLineEdit*>& passwordBoxes,
                   QWidget* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(QLineEdit* box);

    KeyboardLockPort& m_keyboard;
    QLabel* m_notice;
};

} // namespace ulmaro
