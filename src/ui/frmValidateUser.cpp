// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmValidateUser.h"

#include "Artwork.h"
#include "CapsLockNotice.h"
#include "ControlTable.h"
#include "GuiHost.h"
#include "WidgetMessageBox.h"
#include "WindowPlacement.h"
#include "WindowSystem.h"
#include "cipher/DeploymentCipher.h"
#include "db/EmployeeLookups.h"
#include "fingerprint/modStart.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

using Kind = ControlSpec::Kind;

// Built on the first call rather than at start-up, because the heading's colour comes from the
// application's palette. That colour is then kept: a later change of theme does not reach it. The
// white band is 9915 twips wide against a client width of 7065, so it covers the full width. The
// finger scan box is hidden by design, and ValidateUserID() decides for each showing whether it
// appears.
const DialogDesign& design()
{
    static const DialogDesign design = [] {
        const FontSpec sans{u"MS Sans Serif"_s, 9.75};
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        // Also given to the check box, so that it blends into the dialog.
        const QColor grey(224, 224, 224);
        const DialogSpec dialog{.name = u"frmValidateUser"_s,
                                .caption = u"Ulmaro - Validate User"_s,
                                .background = grey,
                                .clientTwips = {7065, 2040},
                                .font = sans};
        // One control a row, its fields packed as the design table gives them.
        // clang-format off
        return DialogDesign{dialog, {
            {.name = u"Shape1"_s, .kind = Kind::Shape, .twips = {0, 0, 9915, 495}, .font = sans,
             .background = Qt::white},
            // Drawn top-left on the band.
            {.name = u"Label1"_s, .kind = Kind::Label, .caption = u"Enter your credentials..."_s,
             .twips = {240, 120, 2535, 255}, .font = sans, .alignment = Qt::AlignLeft | Qt::AlignTop,
             .foreground = QPalette().color(QPalette::Highlight)},
            {.name = u"Image2(0)"_s, .kind = Kind::Picture, .twips = {120, 600, 720, 720}},
            {.name = u"Label2(0)"_s, .kind = Kind::Label, .caption = u"&Employee Number:"_s,
             .twips = {945, 660, 1800, 300}, .font = sans, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtIDNumber"_s},
            {.name = u"txtIDNumber"_s, .kind = Kind::TextBox, .twips = {2880, 600, 2460, 360},
             .tab = 0, .font = sans, .foreground = Qt::black, .background = Qt::white},
            {.name = u"Label2(1)"_s, .kind = Kind::Label, .caption = u"&Password:"_s,
             .twips = {945, 1110, 1800, 300}, .font = sans, .alignment = right,
             .foreground = Qt::black, .buddy = u"txtPassword"_s},
            {.name = u"txtPassword"_s, .kind = Kind::PasswordBox, .twips = {2880, 1050, 2460, 360},
             .tab = 1, .font = sans, .foreground = Qt::black, .background = Qt::white},
            {.name = u"chkFingerScan"_s, .kind = Kind::CheckBox,
             .caption = u"Auto Finger Scan (F11)"_s, .twips = {2880, 1560, 2415, 255}, .tab = 4,
             .font = sans, .foreground = Qt::black, .background = grey, .visible = false},
            {.name = u"cmdOk"_s, .kind = Kind::Button, .caption = u"&Ok"_s,
             .twips = {5520, 600, 1320, 495}, .tab = 2, .font = sans},
            {.name = u"cmdCancel"_s, .kind = Kind::Button, .caption = u"&Cancel"_s,
             .twips = {5520, 1200, 1320, 495}, .tab = 3, .font = sans},
        }};
        // clang-format on
    }();
    return design;
}

} // namespace

// Finds the controls by their names in the design table, index included, as in "Image2(0)". The
// entries must keep the order of the struct's members, as C++ requires of designated initialisers,
// and a member left out here would be a null pointer.
ValidateUserControls ValidateUserControls::resolve(const ControlFinder& find)
{
    return {
        .Image2 = find(u"Image2(0)"_s),
        .txtIDNumber = find(u"txtIDNumber"_s),
        .txtPassword = find(u"txtPassword"_s),
        .chkFingerScan = find(u"chkFingerScan"_s),
        .cmdOk = find(u"cmdOk"_s),
        .cmdCancel = find(u"cmdCancel"_s),
    };
}

