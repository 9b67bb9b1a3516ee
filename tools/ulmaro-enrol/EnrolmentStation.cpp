// SPDX-License-Identifier: LGPL-2.1-or-later
// An administrator who holds the deployment's enrol right signs in; the employee's number
// is typed and the name shown; two fingers are enrolled from several touches each; one
// fresh touch of each must match its new print and no other employee's; a second person,
// neither the administrator nor the employee, confirms; and the rows are written in one
// transaction. Removal takes the same two. The station's connection (its server panel's
// login) must be allowed to write the prints.
#include "EnrolmentStation.h"

#include "db/EmployeeLookups.h"
#include "db/SharedObjects.h"
#include "fingerprint/fprint/Enrolment.h"
#include "fingerprint/fprint/HelperClient.h"
#include "fingerprint/fprint/ReaderSettings.h"
#include "fingerprint/fprint/ScanWindow.h"
#include "platform/AuditLog.h"
#include "platform/DeploymentSettings.h"
#include "platform/Error.h"
#include "state/CurrentUserState.h"
#include "state/Rights.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::fprint;

namespace {

// The order is part of the stored data's meaning: a finger's number is its index here plus one,
// and names are found again with the number less one. "right index" is index 6, so finger 7.
// Moving an entry would rename prints already enrolled.
const QStringList fingerNames = {
    u"left thumb"_s,  u"left index"_s,  u"left middle"_s,  u"left ring"_s,  u"left little"_s,
    u"right thumb"_s, u"right index"_s, u"right middle"_s, u"right ring"_s, u"right little"_s};

// Both buttons work the same way: look the employee up again, do the checks, ask the second
// person, and only then change the database. A step that fails puts its reason in the status label
// and ends the handler there.
class EnrolmentWindow : public QDialog
{
public:
    EnrolmentWindow(ReaderSettings settings, QString administrator)
        : m_settings(settings), m_administrator(std::move(administrator))
    {
        setObjectName(u"frmEnrol"_s);
        setWindowTitle(u"Fingerprint Enrolment"_s);
        auto* form = new QFormLayout;
        m_number->setObjectName(u"txtIDNumber"_s);
        m_name->setObjectName(u"lblName"_s);
        form->addRow(u"&Employee number:"_s, m_number);
        form->addRow(u"Name:"_s, m_name);
        // Both boxes get the same list, so equal indexes mean the same finger. The boxes do not
        // exclude each other's choice; enrolEmployee() refuses two equal fingers.
        for (QComboBox* box : {m_first, m_second}) {
            box->addItems(fingerNames);
            form->addRow(box == m_first ? u"&First finger:"_s : u"&Second finger:"_s, box);
        }
        m_first->setObjectName(u"cboFirstFinger"_s);
        m_second->setObjectName(u"cboSecondFinger"_s);
        m_first->setCurrentIndex(6);  // right index
        m_second->setCurrentIndex(1); // left index
        auto* buttons = new QHBoxLayout;
        auto* enrol = new QPushButton(u"E&nrol"_s);
        auto* remove = new QPushButton(u"&Remove prints"_s);
        auto* close = new QPushButton(u"&Close"_s);
        enrol->setObjectName(u"cmdEnrol"_s);
        remove->setObjectName(u"cmdRemove"_s);
        buttons->addWidget(enrol);
        buttons->addWidget(remove);
        buttons->addStretch();
        buttons->addWidget(close);
        m_status->setObjectName(u"lblStatus"_s);
        m_status->setWordWrap(true);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(m_status);
        layout->addLayout(buttons);
        connect(m_number, &QLineEdit::editingFinished, this, [this] { lookUp(); });
        connect(enrol, &QPushButton::clicked, this, [this] { enrolEmployee(); });
        connect(remove, &QPushButton::clicked, this, [this] { removeEmployee(); });
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
    }

private:
    // The employee's name, or empty (the status says why).
    QString lookUp()
    {
        const QString number = m_number->text().trimmed();
        QString name;
        try {
            // An empty number is answered here without asking the database, and clears the status
            // instead of reporting an unknown employee.
            name = number.isEmpty() ? QString() : GetEmployeeFullName(number);
        } catch (const Error& error) {
            say(error.description());
            return QString();
        }
        // Set even when the name is empty, so an unknown number does not leave the previous
        // employee's name on show. The closing messages of both handlers read the name back from
        // this label.
        m_name->setText(name);
        if (name.isEmpty())
            say(number.isEmpty() ? QString() : u"No employee has this number."_s);
        else
            say(QString());
        return name;
    }

