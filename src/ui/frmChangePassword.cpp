// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmChangePassword.h"

#include "CapsLockNotice.h"
#include "ControlTable.h"
#include "FocusedButtonEnter.h"
#include "cipher/DeploymentCipher.h"
#include "db/EmployeeLookups.h"
#include "platform/Busy.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"

#include "platform/Text.h"
#include <optional>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

using Kind = ControlSpec::Kind;
using Icon = MessageBoxPort::Icon;

// The table is built at the first call and shared by every later dialog. Measures are in twips, 15
// to a pixel at 96 dpi, so the client area of 5460 by 2850 is 364 by 190 pixels there. The white
// Shape1 band runs from -150 to 5865, past both side edges, and ends at 915, just above the first
// password box at 975. Tab numbers run from the old password down to Close.
const DialogDesign& design()
{
    static const DialogDesign design = [] {
        const FontSpec label{u"Arial"_s, 9.75, true};
        const FontSpec value{u"Arial"_s, 9.75};
        const FontSpec fixedsys{u"Fixedsys"_s, 9};
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        const QColor darkBlue(0, 0, 192);
        // The two read-outs keep the top-left alignment they were drawn with.
        const Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;
        const DialogSpec dialog{.name = u"frmChangePassword"_s,
                                .caption = u"Change User Password"_s,
                                .background = QColor(224, 224, 224),
                                .clientTwips = {5460, 2850},
                                .font = {u"Trebuchet MS"_s, 9}};
        // One control a row, its fields packed as the design table gives them.
        // clang-format off
        return DialogDesign{dialog, {
            {.name = u"Shape1"_s, .kind = Kind::Shape, .twips = {-150, 0, 6015, 915},
             .font = value, .background = Qt::white},
            {.name = u"lbl(0)"_s, .kind = Kind::Label, .caption = u"User ID:"_s,
             .twips = {105, 150, 1950, 300}, .font = label, .alignment = right,
             .foreground = Qt::black},
            {.name = u"lblUserID"_s, .kind = Kind::Label, .caption = u"User ID"_s,
             .twips = {2250, 150, 3000, 360}, .font = value, .alignment = topLeft,
             .foreground = darkBlue},
            {.name = u"lbl(2)"_s, .kind = Kind::Label, .caption = u"User Name:"_s,
             .twips = {105, 525, 1950, 300}, .font = label, .alignment = right,
             .foreground = Qt::black},
            {.name = u"lblUserName"_s, .kind = Kind::Label, .caption = u"User Name"_s,
             .twips = {2250, 525, 3000, 360}, .font = value, .alignment = topLeft,
             .foreground = darkBlue},
            {.name = u"lbl(4)"_s, .kind = Kind::Label, .caption = u"&Old Password:"_s,
             .twips = {105, 1035, 1950, 300}, .font = label, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtOldPassword"_s},
            {.name = u"txtOldPassword"_s, .kind = Kind::PasswordBox,
             .twips = {2250, 975, 3000, 360}, .tab = 0, .font = fixedsys},
            {.name = u"lbl(8)"_s, .kind = Kind::Label, .caption = u"&New Password:"_s,
             .twips = {105, 1485, 1950, 300}, .font = label, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtNewPassword"_s},
            {.name = u"txtNewPassword"_s, .kind = Kind::PasswordBox,
             .twips = {2250, 1425, 3000, 360}, .tab = 1, .font = fixedsys},
            {.name = u"lbl(6)"_s, .kind = Kind::Label, .caption = u"Con&firm Password:"_s,
             .twips = {105, 1935, 1950, 300}, .font = label, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtConfirmPassword"_s},
            {.name = u"txtConfirmPassword"_s, .kind = Kind::PasswordBox,
             .twips = {2250, 1875, 3000, 360}, .tab = 2, .font = fixedsys},
            {.name = u"cmdSave"_s, .kind = Kind::Button, .caption = u"&Save"_s,
             .twips = {2775, 2325, 1200, 375}, .tab = 3, .font = value},
            {.name = u"cmdClose"_s, .kind = Kind::Button, .caption = u"&Close"_s,
             .twips = {4050, 2325, 1200, 375}, .tab = 4, .font = value},
        }};
        // clang-format on
    }();
    return design;
}

} // namespace

// The names must match the design rows letter for letter. The fixed captions, lbl(0) to lbl(8),
// are not looked up because no behaviour touches them.
ChangePasswordControls ChangePasswordControls::resolve(const ControlFinder& find)
{
    return {
        .lblUserID = find(u"lblUserID"_s),
        .lblUserName = find(u"lblUserName"_s),
        .txtOldPassword = find(u"txtOldPassword"_s),
        .txtNewPassword = find(u"txtNewPassword"_s),
        .txtConfirmPassword = find(u"txtConfirmPassword"_s),
        .cmdSave = find(u"cmdSave"_s),
        .cmdClose = find(u"cmdClose"_s),
    };
}

frmChangePassword::frmChangePassword(const DialogPorts& ports, QWidget* parent)
    : DesignedDialog(design(), parent), m_ports(ports)
{
    // Only the confirmation box is filtered: Enter there saves, while Enter in the other two boxes
    // ends in keyPressEvent, which swallows it.
    ui.txtConfirmPassword->installEventFilter(this);
    new CapsLockNotice(m_ports.keyboard,
                       {ui.txtOldPassword, ui.txtNewPassword, ui.txtConfirmPassword}, this);
    connect(ui.cmdSave, &QPushButton::clicked, this, &frmChangePassword::cmdSave_Click);
    // Close needs its own way to reject(), because keyPressEvent keeps Esc from closing the
    // dialog.
    connect(ui.cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    pressOnlyTheFocusedButton(this); // neither button is the default
}

void frmChangePassword::Form_Load()
{
    // The reset comes first; done later, it would put the designed captions back over the number
    // and name written below.
    resetToDesign();
    ui.lblUserID->setText(m_userId);
    // Declared outside the try block so that a failed lookup leaves it empty: the name label is
    // then blanked instead of showing its designed caption, and the dialog stays usable.
    QString name;
    try {
        // Busy lives only inside the try block, so it has ended before a caught error is shown.
        const Busy busy(m_ports.busy);
        name = GetEmployeeFullName(m_userId);
    } catch (const Error& error) {
        m_ports.messages.show(error.description(), applicationTitle, Icon::Critical);
    }
    ui.lblUserName->setText(name);
    ui.txtOldPassword->setFocus();
}

// Hands the condition back so that checks can be chained with ||: the first one that fails shows
// its message, and the later ones are neither evaluated nor reported.
bool frmChangePassword::fails(bool condition, const QString& message, Icon icon)
{
    if (condition)
        m_ports.messages.show(message, applicationTitle, icon);
    return condition;
}

void frmChangePassword::cmdSave_Click()
{
    // The number comes from the label that Form_Load filled, so what is changed is the account the
    // employee sees.
    const QString userId = ui.lblUserID->text();
    const QString oldPassword = ui.txtOldPassword->text();
    const QString newPassword = ui.txtNewPassword->text();
    const QString confirmation = ui.txtConfirmPassword->text();
    const Icon information = Icon::Information;
    // Trimming serves only the test for emptiness; the passwords go on with their spaces, so " ab
    // " stays four characters long. A length of 15 passes and 16 is refused. The confirmation's
    // length needs no check, since it must equal the new password further down.
    if (fails(trimSpaces(oldPassword).isEmpty(), u"Old Password required."_s, information) ||
        fails(trimSpaces(newPassword).isEmpty(), u"New Password required."_s, information) ||
        fails(trimSpaces(confirmation).isEmpty(), u"Confirm Password required."_s, information) ||
        // Longer ones would be cut to fit the password procedures: never stored that way.
        fails(oldPassword.size() > maxPasswordLength || newPassword.size() > maxPasswordLength,
              u"Password must not be longer than %1 characters."_s.arg(maxPasswordLength),
              information))
        return;
    // An empty result means the text is usable. The old password is examined first, and one
    // problem ends the save, so at most one message appears.
    for (const auto& [box, text] :
         {std::pair{u"The old password"_s, oldPassword}, {u"The new password"_s, newPassword}}) {
        if (const QString problem = unusablePasswordCharacter(box, text); !problem.isEmpty()) {
            m_ports.messages.show(problem, applicationTitle, information);
            return;
        }
    }
    try {
        // Held in an optional so that it can end before the messages below while still covering
        // the check; if CheckPassword throws, unwinding ends it before the handler runs.
        std::optional<Busy> busy(std::in_place, m_ports.busy);
        const bool oldAccepted = CheckPassword(userId, oldPassword);
        busy.reset(); // the normal pointer over a message
        // A wrong old password is reported ahead of a mismatch. The comparison is exact, so a
        // difference in case or in a trailing space counts as a mismatch.
        if (fails(!oldAccepted, u"Old Password is invalid."_s, Icon::Critical) ||
            fails(newPassword != confirmation,
                  u"Confirm Password should be the same with New Password."_s, information))
            return;
        // A second busy period covers enciphering and storing only, and it too is over before the
        // handler shows an error.
        const Busy storing(m_ports.busy);
        // The new password is enciphered here, whereas the old one was handed to CheckPassword as
        // typed.
        ChangePassword(userId, cryptWithDeployment(u"E"_s, newPassword));
    } catch (const Error& error) {
        m_ports.messages.show(error.description(), applicationTitle, Icon::Critical);
        // The dialog stays open with the typed texts in place, so the employee can try again.
        return;
    }
    // Reached only when ChangePassword returned without throwing, so an accepted result means that
    // the change went through.
    accept();
}

// Runs the same save as the button. Returning true keeps the key from the line edit, and so from
// travelling on to the dialog's keyPressEvent. Key_Return is the main key and Key_Enter the one on
// the keypad; other events go to the base class.
bool frmChangePassword::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdSave_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmChangePassword::keyPressEvent(QKeyEvent* event)
{
    // Esc and Enter do nothing here: neither button is the default or the cancel one.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // Returning before the base class is what disables these keys: QDialog would reject on Esc
        // and click a default button on Enter. Accepting the event also stops it from going on to
        // a parent widget.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace ulmaro
