// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QPointer>
#include <QWidget>

namespace ulmaro {

// A ring drawn around the control that has the keyboard focus, over every other control of
// its dialog: a black band inside a white one, so that on any background (the logon
// dialog's blue, the grey panels, white) one of them stands out at well over 3:1, and a
// keyboard user always sees what Enter or Space will act on.
class FocusOutline : public QWidget
{
public:
    explicit FocusOutline(QWidget* dialog);

    static constexpr int width = 3; // pixels outside the control

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();

    QPointer<QWidget> m_control;
};

} // namespace ulmaro
