// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmChangePassword.h"

#include "CapsLockNotice.h"
#include "ControlTable.h"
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

const QList<ControlSpec>& design()
{
    static const QList<ControlSpec> table = [] {
        const FontSpec label{u"Arial"_s, 9.75, true};
        const FontSpec value{u"Arial"_s, 9.75};
        const FontSpec fixedsys{u"Fixedsys"_s, 9};
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        const QColor darkBlue(0, 0, 192);
        // One control a line, as the design table reads.
        // clang-format off
        return QList<ControlSpec>{
            {u"Shape1"_s, Kind::Shape, {}, {-150, 0, 6015, 915}, {}, -1, value, {}, {}, Qt::white},
            {u"lbl(0)"_s, Kind::Label, u"User ID:"_s, {105, 150, 1950, 300}, {}, -1, label, right,
             Qt::black},
            {u"lblUserID"_s, Kind::Label, u"User ID"_s, {2250, 150, 3000, 360}, {}, -1, value, {},
             darkBlue},
            {u"lbl(2)"_s, Kind::Label, u"User Name:"_s, {105, 525, 1950, 300}, {}, -1, label, right,
             Qt::black},
            {u"lblUserName"_s, Kind::Label, u"User Name"_s, {2250, 525, 3000, 360}, {}, -1, value,
             {}, darkBlue},
            {u"lbl(4)"_s, Kind::Label, u"&Old Password:"_s, {105, 1035, 1950, 300}, {}, -1, label,
             right, Qt::black, {}, true, u"txtOldPassword"_s},
            {u"txtOldPassword"_s, Kind::PasswordBox, {}, {2250, 975, 3000, 360}, {}, 0, fixedsys},
            {u"lbl(8)"_s, Kind::Label, u"&New Password:"_s, {105, 1485, 1950, 300}, {}, -1, label,
             right, Qt::black, {}, true, u"txtNewPassword"_s},
            {u"txtNewPassword"_s, Kind::PasswordBox, {}, {2250, 1425, 3000, 360}, {}, 1, fixedsys},
            {u"lbl(6)"_s, Kind::Label, u"Con&firm Password:"_s, {105, 1935, 1950, 300}, {}, -1,
             label, right, Qt::black, {}, true, u"txtConfirmPassword"_s},
            {u"txtConfirmPassword"_s, Kind::PasswordBox, {}, {2250, 1875, 3000, 360}, {}, 2,
             fixedsys},
            {u"cmdSave"_s, Kind::Button, u"&Save"_s, {2775, 2325, 1200, 375}, {}, 3, value},
            {u"cmdClose"_s, Kind::Button, u"&Close"_s, {4050, 2325, 1200, 375}, {}, 4, value},
        };
        // clang-format on
    }();
    return table;
}

} // namespace

frmChangePassword::frmChangePassword(const DialogPorts& ports, QWidget* parent)
    : QDialog(parent), m_ports(ports), m_design(design())
{
    m_designed = buildDialog(this,
                             {u"frmChangePassword"_s,
                              u"Change User Password"_s,
                              QColor(224, 224, 224),
                              {5460, 2850},
                              {u"Trebuchet MS"_s, 9}},
                             m_design);
    ui = {control<QLabel>(this, u"lblUserID"_s),
          control<QLabel>(this, u"lblUserName"_s),
          control<QLineEdit>(this, u"txtOldPassword"_s),
          control<QLineEdit>(this, u"txtNewPassword"_s),
          control<QLineEdit>(this, u"txtConfirmPassword"_s),
          control<QPushButton>(this, u"cmdSave"_s),
          control<QPushButton>(this, u"cmdClose"_s)};
    ui.txtConfirmPassword->installEventFilter(this);
    new CapsLockNotice(m_ports.keyboard,
                       {ui.txtOldPassword, ui.txtNewPassword, ui.txtConfirmPassword}, this);
    connect(ui.cmdSave, &QPushButton::clicked, this, &frmChangePassword::cmdSave_Click);
    connect(ui.cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

void frmChangePassword::Form_Load()
{
    applyDesign(m_designed, m_design);
    ui.lblUserID->setText(m_userId);
    QString name;
    try {
        const Busy busy(m_ports.busy);
        name = GetEmployeeFullName(m_userId);
    } catch (const Error& error) {
        m_ports.messages.show(error.description(), applicationTitle, Icon::Critical);
    }
    ui.lblUserName->setText(name);
    ui.txtOldPassword->setFocus();
}

bool frmChangePassword::fails(bool condition, const QString& message, Icon icon)
{
    if (condition)
        m_ports.messages.show(message, applicationTitle, icon);
    return condition;
}

void frmChangePassword::cmdSave_Click()
{
    const QString userId = ui.lblUserID->text();
    const QString oldPassword = ui.txtOldPassword->text();
    const QString newPassword = ui.txtNewPassword->text();
    const QString confirmation = ui.txtConfirmPassword->text();
    const Icon information = Icon::Information;
    if (fails(trimSpaces(oldPassword).isEmpty(), u"Old Password required."_s, information) ||
        fails(trimSpaces(newPassword).isEmpty(), u"New Password required."_s, information) ||
        fails(trimSpaces(confirmation).isEmpty(), u"Confirm Password required."_s, information) ||
        // Longer ones would be cut to fit the password procedures: never stored that way.
        fails(oldPassword.size() > maxPasswordLength || newPassword.size() > maxPasswordLength,
              u"Password must not be longer than %1 characters."_s.arg(maxPasswordLength),
              information))
        return;
    for (const auto& [box, text] :
         {std::pair{u"The old password"_s, oldPassword}, {u"The new password"_s, newPassword}}) {
        if (const QString problem = unusablePasswordCharacter(box, text); !problem.isEmpty()) {
            m_ports.messages.show(problem, applicationTitle, information);
            return;
        }
    }
    try {
        std::optional<Busy> busy(std::in_place, m_ports.busy);
        const bool oldAccepted = CheckPassword(userId, oldPassword);
        busy.reset(); // the normal pointer over a message
        if (fails(!oldAccepted, u"Old Password is invalid."_s, Icon::Critical) ||
            fails(newPassword != confirmation,
                  u"Confirm Password should be the same with New Password."_s, information))
            return;
        const Busy storing(m_ports.busy);
        ChangePassword(userId, cryptWithDeployment(u"E"_s, newPassword));
    } catch (const Error& error) {
        m_ports.messages.show(error.description(), applicationTitle, Icon::Critical);
        return;
    }
    accept();
}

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
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace ulmaro
