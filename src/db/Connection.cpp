// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Connection.h"

#include "CommandExecution.h"
#include "ConnectionString.h"
#include "DatabaseErrors.h"
#include "platform/DeploymentSettings.h"

#include <QAtomicInteger>
#include <QSqlError>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return u"ulmaro-connection-%1"_s.arg(counter.fetchAndAddRelaxed(1) + 1);
}

// ADO waits 15 seconds for a server by default; a host must not hang longer.
constexpr auto loginTimeoutOption = "SQL_ATTR_LOGIN_TIMEOUT=15";
} // namespace

Connection::Connection() : m_name(nextConnectionName()) {}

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
    const QString odbc = toOdbcConnectionString(
        connectionString, DeploymentSettings::current()->sqlServerOdbcDriver());
    QSqlDatabase db = QSqlDatabase::contains(m_name)
                          ? QSqlDatabase::database(m_name, false)
                          : QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
    if (!db.isValid()) {
        throw Error(Error::Kind::Database,
                    u"The ODBC database driver of Qt (QODBC) is not installed."_s, 0);
    }
    db.setConnectOptions(QLatin1StringView(loginTimeoutOption));
    db.setDatabaseName(odbc);
    m_connectionString = connectionString;
    if (!db.open())
        throw databaseError(db.lastError());
}

void Connection::Close() noexcept
{
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
}

int Connection::State() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen()
               ? adStateOpen
               : adStateClosed;
}

void Connection::execute(Command& command)
{
    if (State() != adStateOpen)
        throw databaseError(AdoError::ObjectClosed);
    QSqlQuery query = prepareQuery(database(), command);
    executeQuery(query, command);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

} // namespace ulmaro
