// SPDX-License-Identifier: LGPL-2.1-or-later
// The enrolment station end to end, in this process as its program runs it: the
// administrator signs in on the real logon dialog, the enrolment window takes the
// employee's number and two fingers from the real helper, whose reader is libfprint's
// virtual image device fed with touches cut from the fixture images, a second person
// confirms on the real validate-user dialog, and the rows land in the password database.
#include "EnrolmentStation.h"
#include "HelperEnrolment.h"
#include "ModalWatchdog.h"
#include "SystemLogStandIn.h"
#include "TestSupport.h"
#include "VirtualFinger.h"

#include "db/ConnectionString.h"
#include "fingerprint/fprint/HelperClient.h"
#include "state/CurrentUserState.h"
#include "ui/frmValidateUser.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

// The fixture employees' passwords (tests/fixtures/employees.tsv).
QString passwordOf(const QString& employee)
{
    // Only those who type a password in these tests are listed; any other number gives an empty
    // string.
    static const QHash<QString, QString> passwords = {
        {u"E1001"_s, u"nurse1"_s}, {u"E1002"_s, u"Doc'tor 2"_s}, {u"e1004"_s, u"lower4"_s}};
    return passwords.value(employee);
}

// Feeds the reader while its window asks: each enrolment touch, or the fresh touch, of the
// finger the window's title names, once for every new prompt (none after the last touch).
class Finger
{
public:
    // The polling timer fires inside the nested event loops of the modal windows, so touches
    // arrive while the test itself is held in a click. The device is kept by reference and must
    // outlive this object.
    Finger(VirtualFinger& device, const QHash<QString, const char*>& fingers)
        : m_device(device), m_fingers(fingers)
    {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { look(); });
        m_poll.start();
    }
    QStringList captions; // every reader window's title, in order

private:
    void look()
    {
        QDialog* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"ThumbGateReader"_s && w->isVisible())
                window = static_cast<QDialog*>(w);
        if (!window)
            return;
        // The prompt is the only sign that the reader wants something: its text changes after each
        // touch it has taken in.
        const QString prompt = window->findChild<QLabel*>(u"lblPrompt"_s)->text();
        // This prompt already had its touch. Without the check, a new touch would be placed every
        // 20 ms, far ahead of the reader.
        if (window == m_window && prompt == m_prompt)
            return;
        // A new window is a new finger or the fresh touch: its title is noted once and the touches
        // count from 0 again.
        if (window != m_window) {
            captions.append(window->windowTitle());
            m_window = window;
            m_touch = 0;
        }
        // Remembered before the exits below, so a prompt that gets no touch is not looked at again
        // either.
        m_prompt = prompt;
        // "2 of 5 touches" asks for another touch; "5 of 5 touches" asks for none. A prompt of
        // another form, such as a window's first, does not match and gets a touch.
        static const QRegularExpression progress(u"^(\\d+) of (\\d+) touches"_s);
        if (const auto done = progress.match(prompt);
            done.hasMatch() && done.captured(1) == done.captured(2))
            return;
        const bool fresh = window->windowTitle().startsWith(u"Touch once more"_s);
        // The finger is what follows the last " the ": "Enrol the right index" and "Touch once
        // more: the right index" both give "right index", and the second is looked up as "fresh
        // right index". Every finger a window asks for needs its entry in the map.
        const QString finger = window->windowTitle().section(u" the "_s, -1);
        const char* image = m_fingers.value((fresh ? u"fresh "_s : QString()) + finger);
        // "Cancel" stands in the map where an image's name would, and presses the window's button
        // in place of a touch.
        if (std::strcmp(image, "Cancel") == 0)
            return window->findChild<QPushButton*>(u"cmdCancel"_s)->click();
        // The fresh touch is one the enrolment never saw.
        m_device.place(touchOf(image, fresh ? 5 : m_touch++));
    }

    VirtualFinger& m_device;
    QHash<QString, const char*> m_fingers;
    QTimer m_poll;
    // Becomes null when the dialog is destroyed, so a later dialog at the same address still
    // counts as a new window.
    QPointer<QDialog> m_window;
    QString m_prompt;
    int m_touch = 0;
};

} // namespace

