// SPDX-License-Identifier: LGPL-2.1-or-later
// The sign-in decisions of the logon dialog without its widgets: a scripted view over
// plain values, the real password database behind them.
#include "TestSupport.h"
#include "db/LogonFlow.h"
#include "db/ServerPanel.h"
#include "db/SharedObjects.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;
using Answer = MessageBoxPort::Answer;

namespace {

// The two typed boxes, and a dialog that runs the close rules when asked to close, as
// the logon dialog does.
class ScriptedLogonView : public LogonView
{
public:
    QString number;
    QString typed;
    LogonFlow* flow = nullptr;
    QList<bool> closesAsked; // accepted or not, each time the flow closed the dialog
    bool closed = false;
    int hostMinimised = 0;

    QString employeeNumber() const override { return number; }
    QString password() const override { return typed; }
    void closeDialog(bool accepted) override
    {
        closesAsked.append(accepted);
        closed = flow->Closing();
    }
    void minimiseHost() override { ++hostMinimised; }
};

} // namespace

class TestLogonFlow : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    std::unique_ptr<PasswordDb> m_db;
    std::unique_ptr<CurrentUserState> m_state;
    PanelFields m_fields;
    ScriptedMessageBox m_messages;
    RecordingBusy m_busy;
    ScriptedLogonView m_view;
    std::unique_ptr<ServerPanel> m_panel;
    std::unique_ptr<LogonFlow> m_flow;

    // A button's click with these boxes: the typed texts copied, then Enter.
    void enter(const QString& number, const QString& password)
    {
        m_view.number = number;
        m_view.typed = password;
        m_flow->copyTypedTexts();
        m_flow->Enter();
    }

    QStringList procedures()
    {
        QStringList names;
        for (const auto& call : m_db->takeCalls())
            names << call.procedure;
        return names;
    }

    void breakTheLogOnRecord()
    {
        m_db->exec(u"ALTER FUNCTION dbo.sp_Pass_SaveLogIn(varchar, varchar) RENAME TO away"_s);
    }
    void mendTheLogOnRecord()
    {
        m_db->exec(u"ALTER FUNCTION dbo.away(varchar, varchar) RENAME TO sp_Pass_SaveLogIn"_s);
    }

