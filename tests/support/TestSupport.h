// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "db/ServerPanel.h"
#include "platform/Beep.h"
#include "platform/Busy.h"
#include "platform/Error.h"
#include "platform/HostWindow.h"
#include "platform/KeyboardLock.h"
#include "platform/MessageBox.h"

#include <QColor>
#include <QJsonArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace ulmaro::test {

// The error that the action threw, or nothing when it threw none (the type E only).
template <typename E = Error> std::optional<E> errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

QString fixturePath(const QString& name);
QString toolPath(const QString& name);

// The throwaway PostgreSQL cluster the test run started (its state file is named by
// $ULMARO_PG_STATE).
struct PgCluster
{
    QString port;
    QString login;
    QString loginPassword;

    static PgCluster fromEnvironment();

    // An ADO-style connection string to database "password" through psqlODBC.
    QString connectionString(const QString& password) const;
    QString connectionString() const { return connectionString(loginPassword); }

    // Stops and starts the server in place: the component's connections break.
    static void pause();
    static void resume();
};

// A side door into the password database for the tests: the call log, and statements
// that set up or restore what a test changes.
class PasswordDb
{
public:
    struct Call
    {
        QString procedure;
        QJsonArray args; // null where the procedure received NULL
    };

    PasswordDb();
    ~PasswordDb();

    // The calls made since the last take, oldest first.
    QList<Call> takeCalls();
    void exec(const QString& statement, const QVariantList& values = {});
    QString scalar(const QString& query, const QVariantList& values = {});
    // The employee's stored password as the table holds it (NULL reads as an invalid value).
    QVariant storedPassword(const QString& employeeId);

private:
    QSqlDatabase database() const;
    QString m_name;
};

// Puts an employee's stored password back as it was when the keeper goes, however the
// test ends, so that one failure cannot break the next test.
class StoredPasswordKeeper
{
public:
    StoredPasswordKeeper(PasswordDb& db, const QString& employeeId);
    ~StoredPasswordKeeper();
    StoredPasswordKeeper(const StoredPasswordKeeper&) = delete;
    StoredPasswordKeeper& operator=(const StoredPasswordKeeper&) = delete;

    // What the table holds now.
    QString now() const;
    QString before() const { return m_before.toString(); }

private:
    PasswordDb& m_db;
    QString m_employeeId;
    QVariant m_before;
};

// Answers prompts from a script and records every prompt shown.
class ScriptedMessageBox : public MessageBoxPort
{
public:
    struct Shown
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
    };

    QList<Shown> shown;
    // Answers in order; when they run out, Ok or Cancel.
    QList<Answer> answers;
    // Runs as a prompt is shown, before it is answered.
    std::function<void(const Shown&)> onShow;

    Answer show(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
};

// The server panel's fields as plain values, with what the dialog would have done.
class PanelFields : public ServerPanelView
{
public:
    QString server = QStringLiteral("(LOCAL)");
    QString database = QStringLiteral("PASSWORD");
    QString user;
    QString password;
    QString driverConnection = QStringLiteral("Provider=SQLOLEDB");
    bool fingerScan = false;

    QList<bool> trims;
    bool employeePasswordCleared = false;
    bool employeeNumberFocused = false;
    int busyDepth = 0;

    // The fields of a panel that reaches the test cluster.
    void pointAt(const PgCluster& cluster);

    QString text(Field field) const override;
    void setText(Field field, const QString& text) override;
    bool fingerScanChecked() const override { return fingerScan; }
    void setFingerScanChecked(bool checked) override { fingerScan = checked; }
    void TrimForm(bool booShowServer) override { trims.append(booShowServer); }
    void clearEmployeePassword() override { employeePasswordCleared = true; }
    void focusEmployeeNumber() override { employeeNumberFocused = true; }
    void setBusy(bool busy) override { busyDepth += busy ? 1 : -1; }
};

// Counts how often the component showed and ended the wait pointer, and what was asked of
// the password database meanwhile.
class RecordingBusy : public BusyPort
{
public:
    int shown = 0;
    int ended = 0;
    int depth = 0;
    void setBusy(bool busy) override
    {
        (busy ? shown : ended) += 1;
        depth += busy ? 1 : -1;
    }
};

// The keyboard's Caps Lock as a test sets it.
class ScriptedKeyboard : public KeyboardLockPort
{
public:
    bool capsLock = false;
    bool capsLockOn() override { return capsLock; }
};

// Records which host windows were asked to minimise.
class RecordingHostWindow : public HostWindowPort
{
public:
    QList<qint32> minimised;
    void minimise(qint32 windowId) override { minimised.append(windowId); }
};

// A beep port that counts instead of sounding.
class CountingBeep : public BeepPort
{
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

// Connection settings in the store that reach the test cluster, as a workstation that
// has signed in before would have them.
void storeClusterSettings(const PgCluster& cluster);

// The reachable controls of a dialog that a screen reader could not name.
QStringList controlsWithoutAccessibleName(QWidget* dialog);

// The contrast ratio of two colours as WCAG defines it (1 to 21), for measuring what a
// dialog draws.
double contrastRatio(QRgb a, QRgb b);

// A socket listening on 127.0.0.1 at a free port (written to port), for a stand-in
// server; -1 when none could be made.
int listenOnLoopback(int backlog, int& port);

// The test suite's own deployment file, as it stands, for an override to add to.
QByteArray testDeployment();

// Runs with another deployment file for as long as it lives.
class DeploymentOverride
{
public:
    explicit DeploymentOverride(const QByteArray& contents);
    ~DeploymentOverride();

private:
    QString m_path;
    QByteArray m_saved;
};

} // namespace ulmaro::test
