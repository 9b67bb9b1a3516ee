// SPDX-License-Identifier: LGPL-2.1-or-later
// The logon dialog as designed: its controls, places, fonts and colours.
#include "frmMainDesign.h"

#include "platform/DeploymentSettings.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

using Kind = ControlSpec::Kind;

// Shared by the band across the top, the captions that stand directly on the form's blue and the
// text boxes in both frames, so a change here recolours all three.
const QColor white(255, 255, 255);
// For the version in the white band and the build label on the blue form; it has to stay readable
// on both.
const QColor silver(192, 192, 192);
// Marks the vendor name and the about link.
const QColor blue(0, 0, 255);
const QColor formBlue(53, 125, 174);
// A lighter tone than formBlue, so that the key hints stand out from the form as a box of their
// own.
const QColor hintBlue(93, 145, 192);
// Background of both frames; the captions inside them are black for that reason, while those on
// the form are white.
const QColor panelGrey(224, 224, 224);
const QColor buttonFace(240, 240, 240);
// Captions end just short of their boxes: "Employee Number:" ends at 1050 + 1800 = 2850 twips and
// its box starts at 3000. Moving a box therefore means moving its label too.
const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

// Text of the note beside the server panel. The adjacent literals join into one string before the
// suffix applies, so each line break has to be written as \n. The designed text of
// txtDriverConnection is the first Native form listed here. This string is built during static
// initialisation, so logonDialogDesign() must not be called from another file's static
// initialiser.
const QString driverHelp =
    u"SQL 2000 - Driver Connection \n--------\nODBC:\n Driver = {SQL Server}\n"
    "Native:\n Provider = SQLOLEDB\n\nSQL 2005\n--------\nODBC\n"
    " Driver = {SQL Native Client}\nNative:\n Provider = SQLNCLI\n"_s;

// The table stores this function, not its result, so building the design does not read the
// setting. A plain caption would keep whatever name was current when the static table was first
// built.
QString vendorShortName()
{
    return DeploymentSettings::current()->value(DeploymentSettings::Key::VendorShortName);
}

} // namespace

