// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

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

    // Rows name their fields ({.name = ..., .kind = ..., .twips = {...}}); what a row
    // leaves out has the value given here.
    QString name = {};
    Kind kind = Kind::Label;
    QString caption = {};
    // A caption the deployment supplies (a vendor's name): read at every load, in place
    // of caption, so that it follows the deployment file as it stands then.
    QString (*captionFrom)() = nullptr;
    QRect twips = {};    // left, top, width, height; inside a frame, relative to it
    QString parent = {}; // the frame it sits in; empty for the dialog
    int tab = -1;        // place in the tab order; -1: none
    FontSpec font = {};
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor foreground = {}; // invalid: the palette's
    QColor background = {};
    bool visible = true;
    QString buddy = {}; // the control a label's access key moves to
};

// What a dialog itself is at design time: a fixed single border with a close box and no
// minimise or maximise box, its background colour and font, and its client size (empty
// when the dialog sets its size at run time).
struct DialogSpec
{
    QString name = {};
    QString caption = {};
    QColor background = {};
    QSize clientTwips = {};
    FontSpec font = {};
};

// A dialog's whole design: the dialog itself and the table of its controls.
struct DialogDesign
{
    DialogSpec dialog;
    QList<ControlSpec> controls;
};

// The controls as built, in the order of their table.
using DesignedControls = QList<QWidget*>;

// Makes the dialog what its design says and builds every control of the table under it
// (a dialog designed by its client area gets its WindowPlacement):
// object names, places, fonts, colours, buddies, tab order, and the accessible name of
// each box from its label's caption (without the access key and the colon).
DesignedControls buildDialog(QDialog* dialog, const DialogSpec& spec,
                             const QList<ControlSpec>& table);

// The texts a load gives some controls in place of their designed ones.
using LoadedTexts = QHash<const QWidget*, QString>;

// Puts captions, texts, check marks and visibility back to their designed values (the
// deployment's captions as it gives them now), or to the loaded texts where given.
void applyDesign(const DesignedControls& controls, const QList<ControlSpec>& table,
                 const LoadedTexts& loaded = {});

// Starts the timer once the dialog has painted its first frame after this call, so that
// blocking work the timer starts (a connection, a scan) never leaves an empty window.
void startAfterFirstPaint(QWidget* dialog, QTimer* timer);

// A label's caption as a screen reader should say it: "&Password:" is "Password".
QString spokenCaption(QString caption);

// The dialog's control of that name and kind. A missing one is a fault of the program:
// it throws std::logic_error naming both, in every build, so a dialog that lacks a
// control fails when it is made rather than when the control is first used.
template <typename T> T* control(const QWidget* dialog, const QString& name)
{
    T* found = dialog->findChild<T*>(name);
    if (!found)
        throw std::logic_error(
            (dialog->objectName() + QStringLiteral(" has no control ") + name).toStdString());
    return found;
}

} // namespace ulmaro
