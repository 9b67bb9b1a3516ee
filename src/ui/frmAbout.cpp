// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmAbout.h"

#include "Artwork.h"
#include "platform/DeploymentSettings.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
using Kind = ControlSpec::Kind;
const QColor blue(0, 0, 255);

// The vendor's full name on the first line, its web address on the third.
QString vendorText()
{
    const auto settings = DeploymentSettings::current();
    return settings->value(DeploymentSettings::Key::VendorFullName) + u"\n\n"_s +
           settings->value(DeploymentSettings::Key::VendorWebAddress);
}

const DialogDesign& design()
{
    static const DialogDesign design = [] {
        const DialogSpec dialog{.name = u"frmAbout"_s,
                                .caption = u"About ULMARO"_s,
                                .background = Qt::white,
                                .clientTwips = {5910, 4200}};
        // One control a row, its fields packed as the design table gives them.
        // clang-format off
        return DialogDesign{dialog, {
            {.name = u"Image1"_s, .kind = Kind::Picture, .twips = {900, 0, 4125, 1200}},
            {.name = u"Label1"_s, .kind = Kind::Label, .caption = u"Hospital Information System "_s,
             .twips = {0, 1275, 6000, 390}, .font = {u"Arial"_s, 12, true},
             .alignment = Qt::AlignCenter, .foreground = blue},
            // Centred line by line, which a read-only text box would not do.
            {.name = u"Text1"_s, .kind = Kind::Label, .captionFrom = vendorText,
             .twips = {0, 1800, 6000, 1665}, .alignment = Qt::AlignHCenter | Qt::AlignTop,
             .foreground = blue, .background = Qt::white},
            {.name = u"cmdClose(1)"_s, .kind = Kind::Button, .caption = u"&Close"_s,
             .twips = {2400, 3600, 1200, 375}, .tab = 0},
        }};
        // clang-format on
    }();
    return design;
}
} // namespace

AboutControls AboutControls::resolve(const ControlFinder& find)
{
    return {
        .Image1 = find(u"Image1"_s),
        .Text1 = find(u"Text1"_s),
        .cmdClose = find(u"cmdClose(1)"_s),
    };
}

frmAbout::frmAbout(QWidget* parent) : DesignedDialog(design(), parent)
{
    ui.Image1->setPixmap(productLogo(ui.Image1->size()));
    ui.Text1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui.Text1->setAccessibleName(u"Vendor"_s);

    // Enter presses it; Esc rejects the dialog, which is the same.
    ui.cmdClose->setDefault(true);
    connect(ui.cmdClose, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ulmaro
