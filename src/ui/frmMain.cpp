// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmMain.h"

#include "Artwork.h"
#include "CapsLockNotice.h"
#include "ControlTable.h"
#include "FocusedButtonEnter.h"
#include "GuiHost.h"
#include "TimePanel.h"
#include "WidgetMessageBox.h"
#include "WindowPlacement.h"
#include "WindowSystem.h"
#include "db/EmployeeLookups.h"
#include "fingerprint/modStart.h"
#include "frmAbout.h"
#include "frmChangePassword.h"
#include "frmMainDesign.h"
#include "platform/DeploymentSettings.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Version.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

const QString keyHelp =
    u"F11: finger scan (in the Employee Number box). F12: change password. F1: about."_s;

// A text box written by the program shows the start of its text, as the employee reads
// it (a line edit would show its end, where the caret goes).
void showFromTheStart(QLineEdit* box, const QString& text)
{
    box->setText(text);
    box->setCursorPosition(0);
}

// The focus went to another control of the dialog, not to another window.
bool movesWithinTheDialog(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

QPointer<frmMain>& theDialog()
{
    static QPointer<frmMain> dialog;
    return dialog;
}

} // namespace

frmMain::frmMain(const DialogPorts& ports, QWidget* parent)
    : DesignedDialog(logonDialogDesign(), parent), m_ports(ports), m_state(currentUser()),
      m_panel(static_cast<ServerPanelView&>(*this), ports.messages, m_state, ports.settings),
      m_flow(static_cast<LogonView&>(*this), m_panel, ports.messages, ports.busy, m_state),
      m_timer2(new QTimer(this))
{
    m_placement = new WindowPlacement(this, WindowPlacement::Designed::OuterSize, compactSize);
    setWindowIcon(ulmaro::windowIcon()); // the artwork's, not QWidget::windowIcon()
    m_background = windowBackground();
    ui.imgUlmaroLogo->setPixmap(productLogo(ui.imgUlmaroLogo->size()));
    ui.Image2->setPixmap(signInPicture(ui.Image2->size()));
    ui.lblAbout->setCursor(Qt::CrossCursor);
    ui.Text1->setAccessibleName(u"Driver connection help"_s);
    ui.txtInfo->setAccessibleName(u"Key help"_s);
    // Two boxes are captioned "Password", and the server box's caption is the Server
    // button's word: a screen reader tells them apart by name.
    ui.txtLogIn[0]->setAccessibleName(u"Server name"_s);
    ui.txtLogIn[3]->setAccessibleName(u"Server password"_s);
    // Read by its word, not by its arrows; whether the panel shows is its description.
    ui.cmdMain[2]->setAccessibleName(u"Server"_s);
    // The key hint cannot take the focus: a screen reader hears of the keys here.
    ui.txtIDNumber->setAccessibleDescription(keyHelp);
    ui.txtPassword->setAccessibleDescription(keyHelp);

    new CapsLockNotice(m_ports.keyboard, {ui.txtPassword, ui.txtLogIn[3]}, this);

    // Key preview: the dialog sees every key before its controls do. Only controls that
    // take the focus get keys (and the About link its click): the others' paints and
    // moves need not pass through here.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->focusPolicy() != Qt::NoFocus || child == ui.lblAbout)
            child->installEventFilter(this);
    }

    connect(ui.txtPassword, &QLineEdit::textChanged, this, &frmMain::checkUnlockPhrase);
    for (int index = 0; index < 3; ++index) {
        connect(ui.cmdMain[index], &QPushButton::clicked, this,
                [this, index] { cmdMain_Click(index); });
    }
    connect(ui.cmdConnect, &QPushButton::clicked, this, [this] { m_panel.TestConnection(); });
    connect(ui.cmdDefault, &QPushButton::clicked, this, [this] { m_panel.Default(); });

    m_timePanel = new TimePanel(
        {ui.fraTime, ui.txtCurrTime, ui.txtServerTime, ui.cmdSync, ui.txtLogIn[0]}, m_ports.netTime,
        m_ports.clock, m_ports.messages, m_ports.busy,
        [this](int height) { setOuterSize(QSize(m_placement->outerTwips().width(), height)); },
        this);
    connect(ui.cmdCheckNetTime, &QPushButton::clicked, m_timePanel,
            &TimePanel::cmdCheckNetTime_Click);
    pressOnlyTheFocusedButton(this);

    m_timer2->setObjectName(u"Timer2"_s);
    m_timer2->setInterval(1);
    connect(m_timer2, &QTimer::timeout, this, &frmMain::Timer2_Timer);
}