    // An empty text clears the label. As this returns void, handlers can report and leave in one
    // statement with return say(...).
    void say(const QString& text) { m_status->setText(text); }

    // A scan that ended without the finger's answer: the reader's text, or why not.
    static QString notFinished(const ScanOutcome& outcome)
    {
        return outcome.text.isEmpty() ? u"The enrolment was not finished."_s : outcome.text;
    }

    // The number and the administrator's own case are checked before the helper is asked for the
    // reader, so a mistyped number is reported even when no reader is attached. The employee is
    // filled in even when the answer is false; callers use it only after true.
    bool readyEmployee(QString* employee)
    {
        *employee = m_number->text().trimmed();
        if (lookUp().isEmpty())
            return false;
        if (sameEmployee(*employee, m_administrator)) {
            say(u"An administrator does not enrol their own fingers."_s);
            return false;
        }
        QString why;
        if (!m_helper.ensureReady(m_settings.allowVirtualDevices, &why)) {
            say(u"The fingerprint reader is not available. "_s + why);
            return false;
        }
        return true;
    }

    // The second person's number, once they are neither the administrator nor the employee.
    bool witnessed(const QString& employee, QString* witness)
    {
        try {
            *witness = ValidateUserID(QString(), false);
        } catch (const Error& error) {
            say(error.description());
            return false;
        }
        // An empty problem means the second person is accepted, so one text serves as both answer
        // and message: showing it either gives the reason or clears an older status.
        const QString problem = witnessProblem(m_administrator, employee, *witness);
        say(problem);
        return problem.isEmpty();
    }

    // The new prints stay in a local list until storePrints(), so leaving at an earlier step,
    // whether a cancelled scan, a failed touch or a refused second person, writes none of them.
    void enrolEmployee()
    {
        QString employee;
        if (!readyEmployee(&employee))
            return;
        // The boxes count from 0 and fingers from 1: the preset choices, indexes 6 and 1, become
        // fingers 7 and 2.
        const int fingers[] = {m_first->currentIndex() + 1, m_second->currentIndex() + 1};
        if (fingers[0] == fingers[1])
            return say(u"Choose two different fingers."_s);
        QList<NewPrint> prints;
        for (const int finger : fingers) {
            // Enrolling takes several touches in one window, so it gets five times the limit of a
            // single scan: a setting of 20 seconds allows 100. The later check is one touch and
            // uses the plain setting.
            const ScanOutcome outcome =
                scanInWindow(m_helper, u"Enrol the %1"_s.arg(fingerNames[finger - 1]),
                             ScanPurpose::Enrol, 0, m_settings.scanTimeoutSeconds * 5);
            if (outcome.kind != ScanOutcome::Kind::Enrolled)
                return say(notFinished(outcome));
            prints.append({finger, outcome.stored});
        }

        // One fresh touch of each finger, among every print the database holds.
        Gallery stored;
        try {
            stored.refresh(sharedConnection()->database(), m_helper.driver());
        } catch (const GalleryError& error) {
            return say(error.text);
        }
        // The helper must hold the gallery before the first Identify scan below. It is sent once,
        // a begin message and then one entry per print, and serves the touches of both fingers.
        m_helper.send(wire::Writer(wire::galleryBegin));
        // The new prints are passed in beside the stored ones because they are not in the database
        // yet. Each print goes out with its explicit length, so zero bytes inside it do not cut it
        // short.
        for (const StoredPrint& print : checkGallery(stored.prints(), employee, prints))
            m_helper.send(wire::Writer(wire::galleryEntry)
                              .bytes(print.employeeId.toStdString())
                              .number(std::uint32_t(print.finger))
                              .bytes(std::string_view(print.stored.constData(),
                                                      std::size_t(print.stored.size()))));
        for (const NewPrint& print : prints) {
            const ScanOutcome touch = scanInWindow(
                m_helper, u"Touch once more: the %1"_s.arg(fingerNames[print.finger - 1]),
                ScanPurpose::Identify, m_settings.signInThreshold, m_settings.scanTimeoutSeconds);
            // Cancel, the time-out or the reader's failure is no answer about the print.
            if (touch.kind != ScanOutcome::Kind::Identified &&
                touch.kind != ScanOutcome::Kind::NotIdentified)
                return say(notFinished(touch));
            // Whether several prints matched is read from the start of the scan's text, so this
            // depends on that exact wording: if the text is changed where it is made, it must be
            // changed here too.
            const QString problem = freshTouchProblem(employee, touch.employeeId,
                                                      touch.text.startsWith(u"more than one"_s));
            if (!problem.isEmpty())
                return say(problem);
        }

        // Asked only after both fingers have passed their fresh touch, so the second person is not
        // called for an enrolment that has already failed.
        QString witness;
        if (!witnessed(employee, &witness))
            return;
        const QString problem =
            storePrints(sharedConnection()->database(), employee, m_helper.driver(),
                        m_helper.deviceId(), prints, m_administrator, witness);
        if (!problem.isEmpty())
            return say(problem);
        // Recorded only once storePrints() has reported no problem, so an Accepted entry stands
        // for prints that were stored.
        audit::record("fingerprint-enrol"_L1, audit::Outcome::Accepted,
                      {{"employee"_L1, employee},
                       {"administrator"_L1, m_administrator},
                       {"witness"_L1, witness}});
        say(u"The two fingers of %1 are enrolled."_s.arg(m_name->text()));
    }

