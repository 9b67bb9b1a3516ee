// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include <QWidget>

namespace ulmaro {

// A dialog's controls as its design table gives them: the widgets are built from it
// once, and put back to their designed values at every load.
struct FontSpec
{
    QString family = QStringLiteral("Arial");
    qreal points = 9.75;
    bool bold = false;
    bool underline = false;
};

struct ControlSpec
{
    enum class Kind {
        Shape, // a filled rectangle
        Picture,
        Label,
        Link, // a label that acts on a click
        TextBox,
        PasswordBox, // every character shown as '*'
        HintBox,     // read-only, borderless, multi-line, no tab stop
        NoteBox,     // read-only, multi-line, in the tab order
        Button,
        Frame,
        CheckBox,
    };

    QString name;
    Kind kind;
    QString caption;
    QRect twips;         // left, top, width, height; inside a frame, relative to it
    QString parent = {}; // the frame it sits in; empty for the dialog
    int tab = -1;        // place in the tab order; -1: none
    FontSpec font = {};
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor foreground = {}; // invalid: the palette's
    QColor background = {};
    bool visible = true;
    QString buddy = {}; // the control a label's access key moves to
};

// Builds every control under the dialog with its object name, place, font and colours,
// buddies and tab order.
void buildControls(QWidget* dialog, const QList<ControlSpec>& table);

// Puts captions, texts, check marks and visibility back to their designed values.
void applyDesign(QWidget* dialog, const QList<ControlSpec>& table);

template <typename T> T* control(const QWidget* dialog, const QString& name)
{
    T* found = dialog->findChild<T*>(name);
    Q_ASSERT_X(found, "control", qPrintable(name));
    return found;
}

} // namespace ulmaro
