// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FocusOutline.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace ulmaro {

FocusOutline::FocusOutline(QWidget* dialog) : QWidget(dialog)
{
    setObjectName(QStringLiteral("focusOutline"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusOutline::follow(QWidget* focused)
{
    if (m_control)
        m_control->removeEventFilter(this);
    m_control = nullptr;
    if (!focused || focused->window() != parentWidget() ||
        !(focused->focusPolicy() & Qt::TabFocus)) {
        hide();
        return;
    }
    m_control = focused;
    focused->installEventFilter(this);
    place();
}

void FocusOutline::place()
{
    if (!m_control || !m_control->isVisible()) {
        hide();
        return;
    }
    const QRect around(m_control->mapTo(parentWidget(), QPoint(0, 0)), m_control->size());
    setGeometry(around.adjusted(-width, -width, width, width));
    raise();
    show();
    // Showing queues a repaint of its own, which comes after the next frame when the focus
    // comes with the window's activation, after its exposure: the update below already
    // puts the ring into that frame, and the queued repaint would only draw it again.
    QCoreApplication::removePostedEvents(this, QEvent::UpdateLater);
    update();
}

bool FocusOutline::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return false;
}

void FocusOutline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect outer = rect();
    // One white pixel outside, two black ones inside it.
    painter.setPen(Qt::NoPen);
    const QRegion ring =
        QRegion(outer).subtracted(QRegion(outer.adjusted(width, width, -width, -width)));
    painter.setClipRegion(ring);
    painter.fillRect(outer, Qt::white);
    painter.fillRect(outer.adjusted(1, 1, -1, -1), Qt::black);
}

} // namespace ulmaro
