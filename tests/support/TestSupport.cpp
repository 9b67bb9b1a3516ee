// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"

#include "ClusterState.h"

#include "db/ConnectionString.h"
#include "db/SettingsStore.h"
#include "platform/DataProtection.h"
#include "platform/DeploymentSettings.h"

#include <QAccessible>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace ulmaro::test {

QString fixturePath(const QString& name)
{
    return QStringLiteral(ULMARO_FIXTURES) + u'/' + name;
}

QString toolPath(const QString& name)
{
    return QStringLiteral(ULMARO_TOOLS_DIR) + u'/' + name;
}

namespace {
QString stateFile()
{
    return qEnvironmentVariable("ULMARO_PG_STATE");
}

void runCluster(const QString& command)
{
    // QProcess::execute gives a negative number when the script cannot start or crashes, so the
    // test for non-zero covers those cases too.
    const int status = QProcess::execute(fixturePath(u"pg-cluster.sh"_s), {command, stateFile()});
    if (status != 0)
        qFatal("pg-cluster.sh %s failed", qPrintable(command));
}
} // namespace

PgCluster PgCluster::fromEnvironment()
{
    const QMap<QByteArray, QString> state = clusterState();
    return {state.value("PGPORT"), state.value("LOGIN"), state.value("LOGIN_PASSWORD")};
}

QString PgCluster::connectionString(const QString& password) const
{
    // The three-argument arg fills all places in one pass, so text such as %1 inside a password is
    // left as it is.
    return u"Driver={PostgreSQL Unicode};Server=127.0.0.1,%1;UID=%2;Database=password;Password=%3"_s
        .arg(port, login, quoteConnectionStringValue(password));
}

void PgCluster::pause()
{
    runCluster(u"pause"_s);
}

void PgCluster::resume()
{
    runCluster(u"resume"_s);
}

PasswordDb::PasswordDb()
{
    static int instances = 0;
    // addDatabase replaces a connection that already has the name, so the counter keeps instances
    // apart: test-side-door-1, then test-side-door-2.
    m_name = u"test-side-door-%1"_s.arg(++instances);
    const PgCluster cluster = PgCluster::fromEnvironment();
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
    db.setDatabaseName(toOdbcConnectionString(cluster.connectionString(), QString()));
    if (!db.open())
        qFatal("cannot reach the test database: %s", qPrintable(db.lastError().text()));
    // Empties the call log, so that a test's first takeCalls holds nothing from before this object
    // was made.
    takeCalls();
}

PasswordDb::~PasswordDb()
{
    // The temporary handle is gone when this statement ends, as removeDatabase needs: no handle or
    // query may still use the connection. The false keeps Qt from reopening a closed one.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase PasswordDb::database() const
{
    return QSqlDatabase::database(m_name, false);
}

namespace {
// Shared by exec, scalar and storedPassword. Values bind by position, the first to the first
// question mark; a failure to prepare or execute ends the test. The query comes back before its
// first row, so callers must call next to read.
QSqlQuery run(const QSqlDatabase& database, const QString& statement, const QVariantList& values)
{
    // Without values, as it stands: BEGIN and LOCK must reach the server as they are.
    QSqlQuery query(database);
    bool done = values.isEmpty() ? query.exec(statement) : query.prepare(statement);
    if (done && !values.isEmpty()) {
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values[i]);
        done = query.exec();
    }
    if (!done)
        qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return query;
}
} // namespace

void PasswordDb::exec(const QString& statement, const QVariantList& values)
{
    run(database(), statement, values);
}

// Ends the test when there is no row; a NULL in the first column gives a null QString. Further
// rows and columns are ignored.
QString PasswordDb::scalar(const QString& statement, const QVariantList& values)
{
    QSqlQuery query = run(database(), statement, values);
    if (!query.next())
        qFatal("%s: no row", qPrintable(statement));
    return query.value(0).isNull() ? QString() : query.value(0).toString();
}

QVariant PasswordDb::storedPassword(const QString& employeeId)
{
    QSqlQuery query =
        run(database(), u"SELECT password FROM dbo.tbPasswordMain WHERE EmployeeID = ?"_s,
            {employeeId});
    return query.next() ? query.value(0) : QVariant();
}

// Reads the old password at once, so make the keeper before changing it. It holds db by reference,
// so the PasswordDb must outlive it.
StoredPasswordKeeper::StoredPasswordKeeper(PasswordDb& db, const QString& employeeId)
    : m_db(db), m_employeeId(employeeId), m_before(db.storedPassword(employeeId))
{
}

StoredPasswordKeeper::~StoredPasswordKeeper()
{
    // An invalid QVariant carries no type, so a null is bound as a null string and the column goes
    // back to NULL.
    m_db.exec(
        u"UPDATE dbo.tbPasswordMain SET password = ? WHERE EmployeeID = ?"_s,
        {m_before.isNull() ? QVariant(QMetaType(QMetaType::QString)) : m_before, m_employeeId});
}

QString StoredPasswordKeeper::now() const
{
    return m_db.storedPassword(m_employeeId).toString();
}