// Wires up what lasts for the dialog's whole life; whatever belongs to a single showing is set in
// Form_Load(). m_state refers to the shared current-user state, through which the number comes in
// and the result goes out.
frmValidateUser::frmValidateUser(const DialogPorts& ports, QWidget* parent)
    : DesignedDialog(design(), parent), m_ports(ports), m_state(currentUser()),
      m_timer2(new QTimer(this))
{
    ui.Image2->setPixmap(signInPicture(ui.Image2->size()));
    // Enter presses Ok unless another button has the focus; Esc is Cancel (reject()).
    ui.cmdOk->setDefault(true);
    ui.cmdOk->setAutoDefault(true);
    ui.cmdCancel->setAutoDefault(true);
    connect(ui.cmdOk, &QPushButton::clicked, this, &frmValidateUser::cmdOk_Click);
    // Cancel goes to the override of reject(), as Esc does, so both empty the result.
    connect(ui.cmdCancel, &QPushButton::clicked, this, &frmValidateUser::reject);

    new CapsLockNotice(m_ports.keyboard, {ui.txtPassword}, this);

    // F11 in the number box scans; each click of the check box is saved at once.
    ui.txtIDNumber->installEventFilter(this);
    ui.txtIDNumber->setAccessibleDescription(u"F11: finger scan."_s);
    // clicked, not toggled: setChecked() in Form_Load() does not emit it, so loading the saved
    // setting does not write it back.
    connect(ui.chkFingerScan, &QCheckBox::clicked, this, &frmValidateUser::chkFingerScan_Click);

    m_timer2->setObjectName(u"Timer2"_s);
    // One millisecond: the tick only has to come from the event loop. Timer2_Timer() stops the
    // timer again.
    m_timer2->setInterval(1);
    connect(m_timer2, &QTimer::timeout, this, &frmValidateUser::Timer2_Timer);
}

frmValidateUser& frmValidateUser::instance()
{
    // Turns null when the dialog is deleted, so a later call makes a new one instead of returning
    // a dangling reference.
    static QPointer<frmValidateUser> dialog;
    if (!dialog) {
        // Static, because the dialog that uses it outlives this call.
        static WidgetMessageBox messages;
        dialog = new frmValidateUser({.messages = messages});
        deleteWithTheApplication(dialog);
    }
    return *dialog;
}

// ValidatedUserID carries both the question and the answer. It starts as the host's number,
// cmdOk_Click() replaces it with the number that passed, and reject() empties it. With "1234"
// passed in, the result is "1234" after a correct password and empty after Cancel.
QString frmValidateUser::ValidateUserID(const QString& userId, bool allowFingerScan)
{
    // The preparation is inside the lambda so that a refused second showing leaves the state of
    // the open one alone.
    showModalOnce([&] {
        // Must come before Form_Load(), which reads it to decide whether the number box is locked.
        m_state.ValidatedUserID = userId;
        Form_Load();
        // After Form_Load(), whose reset goes back to the design, where this box is hidden.
        ui.chkFingerScan->setVisible(allowFingerScan);
        WindowPlacement::of(this)->setTransientParent(
            hostWindowOfThisProcess(m_state.hwndParentForm));
    });
    return m_state.ValidatedUserID;
}

void frmValidateUser::Form_Load()
{
    resetToDesign();
    // The dialog object is reused, so without this the failures of an earlier showing would count
    // in the next.
    intLoginTries = 0;
    ui.chkFingerScan->setChecked(m_ports.settings.autoFingerScanOn());
    const bool named = !m_state.ValidatedUserID.isEmpty();
    // Read-only rather than disabled: the box can still take the focus, and so F11.
    ui.txtIDNumber->setReadOnly(named);
    if (named)
        ui.txtIDNumber->setText(m_state.ValidatedUserID);
    // A named employee: the password box comes first and takes the focus.
    QWidget* first = named ? static_cast<QWidget*>(ui.txtPassword) : ui.txtIDNumber;
    QWidget* second = named ? static_cast<QWidget*>(ui.txtIDNumber) : ui.txtPassword;
    // The pairs are linked from first to last, and anew for each showing, because a named employee
    // swaps the first two boxes.
    setTabOrder(first, second);
    setTabOrder(second, ui.cmdOk);
    setTabOrder(ui.cmdOk, ui.cmdCancel);
    setTabOrder(ui.cmdCancel, ui.chkFingerScan);
    first->setFocus();
    startAfterFirstPaint(this, m_timer2); // the opening tick comes once the window shows
}

