// SPDX-License-Identifier: LGPL-2.1-or-later
#include "WindowPlacement.h"

#include "Twips.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ulmaro {

namespace {
constexpr int frameWatchMs = 25;
constexpr qint64 frameWatchLimitMs = 10000; // a busy machine's manager can take its time
// The frame the design's controls were placed for: borders and a title bar as a plain
// manager draws them (openbox: 1 and 20 pixels at 96 dpi), with room for borders of up to
// 4 pixels a side, as other platforms draw.
constexpr QSize thinFrameTwips(2 * 60, 15 + 300);
} // namespace

WindowPlacement::WindowPlacement(QWidget* dialog, Designed designed, QSize twips)
    : QObject(dialog), m_dialog(dialog), m_frameWatch(new QTimer(this))
{
    (designed == Designed::ClientArea ? m_clientTwips : m_outerTwips) = twips;
    m_frameWatch->setInterval(frameWatchMs);
    connect(m_frameWatch, &QTimer::timeout, this, &WindowPlacement::followTheFrame);
    dialog->installEventFilter(this);
    applySize();
}

QSize WindowPlacement::designedClient(QSize outerTwips)
{
    return twipsToPixels(outerTwips) - twipsToPixels(thinFrameTwips);
}

void WindowPlacement::setOuterTwips(QSize twips)
{
    m_outerTwips = twips;
    applySize();
}

void WindowPlacement::setTransientParent(QWindow* host)
{
    m_host = host;
}

WindowPlacement* WindowPlacement::of(const QWidget* dialog)
{
    return dialog->findChild<WindowPlacement*>(QString(), Qt::FindDirectChildrenOnly);
}

QRect WindowPlacement::outerFrame(const QWidget* window)
{
    // The window's own margins: QWidget::frameGeometry() can read 1 x 1 for a while
    // after a manager has framed the window.
    const QWindow* handle = window->windowHandle();
    return window->geometry().marginsAdded(handle ? handle->frameMargins() : QMargins());
}

bool WindowPlacement::waitingForTheFrame() const
{
    return m_frameWatch->isActive();
}

QSize WindowPlacement::frame() const
{
    if (!m_dialog->isVisible())
        return QSize(0, 0);
    return outerFrame(m_dialog).size() - m_dialog->size();
}

void WindowPlacement::applySize()
{
    m_frame = frame();
    if (m_outerTwips.isEmpty()) {
        if (!m_clientTwips.isEmpty())
            m_dialog->setFixedSize(twipsToPixels(m_clientTwips));
        return;
    }
    m_dialog->setFixedSize(
        (twipsToPixels(m_outerTwips) - m_frame).expandedTo(designedClient(m_outerTwips)));
}

QRect WindowPlacement::centred() const
{
    QRect outer = outerFrame(m_dialog);
    if (const QScreen* screen = m_dialog->screen())
        outer.moveCenter(screen->availableGeometry().center());
    return outer;
}

void WindowPlacement::centre()
{
    m_dialog->move(centred().topLeft());
}

void WindowPlacement::followTheFrame()
{
    // The manager's frame arrives with no event to Qt, and a move asked before it came can
    // land by the frame's height off: the first seconds of a showing are watched until
    // the frame is known and the window stands where it was put.
    if (!m_dialog->isVisible() || m_frameWatchStarted.hasExpired(frameWatchLimitMs)) {
        m_frameWatch->stop();
        return;
    }
    if (frame() != m_frame)
        applySize();
    if (outerFrame(m_dialog) != centred())
        centre();
    else if (!m_frame.isNull())
        m_frameWatch->stop();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_dialog)
        return false;
    if (event->type() == QEvent::Show) {
        // Before the window is mapped: the compositor or manager learns the owner with it.
        if (QWindow* window = m_dialog->windowHandle(); window && m_host && m_host != window)
            window->setTransientParent(m_host);
        applySize();
        centre();
        if (m_frame.isNull()) {
            m_frameWatchStarted.start();
            m_frameWatch->start();
        }
    } else if (event->type() == QEvent::WindowStateChange &&
               (m_dialog->windowState() & Qt::WindowMinimized) && m_dialog->isVisible()) {
        // A modal dialog never hides alone: its owner goes with it, and a dialog with no
        // owner comes back, so a blocked host is never left without a sign of why.
        if (m_host)
            m_host->showMinimized();
        else
            QTimer::singleShot(0, m_dialog, [dialog = m_dialog] {
                dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
                dialog->raise();
                dialog->activateWindow();
            });
    }
    return false;
}

} // namespace ulmaro