// One DELETE with RETURNING both reads and empties the log, so a call logged meanwhile is not lost
// but waits for the next take.
QList<PasswordDb::Call> PasswordDb::takeCalls()
{
    QSqlQuery query(database());
    if (!query.exec(u"DELETE FROM dbo.tbCallLog RETURNING id, procedure, args"_s))
        qFatal("cannot read the call log: %s", qPrintable(query.lastError().text()));
    QList<std::pair<int, Call>> rows;
    while (query.next()) {
        rows.append({query.value(0).toInt(),
                     {query.value(1).toString(),
                      QJsonDocument::fromJson(query.value(2).toString().toUtf8()).array()}});
    }
    // RETURNING promises no order, so the ids restore it: rows that arrive as 7, 5, 6 become calls
    // 5, 6, 7.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Call> calls;
    for (const auto& row : rows)
        calls.append(row.second);
    return calls;
}

MessageBoxPort::Answer ScriptedMessageBox::show(const QString& text, const QString& title,
                                                Icon icon, Buttons buttons)
{
    // The prompt is recorded before onShow runs and answers is looked at after it, so the callback
    // can still append the answer to this very prompt.
    shown.append({text, title, icon, buttons});
    if (onShow)
        onShow(shown.last());
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

void PanelFields::pointAt(const PgCluster& cluster)
{
    driverConnection = u"Driver={PostgreSQL Unicode}"_s;
    server = u"127.0.0.1,"_s + cluster.port;
    database = u"password"_s;
    user = cluster.login;
    password = cluster.loginPassword;
}

QString PanelFields::text(Field field) const
{
    switch (field) {
    case Field::Server:
        return server;
    case Field::Database:
        return database;
    case Field::User:
        return user;
    case Field::Password:
        return password;
    case Field::DriverConnection:
        return driverConnection;
    }
    return QString();
}

void PanelFields::setText(Field field, const QString& text)
{
    switch (field) {
    case Field::Server:
        server = text;
        break;
    case Field::Database:
        database = text;
        break;
    case Field::User:
        user = text;
        break;
    case Field::Password:
        password = text;
        break;
    case Field::DriverConnection:
        driverConnection = text;
        break;
    }
}

void storeClusterSettings(const PgCluster& cluster)
{
    using Key = SettingsStore::Key;
    // Starts from no file, so that a key from an earlier test that is not written below cannot
    // survive.
    QFile::remove(SettingsStore().filePath());
    const bool written =
        SettingsStore().write({{Key::Server, u"127.0.0.1,"_s + cluster.port},
                               {Key::Database, u"password"_s},
                               {Key::User, cluster.login},
                               {Key::Password, DataProtection().protect(cluster.loginPassword)},
                               {Key::DriverConnection, u"Driver={PostgreSQL Unicode}"_s},
                               {Key::FingerprintEnabled, u"0"_s}});
    if (!written)
        qFatal("cannot write the test settings");
}

// The caller owns the returned descriptor and must close it; SOCK_CLOEXEC keeps it out of programs
// the test starts.
int listenOnLoopback(int backlog, int& port)
{
    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still zero, so bind lets the kernel choose a free one and getsockname
    // then writes it back into address. The first failure skips the remaining steps and leaves the
    // caller's port untouched.
    if (listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(listening, backlog) != 0) {
        if (listening >= 0)
            close(listening);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listening;
}

// White has luminance 1 and black 0, which gives 1.05 / 0.05 = 21; equal colours give 1. The order
// of a and b does not matter, and alpha is ignored.
double contrastRatio(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb rgb) {
        const auto channel = [](int value) {
            const double c = value / 255.0;
            // Undoes the sRGB curve: channel values up to 10 (10 / 255 is about 0.039) take the
            // straight part, 11 and above the power.
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
               0.0722 * channel(qBlue(rgb));
    };
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

QStringList controlsWithoutAccessibleName(QWidget* dialog)
{
    QStringList unnamed;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show once the dialog does, so the dialog need
        // not be open. Widgets without an object name are passed over, since the result could not
        // name them.
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(dialog) ||
            widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_"_s))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible || accessible->text(QAccessible::Name).isEmpty())
            unnamed << widget->objectName();
    }
    return unnamed;
}

QByteArray testDeployment()
{
    QFile file(fixturePath(u"test-deployment.ini"_s));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the test deployment file");
    return file.readAll();
}

DeploymentOverride::DeploymentOverride(const QByteArray& contents)
    : m_saved(qgetenv(DeploymentSettings::environmentVariable))
{
    // Static, so the files last beyond each override; the counter gives every override a file of
    // its own.
    static QTemporaryDir dir;
    static int counter = 0;
    m_path = dir.filePath(u"deployment-%1.ini"_s.arg(++counter));
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write a deployment file");
    qputenv(DeploymentSettings::environmentVariable, m_path.toUtf8());
}

// Puts back the value found at construction, so nested overrides must end in reverse order, as
// local objects do.
DeploymentOverride::~DeploymentOverride()
{
    qputenv(DeploymentSettings::environmentVariable, m_saved);
}

} // namespace ulmaro::test