    // Uses lookUp() rather than readyEmployee(), and never touches the helper, so prints can be
    // removed at a station whose reader is not working.
    void removeEmployee()
    {
        QString employee, witness;
        if (lookUp().isEmpty())
            return;
        employee = m_number->text().trimmed();
        // Nothing to remove asks no second person and reports no removal.
        QString problem;
        // Below zero means the count could not be read and problem says why; zero means there is
        // nothing to remove. Only a positive count goes on to the second person.
        const int fingers = enrolledFingers(sharedConnection()->database(), employee, &problem);
        if (fingers < 0)
            return say(problem);
        if (fingers == 0)
            return say(u"%1 has no prints enrolled: nothing is removed."_s.arg(m_name->text()));
        if (!witnessed(employee, &witness))
            return;
        problem = removePrints(sharedConnection()->database(), employee);
        if (!problem.isEmpty())
            return say(problem);
        audit::record("fingerprint-removal"_L1, audit::Outcome::Accepted,
                      {{"employee"_L1, employee},
                       {"administrator"_L1, m_administrator},
                       {"witness"_L1, witness}});
        say(u"The prints of %1 are removed; the password still signs in."_s.arg(m_name->text()));
    }

    ReaderSettings m_settings;
    QString m_administrator;
    // One helper serves the whole window: the gallery sent by enrolEmployee() and the scans that
    // are compared with it must go through the same one.
    HelperClient m_helper;
    // The widgets are made before the constructor's body runs, which uses them at once. They have
    // no parent until the layouts are installed on the window; from then on the window deletes
    // them.
    QLineEdit* m_number = new QLineEdit;
    QLabel* m_name = new QLabel;
    QComboBox* m_first = new QComboBox;
    QComboBox* m_second = new QComboBox;
    QLabel* m_status = new QLabel;
};

} // namespace

int ulmaro::enrol::runStation(QString* problem)
{
    const auto settings = ReaderSettings::load(problem);
    QString right;
    try {
        right = DeploymentSettings::current()->value(DeploymentSettings::Key::ReaderEnrolRight);
    } catch (const Error& error) {
        *problem = error.description();
    }
    // An earlier reason is kept: the text about the missing right is written only when neither the
    // settings nor the lookup of the right has left one.
    if (!settings || right.isEmpty()) {
        if (problem->isEmpty())
            *problem = u"the deployment file names no enrol right ([Fingerprint] EnrolRight)"_s;
        return 1;
    }
    try {
        frmMain::ShowMain();
    } catch (const Error& error) {
        *problem = error.description();
        return 1;
    }
    // No one signed in. The problem is left as it is, normally empty, so the caller has nothing to
    // print and only the exit status tells.
    if (currentUser().Connected != automationTrue)
        return 1;
    // Can only be tested after the sign-in, because the rights are those of the employee who has
    // just signed in.
    if (!HasAnyRight(right)) {
        *problem = u"%1 may not enrol fingerprints"_s.arg(currentUser().EmployeeCode);
        return 1;
    }
    // The signed-in code is copied into the window as the administrator, and the checks and audit
    // entries use that copy. The result of exec() is not used: closing the window without
    // enrolling anyone also ends with 0.
    EnrolmentWindow window(*settings, currentUser().EmployeeCode);
    window.exec();
    return 0;
}
