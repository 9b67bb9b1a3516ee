// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmMain.h"

#include "Artwork.h"
#include "ControlTable.h"
#include "Twips.h"
#include "GuiHost.h"
#include "WidgetMessageBox.h"
#include "cipher/DeploymentCipher.h"
#include "db/EmployeeLookups.h"
#include "db/LogonCheck.h"
#include "fingerprint/modStart.h"
#include "frmAbout.h"
#include "frmChangePassword.h"
#include "platform/Beep.h"
#include "platform/DateTimeText.h"
#include "platform/DeploymentSettings.h"
#include "platform/Error.h"
#include "platform/HostWindow.h"
#include "platform/MessageBox.h"
#include "platform/NetTime.h"
#include "platform/SystemClock.h"
#include "platform/Text.h"
#include "platform/Version.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstring>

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

const QList<ControlSpec>& design()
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
            {u"txtInfo"_s, Kind::HintBox, u"F11 - Finger Scan\nF12 - Change Password\n"_s,
             {5520, 1320, 1695, 480}, {}, -1, arial, {}, white, hintBlue},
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

QString withoutAccessKey(QString caption)
{
    caption.remove(u'&');
    if (caption.endsWith(u':'))
        caption.chop(1);
    return caption;
}

QPointer<frmMain>& theDialog()
{
    static QPointer<frmMain> dialog;
    return dialog;
}

} // namespace