frmMain::~frmMain() = default;

LogonControls LogonControls::resolve(const ControlFinder& find)
{
    return {
        .imgUlmaroLogo = find(u"imgUlmaroLogo"_s),
        .Image2 = find(u"Image2(0)"_s),
        .lblAbout = find(u"lblAbout(8)"_s),
        .lblBuild = find(u"lblBuild"_s),
        .txtIDNumber = find(u"txtIDNumber"_s),
        .txtInfo = find(u"txtInfo"_s),
        .txtPassword = find(u"txtPassword"_s),
        .cmdCheckNetTime = find(u"cmdCheckNetTime(3)"_s),
        .cmdMain = {find(u"cmdMain(0)"_s), find(u"cmdMain(1)"_s), find(u"cmdMain(2)"_s)},
        .fraServer = find(u"fraServer"_s),
        .txtLogIn = {find(u"txtLogIn(0)"_s), find(u"txtLogIn(1)"_s), find(u"txtLogIn(2)"_s),
                     find(u"txtLogIn(3)"_s)},
        .txtDriverConnection = find(u"txtDriverConnection"_s),
        .cmdDefault = find(u"cmdDefault"_s),
        .cmdConnect = find(u"cmdConnect"_s),
        .chkFingerScan = find(u"chkFingerScan"_s),
        .Text1 = find(u"Text1"_s),
        .fraTime = find(u"fraTime"_s),
        .txtCurrTime = find(u"txtCurrTime"_s),
        .txtServerTime = find(u"txtServerTime"_s),
        .cmdSync = find(u"cmdSync"_s),
    };
}

frmMain& frmMain::instance()
{
    QPointer<frmMain>& dialog = theDialog();
    if (!dialog) {
        static WidgetMessageBox messages;
        dialog = new frmMain({.messages = messages});
        deleteWithTheApplication(dialog);
    }
    return *dialog;
}

void frmMain::ShowMain()
{
    requireWindow();
    frmMain& dialog = instance();
    dialog.showModalOnce([&] { dialog.Form_Load(); });
}

void frmMain::Form_Load()
{
    // The saved settings are read first and reach the server panel's boxes with the reset
    // to the design, so that each box is written once, and not at all when it holds them
    // already: a box written is laid out again, which would delay the first frame.
    Loading loading;
    static const QString build = u"build %1"_s.arg(version::revision);
    loading.texts.insert(ui.lblBuild, build);
    {
        m_loading = &loading;
        const auto done = qScopeGuard([this] { m_loading = nullptr; });
        m_panel.Load_Settings();
    }
    resetToDesign(loading.texts);
    for (QLineEdit* box :
         {ui.txtLogIn[0], ui.txtLogIn[1], ui.txtLogIn[2], ui.txtLogIn[3], ui.txtDriverConnection})
        box->setCursorPosition(0);
    ui.chkFingerScan->setChecked(loading.fingerScan);
    m_flow.Load();
    TrimForm(false);
    static const QString title = u"ULMARO Logon build:%1 %2 %3"_s.arg(version::major)
                                     .arg(version::minor)
                                     .arg(version::revision);
    setWindowTitle(title);
    m_timePanel->stop();
    m_placement->setTransientParent(hostWindowOfThisProcess(m_state.hwndParentForm));
    startAfterFirstPaint(this, m_timer2); // the opening tick comes once the window shows
    ui.txtIDNumber->setFocus();
}

void frmMain::setOuterSize(const QSize& twips)
{
    m_placement->setOuterTwips(twips);
}

