// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "Command.h"
#include "SocketWatch.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace ulmaro {

class Recordset;

// The counterpart of an ADO connection over QtSql's ODBC driver. Created unopened;
// Open() takes an ADO-style connection string and blocks until open, failed, or its
// ConnectionTimeout has passed. Shared by reference counting (the record, hosts and a
// reader may all hold one). Closing it closes the result sets open on it, as ADO does.
// Failures throw Error (Kind::Database) with the driver's number and description.
class Connection
{
public:
    enum ObjectState { adStateClosed = 0, adStateOpen = 1 };

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Open(const QString& connectionString);
    void Close() noexcept;
    int State() const;
    const QString& ConnectionString() const { return m_connectionString; }

    // Seconds the open and each statement may take, 0 for no limit; the deployment's
    // LoginTimeout and CommandTimeout at first. ConnectionTimeout cannot change while
    // the connection is open (ADO's 3705); a negative value is refused (3001).
    int ConnectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int seconds);
    int CommandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds);

    // Runs a statement for its effect and its output parameters; rows are ignored.
    void execute(Command& command);

    // Runs one exchange of a statement with the server (its execution, a fetch) within
    // CommandTimeout and a grace, whatever the server does: one that has not answered by
    // then loses its socket, the connection is closed, and the error says the server did
    // not answer in time. The server's own time-out ends a statement that merely runs long.
    void exchange(const std::function<void()>& work);
    // The time-out to give a statement's ODBC handle: none when the session already carries
    // CommandTimeout, so the driver sends no statement of its own to set it.
    int statementTimeout() const { return m_sessionTimeout ? 0 : m_commandTimeout; }

    // For C++ hosts that run their own queries on the shared connection.
    QSqlDatabase database() const;

private:
    void open(const QString& connectionString);
    friend class Recordset;
    // The result sets open on this connection, closed before it closes.
    void attach(Recordset* rows) { m_openRows.append(rows); }
    void detach(Recordset* rows) { m_openRows.removeOne(rows); }
    void applyCommandTimeout();

    QString m_name; // this object's own QtSql connection name
    QString m_connectionString;
    int m_connectionTimeout;
    int m_commandTimeout;
    bool m_sessionTimeout = false; // the server session was opened with CommandTimeout
    StreamSocket m_socket;         // the driver's socket to the server, when it was found
    SocketWatch m_watch;           // bounds the login and each exchange with the server
    QList<Recordset*> m_openRows;
};

} // namespace ulmaro
