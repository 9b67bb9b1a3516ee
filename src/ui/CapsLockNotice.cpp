// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CapsLockNotice.h"

#include "platform/KeyboardLock.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
// Shows and hides a small label beside the focused password box, driven by events filtered from
// the boxes and their dialog. Key, focus and move events lead to update(), which checks focus,
// visibility and Caps Lock afresh, then either places the label or takes it down. m_box records
// which box the label stands beside, and describe() keeps that box's accessible description in
// step. The filter consumes nothing, so boxes and dialog still handle their own events.
constexpr char designedDescription[] = "ulmaroDesignedDescription";
}

CapsLockNotice::CapsLockNotice(KeyboardLockPort& keyboard, const QList<QLineEdit*>& passwordBoxes,
                               QWidget* dialog)
    : QObject(dialog), m_keyboard(keyboard), m_dialog(dialog),
      m_notice(new QLabel(text(), dialog, Qt::ToolTip))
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
    dialog->installEventFilter(this);
}

QString CapsLockNotice::text()
{
    return u"Caps Lock is on"_s;
}

bool CapsLockNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dialog) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            if (m_box)
                update(m_box);
            break;
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            hide();
            break;
        case QEvent::WindowStateChange:
            if (m_dialog->isMinimized())
                hide();
            break;
        default:
            break;
        }
        return false;
    }
    auto* box = qobject_cast<QLineEdit*>(watched); // none while the box is being destroyed
    if (!box)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The modifiers go to the port before update() asks it for the Caps Lock state.
        m_keyboard.keyEventSeen(static_cast<QKeyEvent*>(event)->nativeModifiers());
        update(box);
        break;
    case QEvent::FocusIn:
    case QEvent::Move: // the layout moved the box
        update(box);
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
        if (box == m_box)
            hide();
        break;
    default:
        break;
    }
    return false;
}

void CapsLockNotice::update(QLineEdit* box)
{
    if (!box->hasFocus() || !box->isVisible() || !m_keyboard.capsLockOn()) {
        // A box that fails the test may take down its own notice, but not one standing beside
        // another box.
        if (box == m_box || !m_box)
            hide();
        return;
    }
    if (m_box && m_box != box)
        describe(m_box, false);
    m_box = box;
    describe(box, true);
    m_notice->adjustSize();
    // The label is a window of its own, so it is placed in screen coordinates: 4 pixels right of
    // the box, level with its top.
    m_notice->move(box->mapToGlobal(QPoint(box->width() + 4, 0)));
    m_notice->show();
}

void CapsLockNotice::hide()
{
    m_notice->hide();
    if (m_box)
        describe(m_box, false);
    m_box = nullptr;
}

// The first call saves the box's description as a property before changing it, so that switching
// off can restore it. With "Case matters" designed, on gives "Caps Lock is on. Case matters"; with
// nothing designed, "Caps Lock is on."
void CapsLockNotice::describe(QLineEdit* box, bool on)
{
    // Setting the description tells a screen reader that it changed.
    if (!box->property(designedDescription).isValid())
        box->setProperty(designedDescription, box->accessibleDescription());
    const QString designed = box->property(designedDescription).toString();
    const QString wanted =
        on ? (designed.isEmpty() ? text() + u'.' : text() + u". "_s + designed) : designed;
    if (box->accessibleDescription() != wanted)
        box->setAccessibleDescription(wanted);
}

} // namespace ulmaro
