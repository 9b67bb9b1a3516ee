// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frmValidateUser.h"

#include "Artwork.h"
#include "ControlTable.h"
#include "Twips.h"
#include "GuiHost.h"
#include "WidgetMessageBox.h"
#include "db/EmployeeLookups.h"
#include "db/SettingsStore.h"
#include "fingerprint/modStart.h"
#include "platform/Beep.h"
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

const QList<ControlSpec>& design()
{
    static const QList<ControlSpec> table = [] {
        const FontSpec sans{u"MS Sans Serif"_s, 9.75};
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        const QColor grey(224, 224, 224);
        // One control a line, as the design table reads.
        // clang-format off
        return QList<ControlSpec>{
            {u"Shape1"_s, Kind::Shape, {}, {0, 0, 9915, 495}, {}, -1, sans, {}, {}, Qt::white},
            {u"Label1"_s, Kind::Label, u"Enter your credentials..."_s, {240, 120, 2535, 255}, {}, -1,
             sans, {}, QPalette().color(QPalette::Highlight)},
            {u"Image2(0)"_s, Kind::Picture, {}, {120, 600, 720, 720}},
            {u"Label2(0)"_s, Kind::Label, u"&Employee Number:"_s, {945, 660, 1800, 300}, {}, -1, sans,
             right, Qt::black, {}, true, u"txtIDNumber"_s},
            {u"txtIDNumber"_s, Kind::TextBox, {}, {2880, 600, 2460, 360}, {}, 0, sans, {}, Qt::black,
             Qt::white},
            {u"Label2(1)"_s, Kind::Label, u"&Password:"_s, {945, 1110, 1800, 300}, {}, -1, sans,
             right, Qt::black, {}, true, u"txtPassword"_s},
            {u"txtPassword"_s, Kind::PasswordBox, {}, {2880, 1050, 2460, 360}, {}, 1, sans, {},
             Qt::black, Qt::white},
            {u"chkFingerScan"_s, Kind::CheckBox, u"Auto Finger Scan (F11)"_s,
             {2880, 1560, 2415, 255}, {}, 4, sans, {}, Qt::black, grey, false},
            {u"cmdOk"_s, Kind::Button, u"&Ok"_s, {5520, 600, 1320, 495}, {}, 2, sans},
            {u"cmdCancel"_s, Kind::Button, u"&Cancel"_s, {5520, 1200, 1320, 495}, {}, 3, sans},
        };
        // clang-format on
    }();
    return table;
}

} // namespace

frmValidateUser::frmValidateUser(MessageBoxPort& messages, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_state(currentUser()), m_design(design()),
      m_timer2(new QTimer(this)), m_beep(&systemBeep())
{
    setObjectName(u"frmValidateUser"_s);
    setWindowTitle(u"Ulmaro - Validate User"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(224, 224, 224));
    setPalette(palette);
    setFixedSize(twipsToPixels(QSize(7065, 2040)));

    buildControls(this, m_design);
    auto* picture = control<QLabel>(this, u"Image2(0)"_s);
    picture->setPixmap(signInPicture(picture->size()));
    control<QWidget>(this, u"txtIDNumber"_s)->setAccessibleName(u"Employee Number"_s);
    control<QWidget>(this, u"txtPassword"_s)->setAccessibleName(u"Password"_s);
    // Enter presses Ok unless another button has the focus; Esc is Cancel (reject()).
    auto* ok = control<QPushButton>(this, u"cmdOk"_s);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    control<QPushButton>(this, u"cmdCancel"_s)->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &frmValidateUser::cmdOk_Click);
    connect(control<QPushButton>(this, u"cmdCancel"_s), &QPushButton::clicked, this,
            &frmValidateUser::reject);

    // F11 in the number box scans; each click of the check box is saved at once.
    control<QWidget>(this, u"txtIDNumber"_s)->installEventFilter(this);
    connect(control<QCheckBox>(this, u"chkFingerScan"_s), &QCheckBox::clicked, this,
            [this](bool checked) {
                if (!SettingsStore().write(
                        {{SettingsStore::Key::FingerprintEnabled, checked ? u"1"_s : u"0"_s}}))
                    m_messages.show(u"The Auto Finger Scan setting could not be saved."_s,
                                    applicationTitle, MessageBoxPort::Icon::Exclamation);
            });

    m_timer2->setObjectName(u"Timer2"_s);
    m_timer2->setInterval(1);
    connect(m_timer2, &QTimer::timeout, this, &frmValidateUser::Timer2_Timer);
}

