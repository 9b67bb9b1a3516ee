// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ControlTable.h"

#include <QDialog>

#include <functional>

namespace ulmaro {

// Finds the controls of a dialog for its typed controls, once, by the names of its
// design: `.txtIDNumber = find(u"txtIDNumber"_s)` takes the member's type (see control()).
class ControlFinder
{
public:
    explicit ControlFinder(const QWidget* dialog) : m_dialog(dialog) {}

    struct Found
    {
        const QWidget* dialog;
        QString name;
        template <typename T> operator T*() const { return control<T>(dialog, name); }
    };
    Found operator()(const QString& name) const { return {m_dialog, name}; }

private:
    const QWidget* m_dialog;
};

// Throws Error (FormShown) while the dialog is open.
void requireNotShown(const QDialog& dialog);

// What every dialog of the component stands on: its design, the widgets built from it,
// the typed controls its behaviour works on (Controls::resolve, called once after the
// build), the reset to the designed values that starts each load, and the modal
// showing. Controls is a struct of typed pointers with a static resolve(ControlFinder).
template <typename Controls> class DesignedDialog : public QDialog
{
public:
    // Loads the dialog (load) and shows it modally; gives exec()'s result. Asked again
    // while it is open (from a timer or a host callback): throws Error (FormShown) and
    // then loads, shows and changes nothing.
    int showModalOnce(const std::function<void()>& load = {})
    {
        requireNotShown(*this);
        if (load)
            load();
        return exec();
    }

protected:
    DesignedDialog(const DialogDesign& design, QWidget* parent)
        : QDialog(parent), m_design(design),
          m_built(buildDialog(this, design.dialog, design.controls)),
          ui(Controls::resolve(ControlFinder(this)))
    {
    }

    // Captions, texts, check marks and visibility as designed, or the texts the load has
    // read for some controls: the start of every load. A control that stands as it
    // should is not written again.
    void resetToDesign(const LoadedTexts& loaded = {})
    {
        applyDesign(m_built, m_design.controls, loaded);
    }

    const DialogDesign& m_design;
    const DesignedControls m_built; // in the order of the design's table
    const Controls ui;
};

} // namespace ulmaro