// Every call returns the same read-only table. Positions and sizes are in twips, 15 to a pixel at
// 96 dpi: the number box of 2460 by 360 is 164 by 24 pixels. Rows with a parent are placed from
// that frame's corner. The time frame ends at 2640 + 1455 = 4095, just above the server panel at
// 4200, which ends at 7185, inside the expanded height of 7800. The compact height is 3000, so the
// panel lies wholly below it, but the time frame starts inside it and depends on being hidden.
const DialogDesign& logonDialogDesign()
{
    // The lambda runs once, on the first call, and C++ makes that safe when threads race for it.
    // Rows refer to each other by name, through parent and buddy, so renaming a control means
    // changing those rows as well. The letters after & (E, P, N, X, V, D, U, A, T, S) are all
    // different; a repeated one would make its Alt key ambiguous. Tab numbers have gaps and set an
    // order only: Test Connection (16) comes before the driver box (20), although it stands below
    // it.
    static const DialogDesign design = [] {
        // Names no face or size, so it takes FontSpec's defaults; changing those changes the rows
        // that use it.
        const FontSpec arial{};
        // Sizes are in points, which is why they are fractional: at 96 dpi 9.75 is 13 pixels and
        // 8.25 is 11.
        const FontSpec arialBold{u"Arial"_s, 9.75, true};
        // For the two password boxes, the employee's and the server login's.
        const FontSpec fixedsys{u"Fixedsys"_s, 9};
        // A fixed-pitch face for the two time boxes, which stand one above the other at the same
        // left edge, so that their digits line up in columns.
        const FontSpec courier{u"Courier New"_s, 8.25};
        // Names the frame in its own row and the parent in its children's rows, so the two cannot
        // drift apart.
        const QString panel = u"fraServer"_s;
        // Used as the parent of the time rows only. The frame's own row spells the name out again,
        // so both have to be changed together.
        const QString timePanel = u"fraTime"_s;
        // Its size is set at run time: compact or expanded.
        const DialogSpec dialog{
            .name = u"frmMain"_s, .caption = u"ULMARO Logon"_s, .background = formBlue};
        // One control a row, its fields packed as the design table gives them.
        // clang-format off
        return DialogDesign{dialog, {
            {.name = u"Shape1"_s, .kind = Kind::Shape, .twips = {120, 0, 9915, 1215}, .font = arial,
             .background = white},
            {.name = u"imgUlmaroLogo"_s, .kind = Kind::Picture, .twips = {0, 0, 4125, 1200}},
            {.name = u"Label2(6)"_s, .kind = Kind::Label, .caption = u"v5.5"_s,
             .twips = {6000, 0, 1395, 585}, .font = {u"Arial"_s, 26.25, true}, .alignment = right,
             .foreground = silver},
            {.name = u"Label2(7)"_s, .kind = Kind::Label, .captionFrom = vendorShortName,
             .twips = {5400, 600, 1995, 285}, .font = arialBold, .alignment = right,
             .foreground = blue},
            {.name = u"lblAbout(8)"_s, .kind = Kind::Link, .caption = u"about..."_s,
             .twips = {6450, 825, 945, 285}, .font = {u"Arial"_s, 9.75, false, true},
             .alignment = right, .foreground = blue},
            {.name = u"Image2(0)"_s, .kind = Kind::Picture, .twips = {225, 1275, 720, 720}},
            {.name = u"Label2(0)"_s, .kind = Kind::Label, .caption = u"&Employee Number:"_s,
             .twips = {1050, 1380, 1800, 300}, .font = arial, .alignment = right,
             .foreground = white, .buddy = u"txtIDNumber"_s},
            {.name = u"txtIDNumber"_s, .kind = Kind::TextBox, .twips = {3000, 1320, 2460, 360},
             .tab = 1, .font = arial},
            // A text box of no font of its own: the dialogs' default face.
            {.name = u"txtInfo"_s, .kind = Kind::HintBox,
             .caption = u"F11 - Finger Scan\nF12 - Change Password\n"_s,
             .twips = {5520, 1320, 1695, 480}, .font = {u"MS Sans Serif"_s, 8.25},
             .foreground = white, .background = hintBlue},
            {.name = u"Label2(1)"_s, .kind = Kind::Label, .caption = u"&Password:"_s,
             .twips = {1050, 1785, 1800, 300}, .font = arial, .alignment = right,
             .foreground = white, .buddy = u"txtPassword"_s},
            {.name = u"txtPassword"_s, .kind = Kind::PasswordBox, .twips = {3000, 1725, 2460, 360},
             .tab = 3, .font = fixedsys},
            {.name = u"cmdCheckNetTime(3)"_s, .kind = Kind::Button, .caption = u"Time Sync"_s,
             .twips = {120, 2160, 1200, 375}, .tab = 24},
            {.name = u"cmdMain(2)"_s, .kind = Kind::Button, .caption = u"Server"_s,
             .twips = {1650, 2175, 1200, 375}, .tab = 4, .font = arial, .visible = false},
            {.name = u"cmdMain(0)"_s, .kind = Kind::Button, .caption = u"E&nter"_s,
             .twips = {3000, 2160, 1200, 375}, .tab = 5},
            {.name = u"cmdMain(1)"_s, .kind = Kind::Button, .caption = u"E&xit"_s,
             .twips = {4275, 2175, 1200, 375}, .tab = 6},
            {.name = u"lblBuild"_s, .kind = Kind::Label, .caption = u"b"_s,
             .twips = {6120, 2280, 1395, 225}, .font = arialBold, .alignment = right,
             .foreground = silver},
            {.name = panel, .kind = Kind::Frame, .caption = u"Server Login"_s,
             .twips = {75, 4200, 5565, 2985}, .font = arialBold, .foreground = QColor(64, 64, 64),
             .background = panelGrey, .visible = false},
            {.name = u"Label2(2)"_s, .kind = Kind::Label, .caption = u"Ser&ver:"_s,
             .twips = {975, 285, 1800, 300}, .parent = panel, .font = arial, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtLogIn(0)"_s},
            {.name = u"txtLogIn(0)"_s, .kind = Kind::TextBox, .caption = u"(LOCAL)"_s,
             .twips = {2850, 225, 2460, 360}, .parent = panel, .tab = 9, .font = arial,
             .foreground = Qt::black, .background = white},
            {.name = u"Label2(3)"_s, .kind = Kind::Label, .caption = u"&Database:"_s,
             .twips = {975, 660, 1800, 300}, .parent = panel, .font = arial, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtLogIn(1)"_s},
            {.name = u"txtLogIn(1)"_s, .kind = Kind::TextBox, .caption = u"PASSWORD"_s,
             .twips = {2850, 600, 2460, 360}, .parent = panel, .tab = 11, .font = arial,
             .foreground = Qt::black, .background = white},
            {.name = u"Label2(4)"_s, .kind = Kind::Label, .caption = u"&User:"_s,
             .twips = {975, 1035, 1800, 300}, .parent = panel, .font = arial, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtLogIn(2)"_s},
            {.name = u"txtLogIn(2)"_s, .kind = Kind::TextBox, .twips = {2850, 975, 2460, 360},
             .parent = panel, .tab = 13, .font = arial, .foreground = Qt::black,
             .background = white},
            {.name = u"Label2(5)"_s, .kind = Kind::Label, .caption = u"P&assword:"_s,
             .twips = {975, 1410, 1800, 300}, .parent = panel, .font = arial, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtLogIn(3)"_s},
            {.name = u"txtLogIn(3)"_s, .kind = Kind::PasswordBox, .twips = {2850, 1350, 2460, 360},
             .parent = panel, .tab = 15, .font = fixedsys, .foreground = Qt::black,
             .background = white},
            {.name = u"Label2(10)"_s, .kind = Kind::Label, .caption = u"Driver Connection:"_s,
             .twips = {375, 1785, 2400, 300}, .parent = panel, .font = arial, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtDriverConnection"_s},
            {.name = u"txtDriverConnection"_s, .kind = Kind::TextBox,
             .caption = u"Provider=SQLOLEDB"_s, .twips = {2850, 1725, 1410, 360}, .parent = panel,
             .tab = 20, .font = {u"Arial Narrow"_s, 8.25}, .foreground = Qt::black,
             .background = white},
            {.name = u"cmdDefault"_s, .kind = Kind::Button, .caption = u"Default"_s,
             .twips = {4350, 1725, 960, 375}, .parent = panel, .tab = 23},
            {.name = u"cmdConnect"_s, .kind = Kind::Button, .caption = u"&Test Connection"_s,
             .twips = {2850, 2175, 2460, 375}, .parent = panel, .tab = 16},
            {.name = u"chkFingerScan"_s, .kind = Kind::CheckBox, .caption = u"Auto Finger Scan"_s,
             .twips = {2880, 2640, 1815, 255}, .parent = panel, .tab = 33, .font = arial,
             .foreground = Qt::black},
            // Shown with the panel only: outside the compact window it must not take focus.
            {.name = u"Text1"_s, .kind = Kind::NoteBox, .caption = driverHelp,
             .twips = {5760, 4200, 3915, 2985}, .tab = 22, .font = {u"Arial"_s, 8.25},
             .foreground = Qt::black, .background = buttonFace, .visible = false},
            {.name = u"fraTime"_s, .kind = Kind::Frame, .caption = u"Time Synchronize"_s,
             .twips = {120, 2640, 5535, 1455}, .font = arialBold, .background = panelGrey,
             .visible = false},
            {.name = u"Label2(8)"_s, .kind = Kind::Label, .caption = u"Current System Time:"_s,
             .twips = {375, 180, 2400, 300}, .parent = timePanel, .font = arial,
             .alignment = right, .foreground = Qt::black, .buddy = u"txtCurrTime"_s},
            {.name = u"txtCurrTime"_s, .kind = Kind::TextBox, .twips = {2925, 120, 2460, 360},
             .parent = timePanel, .tab = 25, .font = courier, .foreground = Qt::black,
             .background = white},
            {.name = u"Label2(9)"_s, .kind = Kind::Label, .caption = u"Database Server Time:"_s,
             .twips = {0, 645, 2775, 300}, .parent = timePanel, .font = arial, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtServerTime"_s},
            {.name = u"txtServerTime"_s, .kind = Kind::TextBox, .twips = {2925, 570, 2460, 360},
             .parent = timePanel, .tab = 26, .font = courier, .foreground = Qt::black,
             .background = white},
            {.name = u"cmdSync"_s, .kind = Kind::Button, .caption = u"&Sync Local Time"_s,
             .twips = {2925, 1020, 2475, 375}, .parent = timePanel, .tab = 27, .font = arial},
        }};
        // clang-format on
    }();
    return design;
}

} // namespace ulmaro