// If the write fails, the box keeps its new state for this showing; the next Form_Load() shows the
// saved setting again.
void frmValidateUser::chkFingerScan_Click(bool checked)
{
    if (!m_ports.settings.write({SettingsStore::autoFingerScan(checked)}))
        m_ports.messages.show(u"The Auto Finger Scan setting could not be saved."_s,
                              applicationTitle, MessageBoxPort::Icon::Exclamation);
}

// Typed and scanned credentials both end here. A pass stores the number and closes the dialog, a
// failure leaves it open for another try, and the third failure closes it through reject().
void frmValidateUser::cmdOk_Click()
{
    const QString number = ui.txtIDNumber->text();
    const QString password = ui.txtPassword->text();
    if (const QString problem = unusablePasswordCharacter(u"The password"_s, password);
        !problem.isEmpty()) {
        m_ports.messages.show(problem, u"Login Error"_s, MessageBoxPort::Icon::Exclamation);
        return; // said plainly; no try is spent on it
    }
    // Stays false when CheckPassword() throws, which is how a database error comes to count as a
    // try below.
    bool accepted = false;
    try {
        // Bound to the try block, so it is released before the handler shows its message.
        const Busy busy(m_ports.busy);
        accepted = CheckPassword(number, password, m_state, PasswordCheck::Validation);
        if (!accepted)
            m_ports.messages.show(u"No Access."_s, u"Login Error"_s,
                                  MessageBoxPort::Icon::Exclamation);
    } catch (const Error& error) {
        // A failure of the database is shown as it is and counts as a failed try.
        m_ports.messages.show(error.description(), applicationTitle,
                              MessageBoxPort::Icon::Critical);
    }
    if (accepted) {
        // Has to be stored before the dialog closes, since ValidateUserID() returns this field as
        // soon as the modal showing ends.
        m_state.ValidatedUserID = number;
        m_timer2->stop();
        QDialog::accept();
        return;
    }
    // Counted before the comparison: the first and second failures give 1 and 2 and leave the
    // dialog open, the third gives 3.
    if (++intLoginTries >= 3)
        reject(); // the third failure: an empty result
}

// The one way out without a pass: Cancel, Esc, closing the window and the third failure all come
// here, so a number the host named is never returned unproved.
void frmValidateUser::reject()
{
    m_state.ValidatedUserID.clear();
    m_timer2->stop();
    QDialog::reject();
}

void frmValidateUser::Timer2_Timer()
{
    // Stopped first, because a QTimer repeats and would tick again if the scan ran the event loop.
    m_timer2->stop();
    if (ui.chkFingerScan->isChecked())
        FingerScanValidate();
}

// Reached by F11 and by the opening tick. What the reader finds is put in the boxes and sent
// through cmdOk_Click(), so a scan meets the same checks and uses up tries as typing does.
void frmValidateUser::FingerScanValidate()
{
    scanAndSubmit({.caption = u"User Validation"_s,
                   // No connection is opened: the shared one is used in whatever state it is in.
                   .prepare = {},
                   .submit =
                       [this](const QString& employeeId, const QString& password) {
                           ui.txtIDNumber->setText(employeeId); // a locked box too
                           ui.txtPassword->setText(password);
                           cmdOk_Click();
                       }},
                  m_ports.messages, m_ports.beep, m_ports.busy);
}

// Swallows F11 in the number box so that the box does not handle it as well. The event type is
// tested first, since the cast to QKeyEvent is valid only for key events.
bool frmValidateUser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == ui.txtIDNumber &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F11) {
        FingerScanValidate();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString ValidateUserID(const QString& userId, bool allowFingerScan)
{
    // Must come before instance(), which may construct the dialog: a widget needs a running
    // application and its GUI thread.
    requireWindow();
    return frmValidateUser::instance().ValidateUserID(userId, allowFingerScan);
}

} // namespace ulmaro
