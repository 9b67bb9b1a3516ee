// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestProcess.h"
#include "TestSupport.h"
#include "db/ConnectionString.h"
#include "db/ServerPanel.h"
#include "db/SharedObjects.h"
#include "platform/UserName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;
using Key = SettingsStore::Key;
using Icon = MessageBoxPort::Icon;
using Answer = MessageBoxPort::Answer;

namespace {
// Drives a ServerPanel through in-memory fields and a scripted message box, but with a real
// settings file and, where a connection must succeed, a real PostgreSQL cluster described by the
// environment. Before a test runs, init() deletes the settings file and builds a new panel over
// reset fields, messages and user state. A test then sets fields directly or through
// Load_Settings, calls the panel, and looks at the four places its work shows: the fields, the
// messages, the shared connection and the stored settings. Tests that need earlier settings must
// write them through m_store before they load.
const QString failureSuffix = u" Error Accessing Server, Connection was not established!"_s;

// Reads the file raw instead of through the store, so a check sees what really lies on disk, such
// as a password in clear or a key that should be absent. A file that does not exist gives an empty
// array, which is how tests show that nothing was saved.
QByteArray settingsFileBytes()
{
    QFile file(SettingsStore().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestServerPanel : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    SettingsStore m_store;
    std::unique_ptr<CurrentUserState> m_state;
    PanelFields m_fields;
    ScriptedMessageBox m_messages;
    // Declared after the state, the fields and the message box it works on: members are destroyed
    // in reverse order, so the panel goes first.
    std::unique_ptr<ServerPanel> m_panel;

    // Writes past the panel, playing an earlier run or another program. The password goes in as
    // given, so the caller decides whether it is protected or in clear. A failing QVERIFY leaves
    // only this helper; the calling test is marked failed but runs on.
    void storeConnection(const QString& server, const QString& database, const QString& user,
                         const QString& password)
    {
        QVERIFY(m_store.write({{Key::Server, server},
                               {Key::Database, database},
                               {Key::User, user},
                               {Key::Password, password}}));
    }

private Q_SLOTS:
    void init()
    {
        // Settings saved by the previous test would otherwise be loaded by the next one. When
        // there is no file the removal merely returns false, which is ignored.
        QFile::remove(m_store.filePath());
        m_state = std::make_unique<CurrentUserState>();
        // Reset by assignment, so the object stays the same one; tests go on changing it after the
        // panel is built and the panel sees those changes.
        m_fields = PanelFields();
        m_messages = ScriptedMessageBox();
        m_panel = std::make_unique<ServerPanel>(m_fields, m_messages, *m_state);
    }

    void firstUseShowsTheDefaults()
    {
        m_panel->Load_Settings();
        QCOMPARE(m_fields.server, u"(LOCAL)"_s);
        QCOMPARE(m_fields.database, u"PASSWORD"_s);
        // The user has no fixed default: it comes from the logon name without outer spaces and in
        // lower case, so "ADMIN" would show as "admin".
        QCOMPARE(m_fields.user, logonUserName().trimmed().toLower());
        QCOMPARE(m_fields.password, QString());
        QCOMPARE(m_fields.driverConnection, QString());
        QVERIFY(!m_fields.fingerScan);
        QCOMPARE(m_state->DriverConnection, QString());
    }

    void failedTestConnectionFillsTheDriverAndOffersRetry()
    {
        m_panel->Load_Settings();
        // Set beforehand, so that the check for false further down proves the failure cleared it
        // and not that it was never set.
        m_panel->booConnectOK = true;
        // Retry leads to a second attempt and Cancel ends the loop, hence two failure messages for
        // one call.
        m_messages.answers = {Answer::Retry, Answer::Cancel};
        QVERIFY(!m_panel->TestConnection());
        // The default provider's SQL Server driver is not installed here: a real failure.
        QCOMPARE(m_fields.driverConnection, u"Provider=SQLOLEDB"_s);
        QCOMPARE(m_messages.shown.size(), 2);
        for (const auto& shown : m_messages.shown) {
            // The text must be longer than the suffix: a cause has to stand in front of the fixed
            // sentence.
            QVERIFY2(shown.text.endsWith(failureSuffix) && shown.text.size() > failureSuffix.size(),
                     qPrintable(shown.text));
            QCOMPARE(shown.title, u"Password"_s);
            QCOMPARE(shown.icon, Icon::Critical);
            QCOMPARE(shown.buttons, MessageBoxPort::Buttons::RetryCancel);
        }
        QVERIFY(!m_panel->booConnectOK);
        QCOMPARE(sharedConnection(*m_state)->State(), int(Connection::adStateClosed));
        // Back at zero after two failed attempts: the busy state is left on the failure path too.
        QCOMPARE(m_fields.busyDepth, 0);
        QVERIFY(settingsFileBytes().isEmpty()); // a configuration that never connected is not kept
    }

    void successfulTestConnectionSavesAndTogglesThePanel()
    {
        m_panel->Load_Settings();
        // After the load, because the load would replace these values with the defaults.
        m_fields.pointAt(m_cluster);
        // Starts as true, so the false found after the connection is the panel's doing.
        m_panel->booShowServer = true;
        QVERIFY(m_panel->TestConnection());
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, u"Connection Succeeded!"_s);
        QCOMPARE(m_messages.shown[0].title, u"Password"_s);
        QCOMPARE(m_messages.shown[0].icon, Icon::Information);
        QVERIFY(m_panel->booConnectOK);
        QVERIFY(!m_panel->booShowServer);
        // Exactly one entry, and it is false; the silent test below expects this list to stay
        // empty.
        QCOMPARE(m_fields.trims, QList<bool>{false});
        QVERIFY(m_fields.employeePasswordCleared && m_fields.employeeNumberFocused);
        QCOMPARE(sharedConnection(*m_state)->State(), int(Connection::adStateOpen));

        QCOMPARE(m_store.text(Key::Server), m_fields.server);
        QCOMPARE(m_store.text(Key::Database), u"password"_s);
        QCOMPARE(m_store.text(Key::User), m_cluster.login);
        QCOMPARE(m_store.text(Key::DriverConnection), u"Driver={PostgreSQL Unicode}"_s);
        QCOMPARE(m_store.text(Key::FingerprintEnabled), u"0"_s);
        // Two separate proofs: the stored value is recognised as protected, and the clear password
        // occurs nowhere in the file, under whatever key.
        QVERIFY(DataProtection::isProtected(m_store.text(Key::Password)));
        QVERIFY(!settingsFileBytes().contains(m_cluster.loginPassword.toUtf8()));
        QCOMPARE(m_state->DriverConnection, u"Driver={PostgreSQL Unicode}"_s);
    }

    void silentRetryThatSucceedsLeavesConnectOkSet()
    {
        m_fields.pointAt(m_cluster);
        m_fields.password = u"wrong"_s;
        m_messages.answers = {Answer::Retry};
        // Corrects the password while the failure message is up. The retry can succeed only if the
        // panel reads the fields again for each attempt instead of reusing its first connection
        // string.
        m_messages.onShow = [this](const auto&) { m_fields.password = m_cluster.loginPassword; };
        QVERIFY(m_panel->TestConnection(true));
        QVERIFY(m_panel->booConnectOK);
        QCOMPARE(m_messages.shown.size(), 1); // the failure only; success is silent
        QVERIFY(m_fields.trims.isEmpty() && !m_fields.employeePasswordCleared);
        // Unlike the successful test with messages, a silent one writes no settings.
        QVERIFY(settingsFileBytes().isEmpty());
    }

    void connectionStringToTheCharacter()
    {
        m_fields.driverConnection = u"Provider=SQLOLEDB"_s;
        m_fields.server = u"SRV1"_s;
        m_fields.user = u"app"_s;
        m_fields.database = u"PASSWORD"_s;
        m_fields.password = QString();
        // Compares the whole string, so key names, their order and the separators are all fixed.
        // An empty password still leaves its key, with nothing after the equals sign.
        QCOMPARE(m_panel->connectionString(),
                 u"Provider=SQLOLEDB;Server=SRV1;UID=app;Database=PASSWORD;Password="_s);
    }

    // ADO ignores spaces around a value: the server, database and user boxes lose them on
    // the way to the driver, "(LOCAL) " is still the local server; the password keeps
    // every character.
    void spacesAroundAValueAreDroppedExceptInThePassword_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("odbc");
        const int server = int(ServerPanelView::Field::Server);
        const int user = int(ServerPanelView::Field::User);
        QTest::newRow("server") << server << u" SRV1 "_s << u"SERVER=SRV1"_s;
        QTest::newRow("(LOCAL) ") << server << u"(LOCAL) "_s << u"SERVER=localhost"_s;
        QTest::newRow("database") << int(ServerPanelView::Field::Database) << u"  PASSWORD "_s
                                  << u"DATABASE=PASSWORD"_s;
        QTest::newRow("user") << user << u" app "_s << u"UID=app"_s;
        // The outer spaces go first, leaving "a;b"; the braces are then needed because a bare
        // semicolon would end the value.
        QTest::newRow("user that needs quotes") << user << u" a;b "_s << u"UID={a;b}"_s;
        // Here the braces are what keeps the spaces: without them the driver side could drop them
        // and the sign-in would use "pw".
        QTest::newRow("password") << int(ServerPanelView::Field::Password) << u" pw "_s
                                  << u"PWD={ pw }"_s;
    }
    void spacesAroundAValueAreDroppedExceptInThePassword()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, odbc);
        m_fields.setText(ServerPanelView::Field(field), typed);
        const QString translated =
            toOdbcConnectionString(m_panel->connectionString(), u"FreeTDS"_s);
        // The semicolon added to both sides pins the end of the value: "UID=app;" is not found in
        // "UID=app ;" or "UID=apple;", and a value at the very end of the string still matches.
        QVERIFY2((translated + u';').contains(odbc + u';'), qPrintable(translated));
    }

    void spacedFieldsReachTheServer()
    {
        m_fields.pointAt(m_cluster);
        // Host and port are joined by a comma, SQL Server style, so the translation has to drop
        // the outer spaces and split off the port before the PostgreSQL driver can use it.
        m_fields.server = u" 127.0.0.1,"_s + m_cluster.port + u' ';
        m_fields.database = u" password "_s;
        m_fields.user = u' ' + m_cluster.login + u"  "_s;
        QString description;
        QVERIFY2(m_panel->ConnectServer(&description), qPrintable(description));
    }

    // A field changed since the load is written; an unchanged one is not, so a value
    // another program wrote in between survives.
    void saveWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<int>("field"); // -1: none
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing") << -1 << QString();
        QTest::newRow("server") << int(ServerPanelView::Field::Server) << u"OTHER"_s;
        // The stored value is "SRV", so a comparison that ignored case would take this for
        // unchanged and lose the edit.
        QTest::newRow("server, case only") << int(ServerPanelView::Field::Server) << u"srv"_s;
        QTest::newRow("database") << int(ServerPanelView::Field::Database) << u"DB2"_s;
        QTest::newRow("user") << int(ServerPanelView::Field::User) << u"App"_s;
        // The semicolon and the brace have a meaning in connection strings; they must come back
        // from protection and storage exactly as typed.
        QTest::newRow("password") << int(ServerPanelView::Field::Password) << u"new;pw}"_s;
    }
    void saveWritesOnlyWhatChanged()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        storeConnection(u"SRV"_s, u"DB"_s, u"app"_s, DataProtection().protect(u"pw"_s));
        QVERIFY(m_store.write(
            {{Key::DriverConnection, u"Provider=SQLNCLI"_s}, {Key::FingerprintEnabled, u"1"_s}}));
        // Fixes what later counts as unchanged: the save compares with the values of this load,
        // not with what the file holds by then.
        m_panel->Load_Settings();
        QCOMPARE(m_fields.password, u"pw"_s);
        QVERIFY(m_fields.fingerScan);
        const QString outside = u"written elsewhere"_s;
        // Plays the other program, writing between load and save. The four keys get the same
        // marker, so any of them that still holds it was left alone by the save.
        storeConnection(outside, outside, outside, outside);
        if (field >= 0)
            m_fields.setText(ServerPanelView::Field(field), typed);
        // The driver and the fingerprint box differ from their loaded values in every row, even in
        // "nothing", so both must always be written.
        m_fields.driverConnection = u"Provider=SQLOLEDB"_s;
        m_fields.fingerScan = false;

        QCOMPARE(m_panel->Save_Settings(), QString());

        // The marker must survive exactly where the field was not edited. In the "server" row the
        // store holds "OTHER", so both sides are false for Server and true for the other three.
        // For -1 the cast equals none of the four, so all must keep the marker.
        const auto expect = [&](ServerPanelView::Field f, Key key) {
            QCOMPARE(m_store.text(key) == outside, f != ServerPanelView::Field(field));
        };
        expect(ServerPanelView::Field::Server, Key::Server);
        expect(ServerPanelView::Field::Database, Key::Database);
        expect(ServerPanelView::Field::User, Key::User);
        expect(ServerPanelView::Field::Password, Key::Password);
        // A protected password cannot be compared as stored, so it is opened first; the raw file
        // is then searched for the clear text.
        if (field == int(ServerPanelView::Field::Password)) {
            QCOMPARE(DataProtection().unprotect(m_store.text(Key::Password)), std::optional(typed));
            QVERIFY(!settingsFileBytes().contains(typed.toUtf8()));
        } else if (field >= 0) {
            // Relies on the numeric values of the field enumeration: 0 is the server, 1 the
            // database, and what is left here is the user. Reordering it would break this choice.
            QCOMPARE(m_store.text(field == 0   ? Key::Server
                                  : field == 1 ? Key::Database
                                               : Key::User),
                     typed);
        }
        QCOMPARE(m_store.text(Key::DriverConnection), u"Provider=SQLOLEDB"_s);
        QCOMPARE(m_store.text(Key::FingerprintEnabled), u"0"_s);
    }

    void userFromTheLogonNameCountsAsChanged()
    {
        // No user is stored yet, so the box is filled from the logon name.
        m_panel->Load_Settings();
        storeConnection(QString(), QString(), u"outside"_s, QString());
        m_panel->Save_Settings();
        // Nobody typed this name, yet it replaces the one written in between: what counts is the
        // difference from the stored value, which was absent, not from what the box showed after
        // the load.
        QCOMPARE(m_store.text(Key::User), logonUserName().trimmed().toLower());
    }

    void theMachinesValuesLieUnderTheUsersAndAreNeverCopied()
    {
        // Builds a machine-wide configuration with the password in clear. It sets no database,
        // which leaves that key to the user's own file.
        const auto machine = [](const QByteArray& password) {
            return testDeployment() +
                   "\n[Connection]\nServer=MACHINE-SRV\nUser=app\n"
                   "DriverConnection=Provider=SQLOLEDB\nPassword=" +
                   password + "\n";
        };
        {
            // Lives only in this block, so the first deployment is gone before the second one is
            // put in place.
            const DeploymentOverride deployment(machine("first-pw"));
            m_panel->Load_Settings();
            QCOMPARE(m_fields.server, u"MACHINE-SRV"_s);
            QCOMPARE(m_fields.user, u"app"_s);
            QCOMPARE(m_fields.password, u"first-pw"_s);
            QCOMPARE(m_fields.driverConnection, u"Provider=SQLOLEDB"_s);
            m_fields.database = u"MINE"_s; // the one value this user changes
            m_panel->Save_Settings();
            const QByteArray file = settingsFileBytes();
            // Had any machine value been copied here, the user's copy would hide every later
            // change to it, such as the new password below.
            QVERIFY2(!file.contains("MACHINE-SRV") && !file.contains("Password") &&
                         !file.contains("User=") && !file.contains("DriverConnection"),
                     file.constData());
            QVERIFY(file.contains("Database=MINE"));
        }
        // IT rotates the SQL password: it reaches the user who signed in before.
        const DeploymentOverride deployment(machine("rotated-pw"));
        // A second panel stands for the next start: its load must combine the new machine values
        // with the database saved by the first panel.
        ServerPanel again(m_fields, m_messages, *m_state);
        again.Load_Settings();
        QCOMPARE(m_fields.password, u"rotated-pw"_s);
        QCOMPARE(m_fields.database, u"MINE"_s);
    }

    void clearPasswordIsStoredProtectedAtTheFirstSave()
    {
        storeConnection(u"SRV"_s, u"DB"_s, u"app"_s, u"clear-pw"_s);
        m_panel->Load_Settings();
        QCOMPARE(m_fields.password, u"clear-pw"_s);
        // Nothing was edited, but a password read in clear is written back all the same, now
        // protected; this is the exception to leaving unchanged values alone.
        m_panel->Save_Settings();
        QVERIFY(!settingsFileBytes().contains("clear-pw"));
        QCOMPARE(DataProtection().unprotect(m_store.text(Key::Password)),
                 std::optional(u"clear-pw"_s));
    }

    void unreadableProtectedPasswordReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        static QTemporaryDir otherUser;
        const QString sealed = DataProtection().protect(u"pw"_s);
        // Sealed by an instance working on a different path, so the default instance cannot open
        // it.
        QTest::newRow("another user's")
            << DataProtection(otherUser.filePath(u"k"_s)).protect(u"pw"_s);
        // Swaps the last eight characters and keeps the length, so the value still looks protected
        // but no longer opens.
        QTest::newRow("damaged") << sealed.left(sealed.size() - 8) + u"AAAAAAAA"_s;
    }
    void unreadableProtectedPasswordReadsEmpty()
    {
        QFETCH(QString, stored);
        storeConnection(u"SRV"_s, u"DB"_s, u"app"_s, stored);
        m_panel->Load_Settings();
        QCOMPARE(m_fields.password, QString());
        // An unreadable password empties its own box only; the other values still load.
        QCOMPARE(m_fields.server, u"SRV"_s);
    }

    void fingerprintEnabledIsANumber_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << u"1"_s << true;
        QTest::newRow("0") << u"0"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not a number") << u"yes"_s << false;
        // Only 1 means checked; other numbers do not count as true.
        QTest::newRow("2") << u"2"_s << false;
    }
    void fingerprintEnabledIsANumber()
    {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        // Starts from the opposite of the expected result, so a load that left the box untouched
        // would fail.
        m_fields.fingerScan = !checked;
        QVERIFY(m_store.write({{Key::FingerprintEnabled, stored}}));
        m_panel->Load_Settings();
        QCOMPARE(m_fields.fingerScan, checked);
    }

    void defaultChangesOnlyTheDriverBox()
    {
        QVERIFY(m_store.write({{Key::DriverConnection, u"Driver={SQL Server}"_s}}));
        m_panel->Load_Settings();
        // A copy, not a reference, so it keeps the values from before the call.
        const PanelFields before = m_fields;
        m_panel->Default();
        QCOMPARE(m_fields.driverConnection, u"Provider=SQLOLEDB"_s);
        QCOMPARE(m_fields.server, before.server);
        QCOMPARE(m_fields.user, before.user);
        // The new driver stands in the box alone: it is neither stored nor used to connect until
        // the user goes on.
        QCOMPARE(m_store.text(Key::DriverConnection), u"Driver={SQL Server}"_s);
        QCOMPARE(sharedConnection(*m_state)->State(), int(Connection::adStateClosed));
    }

    void unwritableSettingsFileIsReported()
    {
        m_panel->Load_Settings();
        // A folder where the file should be stops every writer, root included.
        QVERIFY(QDir().mkpath(m_store.filePath()));
        const QString problems = m_panel->Save_Settings();
        // Removed before the check, since a failing check returns at once, and init() deletes
        // files, not folders; a folder left here would stop the saves of later tests.
        QDir().rmdir(m_store.filePath());
        QVERIFY2(problems.contains(m_store.filePath()), qPrintable(problems));
    }

    void aSaveRemovesItsOwnLeftoversOnly()
    {
        // What a host killed during a save leaves, beside files that are not leftovers.
        const QString file = m_store.filePath();
        // A leftover is the settings file's full name, a dot and six letters or digits.
        const QStringList leftovers{file + u".Ab12Cd"_s, file + u".zz99ZZ"_s};
        // Near misses that must survive: three characters, seven characters, and six after a
        // different file name.
        const QStringList others{file + u".bak"_s, file + u".Ab12Cd7"_s,
                                 QFileInfo(file).dir().filePath(u"Other.ini.Ab12Cd"_s)};
        // No save has run in this test, so the folder may not exist yet.
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        for (const QString& path : leftovers + others) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Connection]\nServer=x\n");
        }
        QVERIFY(m_store.write({{Key::Server, u"SRV"_s}}));
        for (const QString& path : leftovers)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        for (const QString& path : others) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
            // These are not cleaned up by init(), which knows only the settings file.
            QFile::remove(path);
        }
        QCOMPARE(m_store.text(Key::Server), u"SRV"_s);
    }

    void windowsUserNameIsTheLogonNameInCapitals()
    {
        // The account the process runs as, as the system names it.
        const auto id = runProcess(u"id"_s, {u"-un"_s});
        QCOMPARE(id.exitCode, 0);
        // The trim drops the newline that the command prints after the name; "tester" must come
        // back as "TESTER".
        QCOMPARE(GetWindowsUserName(), id.out.trimmed().toUpper());
    }
};

QTEST_GUILESS_MAIN(TestServerPanel)
#include "TestServerPanel.moc"