void frmMain::TrimForm(bool booShowServer)
{
    ui.fraServer->setVisible(booShowServer);
    ui.Text1->setVisible(booShowServer);
    setOuterSize(booShowServer ? expandedSize : compactSize);
    // Written only when they change (every load trims the form): a caption written grabs
    // its access key again, and a description written is announced to screen readers.
    QPushButton* server = ui.cmdMain[2];
    const QString caption = booShowServer ? u"<<&Server"_s : u"&Server>>"_s;
    if (server->text() != caption)
        server->setText(caption);
    const QString description =
        booShowServer ? u"The server panel is shown."_s : u"The server panel is hidden."_s;
    if (server->accessibleDescription() != description)
        server->setAccessibleDescription(description);
    if (booShowServer)
        ui.txtLogIn[0]->setFocus();
}

void frmMain::paintEvent(QPaintEvent* event)
{
    if (!m_background.isNull())
        QPainter(this).drawPixmap(rect(), m_background);
    QDialog::paintEvent(event);
}

void frmMain::checkUnlockPhrase(const QString& typed)
{
    const QString phrase = DeploymentSettings::current()->serverPanelUnlockPhrase();
    // An empty phrase means the deployment never reveals the panel.
    if (phrase.isEmpty() || typed.toUpper() != phrase)
        return;
    ui.cmdMain[2]->setVisible(true);
    m_panel.setShowServer(true);
}

void frmMain::cmdMain_Click(int index)
{
    m_flow.copyTypedTexts();
    switch (index) {
    case 0: {
        const qint16 refused = m_flow.intLoginTries;
        m_flow.Enter();
        // After a refusal the typed password is selected, so that typing replaces it.
        if (m_flow.intLoginTries > refused && isVisible()) {
            ui.txtPassword->setFocus();
            ui.txtPassword->selectAll();
        }
        break;
    }
    case 1:
        done(QDialog::Rejected);
        break;
    case 2:
        m_panel.setShowServer(!m_panel.booShowServer);
        break;
    }
}

void frmMain::done(int result)
{
    if (!m_flow.Closing())
        return; // the dialog stays open
    m_timePanel->stop();
    m_timer2->stop();
    QDialog::done(result);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(widget, key->key(), key->text(), key->modifiers()))
            return true;
    } else if (event->type() == QEvent::FocusOut && widget == ui.txtIDNumber &&
               movesWithinTheDialog(static_cast<QFocusEvent*>(event)->reason())) {
        ui.txtInfo->hide();
    } else if (event->type() == QEvent::MouseButtonRelease && widget == ui.lblAbout) {
        showAbout();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool frmMain::handleKey(QWidget* widget, int key, const QString& text,
                        Qt::KeyboardModifiers modifiers)
{
    const bool idBox = widget == ui.txtIDNumber;
    const bool passwordBox = widget == ui.txtPassword;
    if (key == Qt::Key_Escape) {
        done(QDialog::Rejected); // the typed texts are not copied
        return true;
    }
    // The About link takes no focus (the tab order stays as designed): F1 reaches it.
    if (key == Qt::Key_F1) {
        showAbout();
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (idBox || passwordBox)) {
        QLineEdit* other = idBox ? ui.txtPassword : ui.txtIDNumber;
        if (other->text().isEmpty())
            other->setFocus();
        else
            cmdMain_Click(0);
        return true;
    }
    if (key == Qt::Key_Down && idBox) {
        ui.txtPassword->setFocus();
        return true;
    }
    if (key == Qt::Key_Up && passwordBox) {
        ui.txtIDNumber->setFocus();
        return true;
    }
    if (key == Qt::Key_Down && passwordBox) {
        ui.cmdMain[0]->setFocus();
        return true;
    }
    if (key == Qt::Key_F11 && idBox) {
        FingerScanSignIn();
        return true;
    }
    if (key == Qt::Key_F12 && (idBox || passwordBox)) {
        OpenChangePassword();
        return true;
    }
    // Typed letters become capitals in the server and database boxes; pasted text not.
    if ((widget == ui.txtLogIn[0] || widget == ui.txtLogIn[1]) && !text.isEmpty() &&
        text.at(0).isPrint() && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)) &&
        text.toUpper() != text) {
        static_cast<QLineEdit*>(widget)->insert(text.toUpper());
        return true;
    }
    return false;
}

