// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "Command.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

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
    QList<Recordset*> m_openRows;
};

} // namespace ulmaro
