// SPDX-License-Identifier: LGPL-2.1-or-later
// Bad input through the real dialogs against the real database: overlong texts,
// characters outside Windows-1252, NULs, SQL and connection-string metacharacters,
// spaces only. Each gets a refusal or a clear message; whatever reaches a procedure
// arrives whole (never cut short); nothing crashes and the dialog stays usable.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "cipher/DeploymentCipher.h"
#include "db/SharedObjects.h"
#include "platform/Error.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

// The employee number or password as the procedures would receive it, if they may.
QStringList wholeForms(const QString& typed)
{
    QStringList forms{typed};
    try {
        forms << cryptWithDeployment(u"E"_s, typed);
    } catch (const Error&) {
    }
    return forms;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    std::unique_ptr<PasswordDb> m_db;
    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;

    // Every argument the procedures received is whole: the typed text, or its
    // encipherment, or something the test did not type (a department, an output).
    void verifyNothingCutShort(const QString& number, const QString& password)
    {
        const QStringList allowed = wholeForms(number) + wholeForms(password);
        for (const auto& call : m_db->takeCalls()) {
            for (const auto& arg : call.args) {
                const QString value = arg.toString();
                if (value.isEmpty() || allowed.contains(value))
                    continue;
                for (const QString& typed : allowed)
                    QVERIFY2(!typed.startsWith(value),
                             qPrintable(call.procedure + u" received a cut value"_s));
            }
        }
    }

private Q_SLOTS:
    void initTestCase() { m_db = std::make_unique<PasswordDb>(); }
    void init()
    {
        storeClusterSettings(m_cluster);
        currentUser() = CurrentUserState();
        m_messages = ScriptedMessageBox();
        m_db->takeCalls();
    }

    void inputs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("storable"); // as a new password: stored whole, or refused
        for (int length : {10, 11, 15, 16, 32767, 32768}) {
            QTest::newRow(qPrintable(u"%1 characters"_s.arg(length)))
                << QString(length, u'7') << (length <= frmChangePassword::maxPasswordLength);
        }
        QTest::newRow("outside Windows-1252") << u"caf\u00e9\u03a9\U0001F600"_s << false;
        QTest::newRow("a NUL inside") << QString::fromUtf16(u"ab\0cd", 5) << true;
        QTest::newRow("quote") << u"E1001'"_s << true;
        QTest::newRow("semicolon") << u"a;b=c"_s << true;
        QTest::newRow("brace") << u"x}y{"_s << true;
        QTest::newRow("comment") << u"E1001' --"_s << true;
        QTest::newRow("spaces only") << u"   "_s << false;
    }

    void inputs()
    {
        QFETCH(QString, text);
        QFETCH(bool, storable);
        // The logon dialog: as the number, then as the password of a real employee.
        frmMain logon({.messages = m_messages, .hostWindow = m_host});
        logon.Form_Load();
        logon.show();
        for (const auto& [number, password] :
             {std::pair{text, u"nurse1"_s}, std::pair{u"E1001"_s, text}}) {
            auto* numberBox = logon.findChild<QLineEdit*>(u"txtIDNumber"_s);
            auto* passwordBox = logon.findChild<QLineEdit*>(u"txtPassword"_s);
            numberBox->setText(number);
            passwordBox->setText(password);
            const QString typedNumber = numberBox->text(); // a box holds at most 32,767
            const QString typedPassword = passwordBox->text();
            m_messages.shown.clear();
            logon.cmdMain_Click(0);
            QCOMPARE(currentUser().Connected, automationFalse);
            QVERIFY(!m_messages.shown.isEmpty());
            QVERIFY(!m_messages.shown.last().text.trimmed().isEmpty());
            verifyNothingCutShort(typedNumber, typedPassword);
            logon.logonFlow().intLoginTries = 0;
        }

        // The validate-user dialog, the same two ways.
        frmValidateUser validate(
            {.messages = m_messages}); // on the connection the logon dialog opened
        for (const auto& [number, password] :
             {std::pair{text, u"nurse1"_s}, std::pair{u"E1001"_s, text}}) {
            m_messages.shown.clear();
            QString result;
            driveModal<frmValidateUser>(
                u"frmValidateUser"_s,
                [&](frmValidateUser*) {
                    validate.findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(number);
                    validate.findChild<QLineEdit*>(u"txtPassword"_s)->setText(password);
                    validate.cmdOk_Click();
                },
                [&] { result = validate.ValidateUserID(QString(), false); });
            QCOMPARE(result, QString());
            QCOMPARE(m_messages.shown.size(), 1);
            verifyNothingCutShort(number.left(32767), password.left(32767));
        }

        // A new password in the change-password dialog: refused with a message, not stored.
        const StoredPasswordKeeper stored(*m_db, u"E1001"_s);
        frmChangePassword change({.messages = m_messages});
        change.setUserID(u"E1001"_s);
        change.Form_Load();
        change.findChild<QLineEdit*>(u"txtOldPassword"_s)->setText(u"nurse1"_s);
        change.findChild<QLineEdit*>(u"txtNewPassword"_s)->setText(text);
        change.findChild<QLineEdit*>(u"txtConfirmPassword"_s)->setText(text);
        m_messages.shown.clear();
        change.cmdSave_Click();
        if (storable) {
            // Stored whole and enciphered (the keeper puts it back for the next row).
            QCOMPARE(stored.now(), cryptWithDeployment(u"E"_s, text));
            QVERIFY(m_messages.shown.isEmpty());
        } else {
            QCOMPARE(stored.now(), stored.before());
            QCOMPARE(m_messages.shown.size(), 1);
        }
        verifyNothingCutShort(u"E1001"_s, text.left(32767));
    }
};

ULMARO_TEST_MAIN(TestBadInput)
#include "TestBadInput.moc"
