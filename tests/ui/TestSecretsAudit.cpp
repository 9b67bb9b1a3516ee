// SPDX-License-Identifier: LGPL-2.1-or-later
// After sign-ins, a refusal, the server panel with a connection test, a password change,
// a validation, a failed connection and a registration, no password, cipher key or unlock
// phrase stands in the settings file, the class registry, the database server's log,
// anything logged or the audit trail, and the trail holds a record of each.
#include "ModalWatchdog.h"
#include "SystemLogStandIn.h"
#include "TestSupport.h"
#include "db/Connection.h"
#include "db/SettingsStore.h"
#include "platform/DeploymentSettings.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <ulmaro/Com.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

extern "C" HRESULT DllRegisterServer();

namespace {
QString logged;
QtMessageHandler previous = nullptr;
// Stores the text first, then hands the message on to the handler that was in place before, so the
// test's normal output is not swallowed.
void keep(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    logged += message + u'\n';
    previous(type, context, message);
}

// Stops the whole run when the file cannot be opened. An empty result would let the search for
// secrets pass without having looked at anything.
QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Finds the log from the cluster's state file: the line PGDATA=/tmp/pg/data gives
// /tmp/pg/server.log, because the log lies beside the data directory, not in it. Without such a
// line the path is empty, and contents() then stops the run.
QString clusterServerLog()
{
    QFile state(qEnvironmentVariable("ULMARO_PG_STATE"));
    state.open(QIODevice::ReadOnly);
    for (const QByteArray& line : state.readAll().split('\n'))
        if (line.startsWith("PGDATA="))
            return QFileInfo(QString::fromUtf8(line.mid(7))).absolutePath() + u"/server.log"_s;
    return QString();
}
} // namespace

class TestSecretsAudit : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;

private Q_SLOTS:
    void initTestCase() { previous = qInstallMessageHandler(keep); }
    void cleanupTestCase() { qInstallMessageHandler(previous); }

    void noSecretIsLeftInTheClear()
    {
        // Set up ahead of the first sign-in, since the record of that refused attempt is among
        // those expected below.
        SystemLogStandIn systemLog;
        storeClusterSettings(m_cluster);
        const QString unlock = DeploymentSettings::current()->serverPanelUnlockPhrase();
        const QString key = DeploymentSettings::current()->cipherKey();
        const QString newPassword = u"n3wSecret"_s;
        PasswordDb db;
        // Created before the password change, so that before() and now() can be compared once the
        // change is saved.
        const StoredPasswordKeeper stored(db, u"E1001"_s);

        frmMain logon({.messages = m_messages, .hostWindow = m_host});
        // Loads the form afresh on each call and runs the button's handler directly. The first
        // call is to be refused and the second accepted, on the same dialog.
        auto signIn = [&](const QString& password) {
            logon.Form_Load();
            logon.show();
            logon.findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(u"E1001"_s);
            logon.findChild<QLineEdit*>(u"txtPassword"_s)->setText(password);
            logon.cmdMain_Click(0);
        };
        signIn(u"wrong-secret"_s);
        // The unlock phrase reveals the panel; a connection test saves the settings.
        logon.findChild<QLineEdit*>(u"txtPassword"_s)->setText(unlock);
        logon.findChild<QPushButton*>(u"cmdConnect"_s)->click();
        signIn(u"nurse1"_s);
        // Proves that the second sign-in went through; otherwise the search would cover fewer
        // paths than it claims to.
        QCOMPARE(currentUser().Connected, automationTrue);

        frmChangePassword change({.messages = m_messages});
        change.setUserID(u"E1001"_s);
        change.Form_Load();
        change.findChild<QLineEdit*>(u"txtOldPassword"_s)->setText(u"nurse1"_s);
        change.findChild<QLineEdit*>(u"txtNewPassword"_s)->setText(newPassword);
        change.findChild<QLineEdit*>(u"txtConfirmPassword"_s)->setText(newPassword);
        change.cmdSave_Click();
        // The stored value must have changed, or the new password would never have reached the
        // database and finding no trace of it would mean nothing.
        QVERIFY(stored.now() != stored.before());

        frmValidateUser validate({.messages = m_messages});
        QString validated;
        // ValidateUserID blocks in its modal loop, so the password is entered by the first lambda
        // while the second one waits for the result.
        driveModal<frmValidateUser>(
            u"frmValidateUser"_s,
            [&](frmValidateUser*) {
                validate.findChild<QLineEdit*>(u"txtPassword"_s)->setText(newPassword);
                validate.cmdOk_Click();
            },
            [&] { validated = validate.ValidateUserID(u"E1001"_s, false); });
        QCOMPARE(validated, u"E1001"_s);
        QCOMPARE(DllRegisterServer(), S_OK);
        // Puts a known wrong password into the connection string, so the failure path handles a
        // secret that the search can recognise.
        QVERIFY_THROWS_EXCEPTION(Error,
                                 Connection().Open(m_cluster.connectionString(u"wrong-secret"_s)));

        const QByteArray trail = systemLog.take().join('\n');
        if (systemLog.available()) {
            for (const char* expected :
                 {"sign-in refused employee=E1001", "sign-in accepted employee=E1001",
                  "password-check accepted employee=E1001", "validation accepted employee=E1001",
                  "password-change accepted employee=E1001",
                  "connection failed Driver=\"PostgreSQL Unicode\" Server=127.0.0.1"})
                QVERIFY2(trail.contains(expected), expected);
        }
        // The unlock phrase is trimmed because the shorter text is also found inside the untrimmed
        // one, so both forms are caught.
        const QStringList secrets{m_cluster.loginPassword, key,
                                  unlock.trimmed(),        u"nurse1"_s,
                                  u"wrong-secret"_s,       newPassword};
        const QList<std::pair<QString, QByteArray>> places{
            {u"the settings file"_s, contents(SettingsStore().filePath())},
            {u"the class registry"_s, contents(qEnvironmentVariable("ULMARO_CLASS_REGISTRY"))},
            {u"the database server's log"_s, contents(clusterServerLog())},
            {u"the messages logged"_s, logged.toUtf8()},
            {u"the audit trail"_s, trail},
        };
        // Compares the plain UTF-8 bytes, so a value kept in enciphered form passes. Five places
        // times six secrets make 30 checks, and the first hit ends the test.
        for (const auto& [place, text] : places)
            for (const QString& secret : secrets)
                QVERIFY2(!text.contains(secret.toUtf8()),
                         qPrintable(u"a secret stands in "_s + place)); // never the secret itself
    }
};

ULMARO_TEST_MAIN(TestSecretsAudit)
#include "TestSecretsAudit.moc"