frmMain::frmMain(MessageBoxPort& messages, HostWindowPort& hostWindow, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_hostWindow(hostWindow), m_state(currentUser()),
      m_design(design()), m_timer1(new QTimer(this)), m_netTime(&systemNetTime()),
      m_clock(&systemClock()), m_timer2(new QTimer(this)), m_beep(&systemBeep())
{
    setObjectName(u"frmMain"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(windowIcon());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, formBlue);
    setPalette(palette);

    buildControls(this, m_design);
    auto* logo = control<QLabel>(this, u"imgUlmaroLogo"_s);
    logo->setPixmap(productLogo(logo->size()));
    auto* picture = control<QLabel>(this, u"Image2(0)"_s);
    picture->setPixmap(signInPicture(picture->size()));
    auto* about = control<QLabel>(this, u"lblAbout(8)"_s);
    about->setCursor(Qt::CrossCursor);
    about->installEventFilter(this);

    // A screen reader announces every reachable control; the boxes take their label's words.
    for (const ControlSpec& spec : m_design) {
        if (!spec.buddy.isEmpty())
            control<QWidget>(this, spec.buddy)->setAccessibleName(withoutAccessKey(spec.caption));
    }
    control<QWidget>(this, u"Text1"_s)->setAccessibleName(u"Driver connection help"_s);
    control<QWidget>(this, u"txtInfo"_s)->setAccessibleName(u"Key help"_s);

    // Key preview: the dialog sees every key before its controls do.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    connect(box(u"txtPassword"_s), &QLineEdit::textChanged, this, &frmMain::checkUnlockPhrase);
    for (int index = 0; index < 3; ++index) {
        connect(control<QPushButton>(this, u"cmdMain(%1)"_s.arg(index)), &QPushButton::clicked,
                this, [this, index] { cmdMain_Click(index); });
    }
    connect(control<QPushButton>(this, u"cmdConnect"_s), &QPushButton::clicked, this,
            [this] { m_panel->TestConnection(); });
    connect(control<QPushButton>(this, u"cmdDefault"_s), &QPushButton::clicked, this,
            [this] { m_panel->Default(); });

    const QString syncTip = u"Synchornize local system time to db server time"_s;
    control<QWidget>(this, u"cmdSync"_s)->setToolTip(syncTip);
    connect(control<QPushButton>(this, u"cmdCheckNetTime(3)"_s), &QPushButton::clicked, this,
            &frmMain::cmdCheckNetTime_Click);
    connect(control<QPushButton>(this, u"cmdSync"_s), &QPushButton::clicked, this,
            &frmMain::cmdSync_Click);

    m_timer1->setObjectName(u"Timer1"_s);
    m_timer1->setInterval(1000);
    m_timer1->setSingleShot(true);
    connect(m_timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    m_timer2->setObjectName(u"Timer2"_s);
    m_timer2->setInterval(1);
    connect(m_timer2, &QTimer::timeout, this, &frmMain::Timer2_Timer);
}

frmMain::~frmMain() = default;

frmMain& frmMain::instance()
{
    QPointer<frmMain>& dialog = theDialog();
    if (!dialog) {
        static WidgetMessageBox messages;
        static X11HostWindow hostWindow;
        dialog = new frmMain(messages, hostWindow);
    }
    return *dialog;
}

void frmMain::ShowMain()
{
    requireWindow();
    frmMain& dialog = instance();
    // Asked again from a timer or a host callback while it is open: nothing changes.
    if (dialog.isVisible())
        throw Error(Error::Kind::FormShown, u"Form already displayed; can't show modally"_s);
    dialog.Form_Load();
    dialog.exec();
}

QLineEdit* frmMain::box(const QString& name) const
{
    return control<QLineEdit>(this, name);
}

void frmMain::Form_Load()
{
    applyDesign(this, m_design);
    m_panel.emplace(static_cast<ServerPanelView&>(*this), m_messages, m_state);
    m_panel->Load_Settings();
    control<QLabel>(this, u"lblBuild"_s)->setText(u"build %1"_s.arg(version::revision));
    m_panel->booSilentConnect = false;
    m_state.Connected = AutomationFalse;
    m_panel->booConnectOK = false;
    m_panel->booShowServer = false;
    TrimForm(false);
    booLoginAccepted = false;
    intLoginTries = 0;
    setWindowTitle(u"ULMARO Logon build:%1 %2 %3"_s.arg(version::major)
                       .arg(version::minor)
                       .arg(version::revision));
    m_timer1->stop();
    m_timer2->start();
    box(u"txtIDNumber"_s)->setFocus();
}

void frmMain::setOuterSize(const QSize& twips)
{
    m_outerTwips = twips;
    // The design gives outer sizes; the frame is known only once the window is shown.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    setFixedSize(twipsToPixels(twips) - frame);
}

void frmMain::TrimForm(bool booShowServer)
{
    setOuterSize(booShowServer ? expandedSize : compactSize);
    control<QGroupBox>(this, u"fraServer"_s)->setVisible(booShowServer);
    control<QWidget>(this, u"Text1"_s)->setVisible(booShowServer);
    control<QPushButton>(this, u"cmdMain(2)"_s)
        ->setText(booShowServer ? u"<<&Server"_s : u"&Server>>"_s);
    if (booShowServer)
        box(u"txtLogIn(0)"_s)->setFocus();
}

void frmMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setOuterSize(m_outerTwips);
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmMain::paintEvent(QPaintEvent* event)
{
    static const QPixmap background = windowBackground();
    if (!background.isNull())
        QPainter(this).drawPixmap(rect(), background);
    QDialog::paintEvent(event);
}

void frmMain::checkUnlockPhrase(const QString& typed)
{
    const QString phrase = DeploymentSettings::current()->serverPanelUnlockPhrase();
    // An empty phrase means the deployment never reveals the panel.
    if (phrase.isEmpty() || typed.toUpper() != phrase)
        return;
    control<QPushButton>(this, u"cmdMain(2)"_s)->setVisible(true);
    m_panel->booShowServer = true;
    TrimForm(true);
}

void frmMain::cmdMain_Click(int index)
{
    // While an accepted sign-in stands, the record keeps the accepted employee.
    if (!booLoginAccepted) {
        m_state.EmployeeCode = box(u"txtIDNumber"_s)->text();
        m_state.Password = box(u"txtPassword"_s)->text();
    }
    switch (index) {
    case 0:
        enterAction();
        break;
    case 1:
        done(QDialog::Rejected);
        break;
    case 2:
        m_panel->booShowServer = !m_panel->booShowServer;
        TrimForm(m_panel->booShowServer);
        break;
    }
}

void frmMain::enterAction()
{
    m_panel->booSilentConnect = true;
    m_panel->TestConnection();
    m_panel->booSilentConnect = false;
    if (!m_panel->booConnectOK)
        return;

    // A deployment without its cipher settings is no employee's refusal.
    try {
        checkDeploymentCipher();
    } catch (const Error& error) {
        m_messages.show(error.description(), applicationTitle, MessageBoxPort::Icon::Critical);
        return;
    }

    QString result;
    {
        const WaitCursor wait;
        result = Can_Access(m_messages, m_state);
    }
    if (result != successResult) {
        m_state.Connected = AutomationFalse;
        m_messages.show(result, u"Login Error"_s, MessageBoxPort::Icon::Exclamation);
        if (++intLoginTries >= 3)
            done(QDialog::Rejected);
        return;
    }

    m_state.ServerName = box(u"txtLogIn(0)"_s)->text();
    m_state.Database = box(u"txtLogIn(1)"_s)->text();
    m_state.UserID = box(u"txtLogIn(2)"_s)->text();
    m_state.ServerPassword = box(u"txtLogIn(3)"_s)->text();
    m_state.UlmaroPassword = m_state.Password;
    m_state.Connected = AutomationTrue;
    booLoginAccepted = true;
    try {
        const WaitCursor wait;
        LoadHospitalInfo(m_state);
    } catch (const Error& error) {
        // The sign-in stands; only the hospital's name and address stay as they were.
        m_messages.show(u"The hospital's name and address could not be read: "_s +
                            error.description(),
                        applicationTitle, MessageBoxPort::Icon::Exclamation);
    }
    done(QDialog::Accepted);
}

void frmMain::done(int result)
{
    if (booLoginAccepted) {
        const bool recorded = Save_LogIn(m_state) == successResult;
        if (!recorded) {
            m_messages.show(u"Unable to Save User LogIn!"_s, u"LogIn Save Error"_s,
                            MessageBoxPort::Icon::Critical);
        }
        m_state.Connected = AutomationTrue;
        reportProblems(m_panel->Save_Settings());
        if (!recorded)
            return; // the dialog stays open; every later close tries the record again
    } else {
        m_state.Connected = AutomationFalse;
        m_hostWindow.minimise(m_state.hwndParentForm);
    }
    m_timer1->stop();
    m_timer2->stop();
    QDialog::done(result);
}

QString frmMain::Save_Settings()
{
    return m_panel->Save_Settings();
}

void frmMain::reportProblems(const QString& problems)
{
    if (!problems.isEmpty())
        m_messages.show(problems, applicationTitle, MessageBoxPort::Icon::Exclamation);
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
    } else if (event->type() == QEvent::FocusOut && widget->objectName() == u"txtIDNumber") {
        control<QWidget>(this, u"txtInfo"_s)->hide();
    } else if (event->type() == QEvent::MouseButtonRelease &&
               widget->objectName() == u"lblAbout(8)") {
        showAbout();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool frmMain::handleKey(QWidget* widget, int key, const QString& text,
                        Qt::KeyboardModifiers modifiers)
{
    const QString name = widget->objectName();
    const bool idBox = name == u"txtIDNumber";
    const bool passwordBox = name == u"txtPassword";
    if (key == Qt::Key_Escape) {
        done(QDialog::Rejected); // the typed texts are not copied
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (idBox || passwordBox)) {
        QLineEdit* other = box(idBox ? u"txtPassword"_s : u"txtIDNumber"_s);
        if (other->text().isEmpty())
            other->setFocus();
        else
            cmdMain_Click(0);
        return true;
    }
    if (key == Qt::Key_Down && idBox) {
        box(u"txtPassword"_s)->setFocus();
        return true;
    }
    if (key == Qt::Key_Up && passwordBox) {
        box(u"txtIDNumber"_s)->setFocus();
        return true;
    }
    if (key == Qt::Key_Down && passwordBox) {
        control<QWidget>(this, u"cmdMain(0)"_s)->setFocus();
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
    if ((name == u"txtLogIn(0)" || name == u"txtLogIn(1)") && !text.isEmpty() &&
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
    about.exec();
}

void frmMain::setBeep(BeepPort& beep)
{
    m_beep = &beep;
}

void frmMain::setTimePorts(NetTimePort& netTime, SystemClockPort& clock)
{
    m_netTime = &netTime;
    m_clock = &clock;
}

void frmMain::cmdCheckNetTime_Click()
{
    control<QWidget>(this, u"fraTime"_s)->setVisible(true);
    setOuterSize(QSize(m_outerTwips.width(), 4500));
    m_timer1->start();
}

void frmMain::Timer1_Timer()
{
    m_timer1->stop();
    refreshTimes();
}

void frmMain::refreshTimes()
{
    // The workstation's time is taken before the server is asked.
    box(u"txtCurrTime"_s)->setText(dateTimeText(QDateTime::currentDateTime()));
    const TIME_OF_DAY_INFO record = GetServerTimeOfDay(box(u"txtLogIn(0)"_s)->text());
    m_serverTimeRead = record.tod_elapsedt != 0;
    box(u"txtServerTime"_s)->setText(TimeOfDayToText(record));
}

void frmMain::cmdSync_Click()
{
    refreshTimes(); // the server is asked again
    const std::optional<QDateTime> serverTime =
        m_serverTimeRead ? parseDateTimeText(box(u"txtServerTime"_s)->text()) : std::nullopt;
    if (!serverTime) {
        m_messages.show(u"Unable to read the time of the database server."_s, applicationTitle,
                        MessageBoxPort::Icon::Exclamation);
        return;
    }
    QString reason;
    if (!m_clock->setLocalDateTime(*serverTime, &reason))
        m_messages.show(u"Unable to set the system time: "_s + reason, applicationTitle,
                        MessageBoxPort::Icon::Critical);
}

QString frmMain::GetNetTime(const QString& server)
{
    return TimeOfDayToText(GetServerTimeOfDay(server));
}

TIME_OF_DAY_INFO frmMain::GetServerTimeOfDay(const QString& server)
{
    const WaitCursor wait;
    TIME_OF_DAY_INFO record{};
    QString name = server;
    if (!name.isEmpty() && !name.startsWith(u"\\\\"_s))
        name.prepend(u"\\\\"_s);
    quint8* buffer = nullptr;
    const char16_t* units =
        name.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(name.utf16());
    if (m_netTime->NetRemoteTOD(units, &buffer) == 0 && buffer)
        std::memcpy(&record, buffer, sizeof record);
    m_netTime->NetApiBufferFree(buffer);
    return record;
}

QString frmMain::TimeOfDayToText(const TIME_OF_DAY_INFO& record)
{
    // The server's own wall-clock time: UTC less its offset west of Greenwich.
    const QDateTime wallClock = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)
                                    .addSecs(qint64(record.tod_elapsedt))
                                    .addSecs(-qint64(record.tod_timezone) * 60);
    return dateTimeText(wallClock);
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
        m_messages.show(text, applicationTitle, icon);
    };
    // The connection comes first, so unusable settings are reported before the number.
    if (!m_panel->ConnectServer()) {
        show(u"Invalid Connection Settings!"_s, MessageBoxPort::Icon::Critical);
        return;
    }
    m_panel->booConnectOK = true;
    const QString number = box(u"txtIDNumber"_s)->text();
    if (trimSpaces(number).isEmpty()) {
        show(u"Enter your Employee ID."_s, MessageBoxPort::Icon::Exclamation);
        return;
    }
    try {
        if (!EmployeeExists(number, m_state)) {
            show(u"Invalid Employee ID."_s, MessageBoxPort::Icon::Exclamation);
            return;
        }
    } catch (const Error& error) {
        show(error.description(), MessageBoxPort::Icon::Critical);
        return;
    }
    if (!m_changePassword)
        m_changePassword = new frmChangePassword(m_messages, this);
    m_changePassword->setUserID(number);
    m_changePassword->Form_Load();
    m_changePassword->exec();
}

void frmMain::FingerScanSignIn()
{
    if (!m_panel->ConnectServer())
        return; // silently: the scan needs the database
    QString employeeId;
    QString password;
    if (!scanOrReport(m_messages, u"User Login"_s, true, *m_beep, employeeId, password) ||
        password.isEmpty())
        return;
    box(u"txtIDNumber"_s)->setText(employeeId);
    box(u"txtPassword"_s)->setText(password);
    cmdMain_Click(0);
}

QLineEdit* frmMain::fieldBox(Field field) const
{
    switch (field) {
    case Field::Server:
        return box(u"txtLogIn(0)"_s);
    case Field::Database:
        return box(u"txtLogIn(1)"_s);
    case Field::User:
        return box(u"txtLogIn(2)"_s);
    case Field::Password:
        return box(u"txtLogIn(3)"_s);
    case Field::DriverConnection:
        break;
    }
    return box(u"txtDriverConnection"_s);
}

QString frmMain::text(Field field) const
{
    return fieldBox(field)->text();
}

void frmMain::setText(Field field, const QString& text)
{
    fieldBox(field)->setText(text);
}

bool frmMain::fingerScanChecked() const
{
    return control<QCheckBox>(this, u"chkFingerScan"_s)->isChecked();
}

void frmMain::setFingerScanChecked(bool checked)
{
    control<QCheckBox>(this, u"chkFingerScan"_s)->setChecked(checked);
}

void frmMain::clearEmployeePassword()
{
    box(u"txtPassword"_s)->clear();
}

void frmMain::focusEmployeeNumber()
{
    box(u"txtIDNumber"_s)->setFocus();
}

void frmMain::setBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace ulmaro