private Q_SLOTS:
    void initTestCase() { m_db = std::make_unique<PasswordDb>(); }

    void init()
    {
        QFile::remove(SettingsStore().filePath());
        m_state = std::make_unique<CurrentUserState>();
        m_fields = PanelFields();
        m_fields.pointAt(m_cluster);
        m_messages = ScriptedMessageBox();
        m_busy = RecordingBusy();
        m_view = ScriptedLogonView();
        m_panel = std::make_unique<ServerPanel>(m_fields, m_messages, *m_state);
        m_flow = std::make_unique<LogonFlow>(m_view, *m_panel, m_messages, m_busy, *m_state);
        m_view.flow = m_flow.get();
        m_flow->Load();
        m_db->takeCalls();
    }

    void cleanup() { sharedConnection(*m_state)->Close(); }

    void anAcceptedSignInFillsTheRecordAndIsRecordedAsItCloses()
    {
        m_state->PasswordDeptCode = u"ER"_s;
        enter(u"E1001"_s, u"nurse1"_s);
        QCOMPARE(m_view.closesAsked, QList<bool>{true});
        QVERIFY(m_view.closed);
        QCOMPARE(m_state->Connected, automationTrue);
        QCOMPARE(m_state->EmployeeName, u"Maria Santos"_s);
        QCOMPARE(m_state->ServerName, m_fields.server);
        QCOMPARE(m_state->Database, m_fields.database);
        QCOMPARE(m_state->UserID, m_fields.user);
        QCOMPARE(m_state->ServerPassword, m_fields.password);
        QCOMPARE(m_state->UlmaroPassword, u"nurse1"_s);
        QCOMPARE(procedures(), (QStringList{u"sp_Pass_CheckLogIn"_s, u"sp_Pass_SaveLogIn"_s}));
        QCOMPARE(SettingsStore().text(SettingsStore::Key::Server), m_fields.server);
        QCOMPARE(m_view.hostMinimised, 0);
        QVERIFY(m_messages.shown.isEmpty());
        QCOMPARE(m_busy.depth, 0);
    }

    void theThirdRefusalClosesWithoutASignIn()
    {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            enter(u"E1001"_s, u"wrong"_s);
            QCOMPARE(m_flow->intLoginTries, attempt);
            QCOMPARE(m_state->Connected, automationFalse);
            QCOMPARE(m_messages.shown.last().title, u"Login Error"_s);
            QCOMPARE(m_view.closesAsked, attempt < 3 ? QList<bool>() : QList<bool>{false});
        }
        QVERIFY(m_view.closed);
        QCOMPARE(m_view.hostMinimised, 1);
        QCOMPARE(m_state->EmployeeCode, u"E1001"_s);
        QCOMPARE(m_state->Password, u"wrong"_s);
        QVERIFY(SettingsStore().text(SettingsStore::Key::User).isEmpty()); // nothing saved
        m_flow->Load();
        QCOMPARE(m_flow->intLoginTries, 0);
    }

    // Neither a server that cannot be reached nor a password no stored form can hold, nor
    // a deployment without its cipher, is an employee's refused attempt.
    void whatIsNoAttempt_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("no connection, then Cancel") << u"connection"_s;
        QTest::newRow("a character no password holds") << u"character"_s;
        QTest::newRow("no cipher key") << u"cipher"_s;
    }
    void whatIsNoAttempt()
    {
        QFETCH(QString, what);
        std::optional<DeploymentOverride> deployment;
        QString password = u"nurse1"_s;
        if (what == u"connection")
            m_fields.password = u"not the password"_s;
        else if (what == u"character")
            password = u"nurs\u0109"_s;
        else
            deployment.emplace("[Cipher]\nInitialChainByte=5A\n");
        enter(u"E1001"_s, password);
        QCOMPARE(m_flow->intLoginTries, 0);
        QCOMPARE(m_messages.shown.size(), 1);
        QVERIFY(m_view.closesAsked.isEmpty());
        QVERIFY(procedures().isEmpty());
    }

    // A record that fails: Retry keeps the sign-in for the accepted employee whatever is
    // typed next; Cancel withdraws it as any close without a sign-in.
    void aFailedLogOnRecord_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("Retry") << true;
        QTest::newRow("Cancel") << false;
    }
    void aFailedLogOnRecord()
    {
        QFETCH(bool, retry);
        breakTheLogOnRecord();
        m_messages.answers = {retry ? Answer::Retry : Answer::Cancel};
        enter(u"E1001"_s, u"nurse1"_s);
        mendTheLogOnRecord();
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, u"Unable to Save User LogIn!"_s);
        QCOMPARE(m_messages.shown[0].buttons, MessageBoxPort::Buttons::RetryCancel);
        QCOMPARE(m_view.closed, !retry);
        QCOMPARE(m_flow->booLoginAccepted, retry);
        QCOMPARE(m_state->Connected, retry ? automationTrue : automationFalse);
        QCOMPARE(m_view.hostMinimised, retry ? 0 : 1);
        m_db->takeCalls();
        if (!retry)
            return;

        // Exit with another number typed: the accepted employee's log-on is recorded.
        m_view.number = u"E1002"_s;
        m_flow->copyTypedTexts();
        m_view.closeDialog(false);
        QVERIFY(m_view.closed);
        const auto calls = m_db->takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].args[0].toString(), u"E1001"_s);
        QCOMPARE(m_state->EmployeeCode, u"E1001"_s);
        QCOMPARE(m_state->Connected, automationTrue);
    }
};

QTEST_GUILESS_MAIN(TestLogonFlow)
#include "TestLogonFlow.moc"