void frmMain::showAbout()
{
    frmAbout about(this);
    about.showModalOnce();
}

void frmMain::Timer2_Timer()
{
    m_timer2->stop();
    if (fingerScanChecked())
        FingerScanSignIn();
}

void frmMain::OpenChangePassword()
{
    const auto show = [this](const QString& text, MessageBoxPort::Icon icon) {
        m_ports.messages.show(text, applicationTitle, icon);
    };
    // The connection comes first, so unusable settings are reported before the number.
    if (!m_panel.ConnectServer()) {
        show(u"Invalid Connection Settings!"_s, MessageBoxPort::Icon::Critical);
        return;
    }
    m_panel.booConnectOK = true;
    const QString number = ui.txtIDNumber->text();
    if (trimSpaces(number).isEmpty()) {
        show(u"Enter your Employee ID."_s, MessageBoxPort::Icon::Exclamation);
        return;
    }
    try {
        const Busy busy(m_ports.busy);
        if (!EmployeeExists(number, m_state)) {
            show(u"Invalid Employee ID."_s, MessageBoxPort::Icon::Exclamation);
            return;
        }
    } catch (const Error& error) {
        show(error.description(), MessageBoxPort::Icon::Critical);
        return;
    }
    if (!m_changePassword)
        m_changePassword = new frmChangePassword(m_ports, this);
    m_changePassword->showModalOnce([&] {
        m_changePassword->setUserID(number);
        m_changePassword->Form_Load();
    });
}

void frmMain::FingerScanSignIn()
{
    scanAndSubmit({.caption = u"User Login"_s,
                   .flag = true,
                   .prepare = [this] { return m_panel.ConnectServer(); }, // the scan needs it
                   .submit =
                       [this](const QString& employeeId, const QString& password) {
                           ui.txtIDNumber->setText(employeeId);
                           ui.txtPassword->setText(password);
                           cmdMain_Click(0);
                       }},
                  m_ports.messages, m_ports.beep, m_ports.busy);
}

QLineEdit* frmMain::fieldBox(Field field) const
{
    switch (field) {
    case Field::Server:
        return ui.txtLogIn[0];
    case Field::Database:
        return ui.txtLogIn[1];
    case Field::User:
        return ui.txtLogIn[2];
    case Field::Password:
        return ui.txtLogIn[3];
    case Field::DriverConnection:
        break;
    }
    return ui.txtDriverConnection;
}

QString frmMain::text(Field field) const
{
    return fieldBox(field)->text();
}

void frmMain::setText(Field field, const QString& text)
{
    if (m_loading)
        m_loading->texts.insert(fieldBox(field), text);
    else
        showFromTheStart(fieldBox(field), text);
}

bool frmMain::fingerScanChecked() const
{
    return ui.chkFingerScan->isChecked();
}

void frmMain::setFingerScanChecked(bool checked)
{
    if (m_loading)
        m_loading->fingerScan = checked;
    else
        ui.chkFingerScan->setChecked(checked);
}

void frmMain::clearEmployeePassword()
{
    ui.txtPassword->clear();
}

void frmMain::focusEmployeeNumber()
{
    ui.txtIDNumber->setFocus();
}

void frmMain::setBusy(bool busy)
{
    m_ports.busy.setBusy(busy);
}

QString frmMain::employeeNumber() const
{
    return ui.txtIDNumber->text();
}

QString frmMain::password() const
{
    return ui.txtPassword->text();
}

void frmMain::closeDialog(bool accepted)
{
    done(accepted ? QDialog::Accepted : QDialog::Rejected);
}

void frmMain::minimiseHost()
{
    m_ports.hostWindow.minimise(m_state.hwndParentForm);
}

} // namespace ulmaro