frmValidateUser& frmValidateUser::instance()
{
    static QPointer<frmValidateUser> dialog;
    if (!dialog) {
        static WidgetMessageBox messages;
        dialog = new frmValidateUser(messages);
    }
    return *dialog;
}

QString frmValidateUser::ValidateUserID(const QString& userId, bool allowFingerScan)
{
    m_state.ValidatedUserID = userId;
    Form_Load();
    control<QWidget>(this, u"chkFingerScan"_s)->setVisible(allowFingerScan);
    exec();
    return m_state.ValidatedUserID;
}

void frmValidateUser::Form_Load()
{
    applyDesign(this, m_design);
    intLoginTries = 0;
    control<QCheckBox>(this, u"chkFingerScan"_s)
        ->setChecked(SettingsStore().number(SettingsStore::Key::FingerprintEnabled) == 1);
    auto* number = control<QLineEdit>(this, u"txtIDNumber"_s);
    auto* password = control<QLineEdit>(this, u"txtPassword"_s);
    auto* ok = control<QWidget>(this, u"cmdOk"_s);
    const bool named = !m_state.ValidatedUserID.isEmpty();
    number->setReadOnly(named);
    if (named)
        number->setText(m_state.ValidatedUserID);
    // A named employee: the password box comes first and takes the focus.
    QWidget* first = named ? static_cast<QWidget*>(password) : number;
    QWidget* second = named ? static_cast<QWidget*>(number) : password;
    setTabOrder(first, second);
    setTabOrder(second, ok);
    setTabOrder(ok, control<QWidget>(this, u"cmdCancel"_s));
    setTabOrder(control<QWidget>(this, u"cmdCancel"_s), control<QWidget>(this, u"chkFingerScan"_s));
    first->setFocus();
    m_timer2->start();
}

void frmValidateUser::cmdOk_Click()
{
    const QString number = control<QLineEdit>(this, u"txtIDNumber"_s)->text();
    const QString password = control<QLineEdit>(this, u"txtPassword"_s)->text();
    bool accepted = false;
    try {
        accepted = CheckPassword(number, password, m_state);
        if (!accepted)
            m_messages.show(u"No Access."_s, u"Login Error"_s, MessageBoxPort::Icon::Exclamation);
    } catch (const Error& error) {
        // A failure of the database is shown as it is and counts as a failed try.
        m_messages.show(error.description(), applicationTitle, MessageBoxPort::Icon::Critical);
    }
    if (accepted) {
        m_state.ValidatedUserID = number;
        m_timer2->stop();
        QDialog::accept();
        return;
    }
    if (++intLoginTries >= 3)
        reject(); // the third failure: an empty result
}

void frmValidateUser::reject()
{
    m_state.ValidatedUserID.clear();
    m_timer2->stop();
    QDialog::reject();
}

void frmValidateUser::Timer2_Timer()
{
    m_timer2->stop();
    if (control<QCheckBox>(this, u"chkFingerScan"_s)->isChecked())
        FingerScanValidate();
}

void frmValidateUser::FingerScanValidate()
{
    // No connection is opened: the shared one is used in whatever state it is in.
    QString employeeId;
    QString password;
    if (!scanOrReport(m_messages, u"User Validation"_s, false, *m_beep, employeeId, password) ||
        password.isEmpty())
        return;
    control<QLineEdit>(this, u"txtIDNumber"_s)->setText(employeeId); // a locked box too
    control<QLineEdit>(this, u"txtPassword"_s)->setText(password);
    cmdOk_Click();
}

void frmValidateUser::setBeep(BeepPort& beep)
{
    m_beep = &beep;
}

bool frmValidateUser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->objectName() == u"txtIDNumber" &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F11) {
        FingerScanValidate();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString ValidateUserID(const QString& userId, bool allowFingerScan)
{
    requireWindow();
    frmValidateUser& dialog = frmValidateUser::instance();
    if (dialog.isVisible())
        throw Error(Error::Kind::FormShown, u"Form already displayed; can't show modally"_s);
    return dialog.ValidateUserID(userId, allowFingerScan);
}

} // namespace ulmaro
