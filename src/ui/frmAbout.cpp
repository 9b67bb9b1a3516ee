// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmAbout.h"

#include "Artwork.h"
#include "ControlTable.h"
#include "platform/DeploymentSettings.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
using Kind = ControlSpec::Kind;
const QColor blue(0, 0, 255);

QList<ControlSpec> design()
{
    const auto settings = DeploymentSettings::current();
    const QString vendor = settings->value(DeploymentSettings::Key::VendorFullName) + u"\n\n"_s +
                           settings->value(DeploymentSettings::Key::VendorWebAddress);
    // One control a row, its fields packed as the design table gives them.
    // clang-format off
    return {
        {.name = u"Image1"_s, .kind = Kind::Picture, .twips = {900, 0, 4125, 1200}},
        {.name = u"Label1"_s, .kind = Kind::Label, .caption = u"Hospital Information System "_s,
         .twips = {0, 1275, 6000, 390}, .font = {u"Arial"_s, 12, true},
         .alignment = Qt::AlignCenter, .foreground = blue},
        // Centred line by line, which a read-only text box would not do.
        {.name = u"Text1"_s, .kind = Kind::Label, .caption = vendor,
         .twips = {0, 1800, 6000, 1665}, .alignment = Qt::AlignHCenter | Qt::AlignTop,
         .foreground = blue, .background = Qt::white},
        {.name = u"cmdClose(1)"_s, .kind = Kind::Button, .caption = u"&Close"_s,
         .twips = {2400, 3600, 1200, 375}, .tab = 0},
    };
    // clang-format on
}
} // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    buildDialog(this, {u"frmAbout"_s, u"About ULMARO"_s, Qt::white, {5910, 4200}}, design());
    auto* logo = control<QLabel>(this, u"Image1"_s);
    logo->setPixmap(productLogo(logo->size()));
    auto* text = control<QLabel>(this, u"Text1"_s);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAccessibleName(u"Vendor"_s);

    auto* close = control<QPushButton>(this, u"cmdClose(1)"_s);
    close->setDefault(true); // Enter presses it; Esc rejects the dialog, which is the same
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ulmaro