// Each test describes a visit, lets runStation() play it through the real dialogs, and compares
// what the station said and what the table holds. The database connection, the reader and the
// fixture prints are set up once; init() clears what one visit could leave to the next. The
// station runs in this process, so the signed-in user is among that.
class TestUlmaroEnrol : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    // A copy that gets the station's own login in initTestCase(), which leaves m_cluster as the
    // environment gave it. It must be declared after m_cluster, from which it is initialised.
    PgCluster m_station = m_cluster;
    // Holds the socket of the virtual reader, so it has to last as long as the tests.
    QTemporaryDir m_dir;
    std::unique_ptr<DeploymentOverride> m_deployment;
    std::optional<VirtualFinger> m_device; // once $FP_VIRTUAL_IMAGE is set
    QSqlDatabase m_prints;
    // Keyed by the image's name, "arch" or "tented_arch", and filled once in initTestCase().
    QHash<QString, QByteArray> m_enrolled; // prints of the fixture fingers, for rows set up
    SystemLogStandIn m_systemLog;

    // The audit trail since the last look: the record, and never a template.
    void auditSays(const QByteArray& record)
    {
        // Where the log cannot be stood in for, the audit trail goes unchecked and the rest of the
        // test still counts.
        if (!m_systemLog.available())
            return;
        const QByteArray trail = m_systemLog.take().join('\n');
        QVERIFY2(trail.contains(record), trail.constData());
        // The prints in these tests begin with FP3, so those letters anywhere in the trail would
        // mean that a template was logged.
        QVERIFY(!trail.contains("FP3"));
    }

    // What the station did: its exit status and problem, whether its window opened, the
    // name it showed, its last word, the reader windows' titles and whether a second person
    // was asked.
    struct Run
    {
        // A value the tests never expect, so a station that did not run cannot pass for one that
        // ended with 0.
        int status = -1;
        QString problem;
        bool windowShown = false;
        QString name;
        QString said;
        QStringList captions;
        bool witnessAsked = false;
    };

    struct Visit
    {
        QString administrator;
        QString employee;
        bool remove = false;
        QHash<QString, const char*> fingers; // "right index" / "fresh right index": image
        QString witness;
    };

    // Written inside out, since each modal window blocks the call that opened it. The handlers are
    // prepared first; then enrol::runStation() blocks, signIn answers the logon dialog,
    // inTheWindow works the enrolment window, and within its button click the reader windows and
    // the validate-user dialog come and go.
    Run runStation(const Visit& visit)
    {
        Run run;
        // Lives for the whole visit, so that it is polling whenever a reader window opens.
        Finger finger(*m_device, visit.fingers);
        const auto inTheWindow = [&](QDialog* window) {
            auto* number = window->findChild<QLineEdit*>(u"txtIDNumber"_s);
            // The number is typed and left with Tab, as a person would do it, because the name
            // lookup hangs on leaving the box. It can only be left if it had the focus.
            number->setFocus();
            QTest::keyClicks(number, visit.employee);
            QTest::keyClick(number, Qt::Key_Tab); // the number left: its name is looked up
            run.name = window->findChild<QLabel*>(u"lblName"_s)->text();
            // False when the visit was refused before a second person was asked for; the handler
            // then never runs.
            run.witnessAsked = driveModal<frmValidateUser>(
                u"frmValidateUser"_s,
                [&](frmValidateUser* dialog) {
                    dialog->findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(visit.witness);
                    auto* password = dialog->findChild<QLineEdit*>(u"txtPassword"_s);
                    password->setText(passwordOf(visit.witness));
                    QTest::keyClick(password, Qt::Key_Return);
                },
                [&] {
                    // The click returns only when the whole action is over, with its touches and
                    // the second person's answer.
                    window->findChild<QPushButton*>(visit.remove ? u"cmdRemove"_s : u"cmdEnrol"_s)
                        ->click();
                });
            // Read after the click, so it is the outcome and not a message from along the way.
            run.said = window->findChild<QLabel*>(u"lblStatus"_s)->text();
        };
        const auto signIn = [&](QWidget* logon) {
            logon->findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(visit.administrator);
            auto* password = logon->findChild<QLineEdit*>(u"txtPassword"_s);
            password->setText(passwordOf(visit.administrator));
            QTest::keyClick(password, Qt::Key_Return);
        };
        // The wait for the enrolment window is laid around the wait for the logon dialog, because
        // both must be in place before the station blocks. If the sign-in is refused, the window
        // never opens and windowShown stays false, which is a result here and not a failure.
        run.windowShown = driveModal<QDialog>(u"frmEnrol"_s, inTheWindow, [&] {
            // A failure here leaves only this lambda: it is recorded, and the visit still returns
            // what it gathered.
            QVERIFY(driveModal<QWidget>(u"frmMain"_s, signIn,
                                        [&] { run.status = enrol::runStation(&run.problem); }));
        });
        run.captions = finger.captions;
        return run;
    }

    // The table as a test compares it: every row but its time.
    QStringList rows()
    {
        QSqlQuery query(m_prints);
        // The md5 stands for the template, so a changed print shows in the comparison without its
        // bytes being printed. The order is fixed, so two readings can be compared as lists.
        if (!query.exec(u"SELECT EmployeeID, Finger, Driver, EnrolledBy, WitnessedBy, "
                        "md5(Template), Revision FROM Password.dbo.tbFingerprint "
                        "ORDER BY EmployeeID, Finger"_s))
            return {query.lastError().text()};
        QStringList rows;
        while (query.next()) {
            QStringList row;
            // Goes with the seven columns selected above; a column added there needs a higher
            // bound here.
            for (int i = 0; i < 7; ++i)
                row.append(query.value(i).toString());
            rows.append(row.join(u' '));
        }
        return rows;
    }

    // Puts a print in the table without the station, so a test can start from an employee already
    // enrolled. The image has to be one that initTestCase() enrolled; any other name would store
    // an empty template.
    void store(const QString& employee, int finger, const QString& image)
    {
        QSqlQuery insert(m_prints);
        QVERIFY(insert.prepare(u"INSERT INTO Password.dbo.tbFingerprint (EmployeeID, Finger, "
                               "Driver, DeviceId, Template, EnrolledBy, WitnessedBy) "
                               "VALUES (?, ?, 'virtual_image', '0', ?, 'E1001', 'E1002')"_s));
        // Bound in the order of the three question marks: employee, finger, template. Binding also
        // lets a number with an apostrophe, such as O'N6, through as it is.
        for (const QVariant& value :
             {QVariant(employee), QVariant(finger), QVariant(m_enrolled.value(image))})
            insert.addBindValue(value);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The order of these steps matters: the socket's path needs the folder, and the device
        // needs the variable.
        qputenv("FP_VIRTUAL_IMAGE", QFile::encodeName(m_dir.filePath(u"reader"_s)));
        m_device.emplace();
        // The settings are slipped in right behind the section's header, which the fixture must
        // therefore contain in exactly this form. EnrolRight names the right that the row with
        // e1004 is refused for.
        m_deployment = std::make_unique<DeploymentOverride>(
            testDeployment().replace("[Fingerprint]\n", "[Fingerprint]\nAllowVirtualDevices=yes\n"
                                                        "ScanTimeout=5\nEnrolRight=B\n"));
        m_station.login = u"ulmaro_enrol"_s; // the station's server panel signs in with it
        m_prints = QSqlDatabase::addDatabase(u"QODBC"_s, u"prints"_s);
        m_prints.setDatabaseName(toOdbcConnectionString(m_station.connectionString(), QString()));
        QVERIFY2(m_prints.open(), qPrintable(m_prints.lastError().text()));
        fprint::HelperClient helper;
        QString why;
        // The prints are made once through the real helper, so the rows that store() writes are
        // ones the station can match against real touches.
        QVERIFY2(helper.ensureReady(true, &why), qPrintable(why));
        for (const char* image : {"arch", "tented_arch"}) {
            m_enrolled[QString::fromLatin1(image)] = enrolThroughHelper(helper, *m_device, image);
            QVERIFY2(m_enrolled[QString::fromLatin1(image)].startsWith("FP3"), image);
        }
        // Stopped before its socket file goes, so that two helpers never share the one path.
        helper.stop();
        QFile::remove(m_dir.filePath(u"reader"_s)); // the station's helper listens there
    }

    void init()
    {
        storeClusterSettings(m_station);
        // The station signs its administrator in to this process-wide state, which would otherwise
        // last into the next test.
        currentUser() = CurrentUserState();
        QVERIFY(QSqlQuery(m_prints).exec(u"DELETE FROM Password.dbo.tbFingerprint"_s));
        // Drops what earlier visits logged, so auditSays() finds only this test's records.
        m_systemLog.take();
    }

    void anAdministratorEnrolsTwoFingersAndASecondPersonConfirms()
    {
        const Run run = runStation({.administrator = u"E1001"_s,
                                    .employee = u"E1003"_s,
                                    .fingers = {{u"right index"_s, "arch"},
                                                {u"fresh right index"_s, "arch"},
                                                {u"left index"_s, "tented_arch"},
                                                {u"fresh left index"_s, "tented_arch"}},
                                    .witness = u"E1002"_s});
        // Checked before the status, because its text says why a visit failed.
        QCOMPARE(run.problem, QString());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.name, u"Cruz ,Ana B"_s);
        // Both fingers are enrolled before either is asked for its fresh touch, and the fresh
        // touches come in the same order.
        QCOMPARE(run.captions, (QStringList{u"Enrol the right index"_s, u"Enrol the left index"_s,
                                            u"Touch once more: the right index"_s,
                                            u"Touch once more: the left index"_s}));
        QVERIFY(run.witnessAsked);
        QCOMPARE(run.said, u"The two fingers of Cruz ,Ana B are enrolled."_s);
        QSqlQuery stored(m_prints);
        // Reads the template itself, where rows() gives only its md5, to see that a real print was
        // written.
        QVERIFY(stored.exec(u"SELECT EmployeeID, Finger, Driver, EnrolledBy, WitnessedBy, "
                            "Template FROM Password.dbo.tbFingerprint ORDER BY Finger"_s));
        QStringList written;
        while (stored.next()) {
            QVERIFY(stored.value(5).toByteArray().startsWith("FP3"));
            written.append(QStringList{stored.value(0).toString(), stored.value(1).toString(),
                                       stored.value(2).toString(), stored.value(3).toString(),
                                       stored.value(4).toString()}
                               .join(u' '));
        }
        // The fingers carry libfprint's numbers, 2 for the left index and 7 for the right, so the
        // left one comes first here although it was enrolled second.
        QCOMPARE(written, (QStringList{u"E1003 2 virtual_image E1001 E1002"_s,
                                       u"E1003 7 virtual_image E1001 E1002"_s}));
        auditSays("fingerprint-enrol accepted employee=E1003 administrator=E1001 witness=E1002");
    }

    // Each row spoils one thing in a visit that would otherwise succeed, so the refusal can have
    // only that cause. An empty "stored" starts with no prints; "O'N6 arch" gives that employee
    // the print of the image "arch".
    void aRefusedVisitLeavesThePrintsAsTheyWere_data()
    {
        QTest::addColumn<QString>("administrator");
        QTest::addColumn<QString>("employee");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("freshTouch"); // of the first finger: an image, or Cancel
        QTest::addColumn<QString>("witness");
        QTest::addColumn<QString>("stored"); // the rows there before
        QTest::addColumn<QString>("refusal");
        // The one row refused at the sign-in, before the enrolment window opens.
        QTest::newRow("an administrator without the enrol right")
            << u"e1004"_s << u"E1003"_s << u"enrol"_s << u"arch"_s << u"E1002"_s << QString()
            << u"e1004 may not enrol fingerprints"_s;
        QTest::newRow("the administrator's own fingers")
            << u"E1001"_s << u"E1001"_s << u"enrol"_s << u"arch"_s << u"E1002"_s << QString()
            << u"An administrator does not enrol their own fingers."_s;
        QTest::newRow("the administrator as the second person")
            << u"E1001"_s << u"E1003"_s << u"enrol"_s << u"arch"_s << u"E1001"_s << QString()
            << u"The second person must not be the administrator who enrols."_s;
        QTest::newRow("the employee as the second person")
            << u"E1001"_s << u"E1002"_s << u"enrol"_s << u"arch"_s << u"E1002"_s << QString()
            << u"The second person must not be the employee enrolled."_s;
        // The visit enrols its right index from "arch", the very image behind the other employee's
        // print.
        QTest::newRow("a finger another employee has enrolled")
            << u"E1001"_s << u"E1003"_s << u"enrol"_s << u"arch"_s << u"E1002"_s << u"O'N6 arch"_s
            << u"This finger matches a print of another employee: it is not enrolled."_s;
        // The finger is enrolled from "arch" and then touched with "loop-right", so the new print
        // is made but does not match.
        QTest::newRow("a fresh touch of another finger")
            << u"E1001"_s << u"E1003"_s << u"enrol"_s << u"loop-right"_s << u"E1002"_s << QString()
            << u"The fresh touch did not match the new print: enrol the finger again."_s;
        QTest::newRow("Cancel at the fresh touch")
            << u"E1001"_s << u"E1003"_s << u"enrol"_s << u"Cancel"_s << u"E1002"_s << QString()
            << u"The enrolment was not finished."_s;
        // There is a print to remove, so only the second person can be the reason for the refusal.
        QTest::newRow("a removal with the administrator as the second person")
            << u"E1001"_s << u"E1003"_s << u"remove"_s << QString() << u"E1001"_s << u"E1003 arch"_s
            << u"The second person must not be the administrator who enrols."_s;
        // The print in the table is another employee's, and it must still be there afterwards.
        QTest::newRow("a removal when the employee has no prints")
            << u"E1001"_s << u"E1003"_s << u"remove"_s << QString() << u"E1002"_s << u"O'N6 arch"_s
            << u"Cruz ,Ana B has no prints enrolled: nothing is removed."_s;
    }
    void aRefusedVisitLeavesThePrintsAsTheyWere()
    {
        QFETCH(QString, administrator);
        QFETCH(QString, employee);
        QFETCH(QString, action);
        QFETCH(QString, freshTouch);
        QFETCH(QString, witness);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        // The employee is the part before the first space, the image all that follows; the print
        // goes in as finger 7.
        if (!stored.isEmpty())
            store(stored.section(u' ', 0, 0), 7, stored.section(u' ', 1));
        // Taken after the setup, so the row just stored is part of what must not change.
        const QStringList before = rows();
        // The visit holds a bare pointer into this array, so it needs a name and has to last until
        // runStation() returns.
        const QByteArray fresh = freshTouch.toLatin1();
        const Run run = runStation({.administrator = administrator,
                                    .employee = employee,
                                    .remove = action == u"remove"_s,
                                    .fingers = {{u"right index"_s, "arch"},
                                                {u"fresh right index"_s, fresh.constData()},
                                                {u"left index"_s, "tented_arch"},
                                                {u"fresh left index"_s, "tented_arch"}},
                                    .witness = witness});
        // A refused sign-in is reported through the station's problem text and exit status. Every
        // other refusal is shown in the open window's status line, and the problem stays empty.
        if (administrator == u"e1004"_s) {
            QCOMPARE(run.status, 1);
            QCOMPARE(run.problem, refusal);
            QVERIFY(!run.windowShown);
        } else {
            QCOMPARE(run.problem, QString());
            QVERIFY(run.windowShown);
            QCOMPARE(run.said, refusal);
        }
        // Holds for every row: whatever the reason and however late the refusal, nothing is
        // written or removed.
        QCOMPARE(rows(), before);
    }

    void aRemovalTakesOnlyThatEmployeesPrints()
    {
        store(u"E1003"_s, 7, u"arch"_s);
        store(u"E1003"_s, 2, u"tented_arch"_s);
        store(u"O'N6"_s, 7, u"tented_arch"_s);
        // The rows are sorted by employee, and O'N6 comes after E1003, so the last one is the row
        // that has to stay.
        const QString hers = rows().constLast();
        const Run run = runStation({.administrator = u"E1001"_s,
                                    .employee = u"E1003"_s,
                                    .remove = true,
                                    .fingers = {},
                                    .witness = u"E1002"_s});
        QCOMPARE(run.problem, QString());
        QVERIFY(run.witnessAsked);
        QCOMPARE(run.said,
                 u"The prints of Cruz ,Ana B are removed; the password still signs in."_s);
        // The whole row is compared, template and revision included: the other employee's print is
        // neither removed nor rewritten.
        QCOMPARE(rows(), QStringList{hers});
        auditSays("fingerprint-removal accepted employee=E1003 administrator=E1001 witness=E1002");
    }
};

ULMARO_TEST_MAIN(TestUlmaroEnrol)
#include "TestUlmaroEnrol.moc"
