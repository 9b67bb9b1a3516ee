// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Connection.h"

#include "CommandExecution.h"
#include "ConnectionString.h"
#include "DatabaseErrors.h"
#include "Recordset.h"
#include "platform/AuditLog.h"
#include "platform/DeploymentSettings.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
QString nextConnectionName()
{
    // QtSql's table of names is one for the process, and a host may load two copies of
    // this library (two plugins, each with its own), each counting from 1: the counter's
    // address tells the copies apart.
    static QAtomicInteger<quint64> counter;
    return u"ulmaro-connection-%1-%2"_s.arg(reinterpret_cast<quintptr>(&counter), 0, 16)
        .arg(counter.fetchAndAddRelaxed(1) + 1);
}

// A server that stopped answering is given this long beyond CommandTimeout, so that the
// server's own time-out, which ends a statement that merely runs long, comes first.
constexpr std::chrono::seconds answerGrace{2};

bool hasKeyword(const QList<ConnectionStringField>& fields, QStringView name)
{
    return std::any_of(fields.begin(), fields.end(), [&](const ConnectionStringField& field) {
        return field.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString driverOf(const QList<ConnectionStringField>& fields)
{
    for (const ConnectionStringField& field : fields) {
        if (field.name.compare(u"DRIVER"_s, Qt::CaseInsensitive) == 0)
            return field.value;
    }
    return QString();
}

Error noAnswer(const QString& detail)
{
    return databaseError(AdoError::NoAnswer, detail);
}

void requireSeconds(int seconds)
{
    if (seconds < 0)
        throw databaseError(AdoError::ArgumentOutOfRange,
                            u"a time-out of %1 seconds"_s.arg(seconds));
}
} // namespace

Connection::Connection()
    : m_name(nextConnectionName()),
      m_connectionTimeout(DeploymentSettings::current()->loginTimeout()),
      m_commandTimeout(DeploymentSettings::current()->commandTimeout())
{
}

Connection::~Connection()
{
    Close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

void Connection::Open(const QString& connectionString)
{
    if (State() == adStateOpen)
        throw databaseError(AdoError::ObjectOpen);
    try {
        open(connectionString);
    } catch (const Error& error) {
        // Where it was going and why it did not get there; never the password.
        audit::Fields fields;
        QString why = error.description();
        for (const ConnectionStringField& field : parseConnectionString(connectionString)) {
            for (const auto name :
                 {"Server"_L1, "Database"_L1, "UID"_L1, "Driver"_L1, "Provider"_L1, "DSN"_L1}) {
                if (field.name.compare(name, Qt::CaseInsensitive) == 0)
                    fields.append({name, field.value});
            }
            const bool password = field.name.compare(u"Password"_s, Qt::CaseInsensitive) == 0 ||
                                  field.name.compare(u"PWD"_s, Qt::CaseInsensitive) == 0;
            if (password && !field.value.isEmpty())
                why.replace(field.value, u"(password)"_s); // should a driver ever echo it
        }
        fields.append({"error"_L1, why});
        audit::record("connection"_L1, audit::Outcome::Failed, fields);
        throw;
    }
}

void Connection::open(const QString& connectionString)
{
    requireNoNul(connectionString, u"The connection string"_s);
    const auto settings = DeploymentSettings::current();
    settings->validate(); // a deployment file in doubt opens nothing
    const QString encrypt = settings->encrypt();
    QString odbc = toOdbcConnectionString(connectionString, settings->sqlServerOdbcDriver(),
                                          {encrypt == u"strict" ? Encryption::Strict
                                           : encrypt == u"yes"  ? Encryption::Yes
                                                                : Encryption::No,
                                           settings->caFile(), installedFreeTdsVersion});
    const QList<ConnectionStringField> fields = parseConnectionString(odbc);
    const QString driver = driverOf(fields);
    // psqlODBC carries a statement time-out by a SET before the statement (and another
    // after the driver's own queries); the session can take it in its start-up instead.
    m_sessionTimeout =
        driver.contains(u"PostgreSQL"_s, Qt::CaseInsensitive) && !hasKeyword(fields, u"pqopt");
    if (m_sessionTimeout && m_commandTimeout > 0)
        odbc += u";pqopt=options=-cstatement_timeout="_s +
                QString::number(qint64(m_commandTimeout) * 1000);
    QSqlDatabase db = QSqlDatabase::contains(m_name)
                          ? QSqlDatabase::database(m_name, false)
                          : QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
    if (!db.isValid()) {
        throw Error(Error::Kind::Database,
                    u"The ODBC database driver of Qt (QODBC) is not installed."_s, 0);
    }
    db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=%1"_s.arg(m_connectionTimeout));
    db.setDatabaseName(odbc);
    m_connectionString = connectionString;
    // The driver does not hand out its socket: it is the one that is new across the connect
    // (none, when another thread opened one meanwhile; the statements then go unwatched).
    const std::set<StreamSocket> before = streamSockets();
    const auto newSockets = [&before] {
        std::set<StreamSocket> made;
        std::ranges::set_difference(streamSockets(), before, std::inserter(made, made.end()));
        return made;
    };
    // FreeTDS with "tds version = auto" heeds no login time-out against a server that
    // accepts and never answers, not even its own Timeout: the watch bounds every login.
    m_watch.arm(m_connectionTimeout > 0 ? SocketWatch::Sockets(newSockets) : nullptr,
                std::chrono::seconds(m_connectionTimeout) + answerGrace);
    QElapsedTimer clock;
    clock.start();
    const bool opened = db.open();
    // A login that ended at its time-out (within the drivers' rounding) found no answer.
    if (m_watch.end() || (!opened && m_connectionTimeout > 0 &&
                          clock.elapsed() >= m_connectionTimeout * 1000 - 500)) {
        Close();
        throw noAnswer(u"no answer to the log-in within %1 seconds"_s.arg(m_connectionTimeout));
    }
    if (!opened)
        throw databaseError(db.lastError());
    const std::set<StreamSocket> made = newSockets();
    m_socket = made.size() == 1 ? *made.begin() : StreamSocket{};
    if (!m_sessionTimeout)
        applyCommandTimeout();
}

void Connection::applyCommandTimeout()
{
    // The default for every statement of the connection, the driver's own catalog
    // queries too, so a driver that sets its time-out per statement need not change it
    // back and forth; each statement of ours is given it as well (CommandExecution).
    if (SQLHANDLE connection = odbcHandle(database()))
        SQLSetConnectAttr(connection, SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(SQLULEN(m_commandTimeout)), 0);
}

void Connection::Close() noexcept
{
    // Their statements go first, while the connection they belong to still stands.
    for (Recordset* rows : std::exchange(m_openRows, {}))
        rows->connectionClosed();
    m_socket = {};
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
}

int Connection::State() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen()
               ? adStateOpen
               : adStateClosed;
}

void Connection::setConnectionTimeout(int seconds)
{
    if (State() == adStateOpen)
        throw databaseError(AdoError::ObjectOpen);
    requireSeconds(seconds);
    m_connectionTimeout = seconds;
}

void Connection::setCommandTimeout(int seconds)
{
    requireSeconds(seconds);
    m_commandTimeout = seconds;
    // The session's start-up value is gone: each statement carries it from now on.
    m_sessionTimeout = false;
    if (State() == adStateOpen)
        applyCommandTimeout();
}

void Connection::execute(Command& command)
{
    if (State() != adStateOpen)
        throw databaseError(AdoError::ObjectClosed);
    QSqlQuery query = prepareQuery(database(), command, statementTimeout());
    exchange([&] { executeQuery(query, command); });
}

void Connection::exchange(const std::function<void()>& work)
{
    const StreamSocket socket = m_socket;
    m_watch.arm(m_commandTimeout > 0 && socket
                    ? SocketWatch::Sockets([socket] { return std::set<StreamSocket>{socket}; })
                    : nullptr,
                std::chrono::seconds(m_commandTimeout) + answerGrace);
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_watch.end()) {
        Close();
        throw noAnswer(u"no answer within %1 seconds; the connection was closed"_s.arg(
            (std::chrono::seconds(m_commandTimeout) + answerGrace).count()));
    }
    if (failure)
        std::rethrow_exception(failure);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

} // namespace ulmaro
