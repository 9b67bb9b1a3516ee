// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;
class QLineEdit;

namespace ulmaro {

class KeyboardLockPort;

// "Caps Lock is on" beside a password box that has the focus while Caps Lock is on: the
// log-on check's refusal tells the employee to mind the case. A small window of its own
// over the dialog, so no designed control moves; it follows its box when the dialog moves
// or changes its layout and goes when the dialog goes. A screen reader hears it as part of
// the box's description, which changes with it.
class CapsLockNotice : public QObject
{
public:
    CapsLockNotice(KeyboardLockPort& keyboard, const QList<QLineEdit*>& passwordBoxes,
                   QWidget* dialog);

    static QString text();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(QLineEdit* box);
    void hide();
    void describe(QLineEdit* box, bool on);

    KeyboardLockPort& m_keyboard;
    QWidget* m_dialog;
    QLabel* m_notice;
    QPointer<QLineEdit> m_box; // the box the notice stands beside
};

} // namespace ulmaro
