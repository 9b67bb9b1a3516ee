// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CapsLockNotice.h"

#include "platform/KeyboardLock.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace ulmaro {

CapsLockNotice::CapsLockNotice(KeyboardLockPort& keyboard, const QList<QLineEdit*>& passwordBoxes,
                               QWidget* dialog)
    : QObject(dialog), m_keyboard(keyboard),
      m_notice(new QLabel(u"Caps Lock is on"_s, dialog, Qt::ToolTip))
{
    m_notice->setObjectName(u"capsLockNotice"_s);
    m_notice->setMargin(3);
    m_notice->setFrameShape(QFrame::Box);
    m_notice->setAutoFillBackground(true);
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    m_notice->setPalette(palette);
    for (QLineEdit* box : passwordBoxes)
        box->installEventFilter(this);
}

bool CapsLockNotice::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched); // none while the box is being destroyed
    if (!box)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        update(box);
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
        m_notice->hide();
        break;
    default:
        break;
    }
    return false;
}

void CapsLockNotice::update(QLineEdit* box)
{
    if (!box->hasFocus() || !box->isVisible() || !m_keyboard.capsLockOn()) {
        m_notice->hide();
        return;
    }
    m_notice->adjustSize();
    m_notice->move(box->mapToGlobal(QPoint(box->width() + 4, 0)));
    m_notice->show();
}

} // namespace ulmaro
