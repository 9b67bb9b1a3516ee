// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QTimer;
class QWidget;
class QWindow;

namespace ulmaro {

// How large a dialog's window is and where it stands, on every desktop. Its whole
// designed client area shows; a run-time outer size is kept where the window frame
// leaves room for it; the outer frame is centred on the screen at each showing and again
// once the window manager's frame is known (a manager tells it only after it has taken
// the window). Wayland lets no client place its window: there the compositor places it,
// over the host's window when the dialog is transient for it.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    enum class Designed { ClientArea, OuterSize };
    // A dialog designed by its client area, or one whose outer size is set at run time.
    // An outer size is kept under any frame up to a thin one (8 pixels of borders across,
    // 21 of title bar and borders down, at 96 dpi); a thicker frame grows the window, so
    // that the client area the design was drawn for is never cut.
    WindowPlacement(QWidget* dialog, Designed designed, QSize twips);

    // The client area an outer size is designed to give.
    static QSize designedClient(QSize outerTwips);

    void setOuterTwips(QSize twips);
    QSize outerTwips() const { return m_outerTwips; }

    // The window the dialog is kept above and minimised with; none: the dialog stands
    // alone (and comes back when minimised, so no blocked host is left without a sign).
    void setTransientParent(QWindow* host);

    // The window with its frame, as far as the window system has told it.
    static QRect outerFrame(const QWidget* window);

    // Whether size and place still wait for the manager's frame.
    bool waitingForTheFrame() const;

    // The placement a dialog was built with.
    static WindowPlacement* of(const QWidget* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize frame() const;
    void applySize();
    QRect centred() const;
    void centre();
    void followTheFrame();

    QWidget* m_dialog;
    QSize m_clientTwips;
    QSize m_outerTwips;
    QPointer<QWindow> m_host;
    QSize m_frame; // the frame the size was last set for
    QTimer* m_frameWatch;
    QElapsedTimer m_frameWatchStarted;
};

} // namespace ulmaro
