// SPDX-License-Identifier: LGPL-2.1-or-later
// The logon dialog as designed: its controls, places, fonts and colours.
#include "frmMainDesign.h"

#include "platform/DeploymentSettings.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

using Kind = ControlSpec::Kind;

const QColor white(255, 255, 255);
const QColor silver(192, 192, 192);
const QColor blue(0, 0, 255);
const QColor formBlue(53, 125, 174);
const QColor hintBlue(93, 145, 192);
const QColor panelGrey(224, 224, 224);
const QColor buttonFace(240, 240, 240);
const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

const QString driverHelp =
    u"SQL 2000 - Driver Connection \n--------\nODBC:\n Driver = {SQL Server}\n"
    "Native:\n Provider = SQLOLEDB\n\nSQL 2005\n--------\nODBC\n"
    " Driver = {SQL Native Client}\nNative:\n Provider = SQLNCLI\n"_s;

} // namespace

const QList<ControlSpec>& logonDialogDesign()
{
    static const QList<ControlSpec> table = [] {
        const FontSpec arial{};
        const FontSpec arialBold{u"Arial"_s, 9.75, true};
        const FontSpec fixedsys{u"Fixedsys"_s, 9};
        const FontSpec courier{u"Courier New"_s, 8.25};
        const QString vendor =
            DeploymentSettings::current()->value(DeploymentSettings::Key::VendorShortName);
        const QString panel = u"fraServer"_s;
        // One control a line, as the design table reads.
        // clang-format off
        return QList<ControlSpec>{
            {u"Shape1"_s, Kind::Shape, {}, {120, 0, 9915, 1215}, {}, -1, arial, {}, {}, white},
            {u"imgUlmaroLogo"_s, Kind::Picture, {}, {0, 0, 4125, 1200}},
            {u"Label2(6)"_s, Kind::Label, u"v5.5"_s, {6000, 0, 1395, 585}, {}, -1,
             {u"Arial"_s, 26.25, true}, right, silver},
            {u"Label2(7)"_s, Kind::Label, vendor, {5400, 600, 1995, 285}, {}, -1, arialBold, right,
             blue},
            {u"lblAbout(8)"_s, Kind::Link, u"about..."_s, {6450, 825, 945, 285}, {}, -1,
             {u"Arial"_s, 9.75, false, true}, right, blue},
            {u"Image2(0)"_s, Kind::Picture, {}, {225, 1275, 720, 720}},
            {u"Label2(0)"_s, Kind::Label, u"&Employee Number:"_s, {1050, 1380, 1800, 300}, {}, -1,
             arial, right, white, {}, true, u"txtIDNumber"_s},
            {u"txtIDNumber"_s, Kind::TextBox, {}, {3000, 1320, 2460, 360}, {}, 1, arial},
            // A text box of no font of its own: the dialogs' default face.
            {u"txtInfo"_s, Kind::HintBox, u"F11 - Finger Scan\nF12 - Change Password\n"_s,
             {5520, 1320, 1695, 480}, {}, -1, {u"MS Sans Serif"_s, 8.25}, {}, white, hintBlue},
            {u"Label2(1)"_s, Kind::Label, u"&Password:"_s, {1050, 1785, 1800, 300}, {}, -1, arial,
             right, white, {}, true, u"txtPassword"_s},
            {u"txtPassword"_s, Kind::PasswordBox, {}, {3000, 1725, 2460, 360}, {}, 3, fixedsys},
            {u"cmdCheckNetTime(3)"_s, Kind::Button, u"Time Sync"_s, {120, 2160, 1200, 375}, {}, 24},
            {u"cmdMain(2)"_s, Kind::Button, u"Server"_s, {1650, 2175, 1200, 375}, {}, 4, arial, {},
             {}, {}, false},
            {u"cmdMain(0)"_s, Kind::Button, u"E&nter"_s, {3000, 2160, 1200, 375}, {}, 5},
            {u"cmdMain(1)"_s, Kind::Button, u"E&xit"_s, {4275, 2175, 1200, 375}, {}, 6},
            {u"lblBuild"_s, Kind::Label, u"b"_s, {6120, 2280, 1395, 225}, {}, -1, arialBold, right,
             silver},
            {panel, Kind::Frame, u"Server Login"_s, {75, 4200, 5565, 2985}, {}, -1, arialBold, {},
             QColor(64, 64, 64), panelGrey, false},
            {u"Label2(2)"_s, Kind::Label, u"Ser&ver:"_s, {975, 285, 1800, 300}, panel, -1, arial,
             right, Qt::black, {}, true, u"txtLogIn(0)"_s},
            {u"txtLogIn(0)"_s, Kind::TextBox, u"(LOCAL)"_s, {2850, 225, 2460, 360}, panel, 9, arial,
             {}, Qt::black, white},
            {u"Label2(3)"_s, Kind::Label, u"&Database:"_s, {975, 660, 1800, 300}, panel, -1, arial,
             right, Qt::black, {}, true, u"txtLogIn(1)"_s},
            {u"txtLogIn(1)"_s, Kind::TextBox, u"PASSWORD"_s, {2850, 600, 2460, 360}, panel, 11,
             arial, {}, Qt::black, white},
            {u"Label2(4)"_s, Kind::Label, u"&User:"_s, {975, 1035, 1800, 300}, panel, -1, arial,
             right, Qt::black, {}, true, u"txtLogIn(2)"_s},
            {u"txtLogIn(2)"_s, Kind::TextBox, {}, {2850, 975, 2460, 360}, panel, 13, arial, {},
             Qt::black, white},
            {u"Label2(5)"_s, Kind::Label, u"P&assword:"_s, {975, 1410, 1800, 300}, panel, -1, arial,
             right, Qt::black, {}, true, u"txtLogIn(3)"_s},
            {u"txtLogIn(3)"_s, Kind::PasswordBox, {}, {2850, 1350, 2460, 360}, panel, 15, fixedsys,
             {}, Qt::black, white},
            {u"Label2(10)"_s, Kind::Label, u"Driver Connection:"_s, {375, 1785, 2400, 300}, panel, -1,
             arial, right, Qt::black, {}, true, u"txtDriverConnection"_s},
            {u"txtDriverConnection"_s, Kind::TextBox, u"Provider=SQLOLEDB"_s,
             {2850, 1725, 1410, 360}, panel, 20, {u"Arial Narrow"_s, 8.25}, {}, Qt::black, white},
            {u"cmdDefault"_s, Kind::Button, u"Default"_s, {4350, 1725, 960, 375}, panel, 23},
            {u"cmdConnect"_s, Kind::Button, u"&Test Connection"_s, {2850, 2175, 2460, 375}, panel,
             16},
            {u"chkFingerScan"_s, Kind::CheckBox, u"Auto Finger Scan"_s, {2880, 2640, 1815, 255},
             panel, 33, arial, {}, Qt::black},
            // Shown with the panel only: outside the compact window it must not take focus.
            {u"Text1"_s, Kind::NoteBox, driverHelp, {5760, 4200, 3915, 2985}, {}, 22,
             {u"Arial"_s, 8.25}, {}, Qt::black, buttonFace, false},
            {u"fraTime"_s, Kind::Frame, u"Time Synchronize"_s, {120, 2640, 5535, 1455}, {}, -1,
             arialBold, {}, {}, panelGrey, false},
            {u"Label2(8)"_s, Kind::Label, u"Current System Time:"_s, {375, 180, 2400, 300},
             u"fraTime"_s, -1, arial, right, Qt::black, {}, true, u"txtCurrTime"_s},
            {u"txtCurrTime"_s, Kind::TextBox, {}, {2925, 120, 2460, 360}, u"fraTime"_s, 25, courier,
             {}, Qt::black, white},
            {u"Label2(9)"_s, Kind::Label, u"Database Server Time:"_s, {0, 645, 2775, 300},
             u"fraTime"_s, -1, arial, right, Qt::black, {}, true, u"txtServerTime"_s},
            {u"txtServerTime"_s, Kind::TextBox, {}, {2925, 570, 2460, 360}, u"fraTime"_s, 26,
             courier, {}, Qt::black, white},
            {u"cmdSync"_s, Kind::Button, u"&Sync Local Time"_s, {2925, 1020, 2475, 375},
             u"fraTime"_s, 27, arial},
        };
        // clang-format on
    }();
    return table;
}

const DialogSpec& logonDialogSpec()
{
    // Its size is set at run time: compact or expanded.
    static const DialogSpec spec{u"frmMain"_s, u"ULMARO Logon"_s, formBlue};
    return spec;
}

} // namespace ulmaro
