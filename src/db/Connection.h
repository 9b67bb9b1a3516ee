// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "Command.h"

#include <QSqlDatabase>
#include <QString>

namespace ulmaro {

// The counterpart of an ADO connection over QtSql's ODBC driver. Created unopened;
// Open() takes an ADO-style connection string and blocks until open or failed. Shared
// by reference counting (the record, hosts and a reader may all hold one).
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

    // Runs a statement for its effect and its output parameters; rows are ignored.
    void execute(Command& command);

    // For C++ hosts that run their own queries on the shared connection.
    QSqlDatabase database() const;

private:
    QString m_name; // this object's own QtSql connection name
    QString m_connectionString;
};

} // namespace ulmaro
