// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "Command.h"
#include "platform/Error.h"

#include <QSqlQuery>

#include <memory>
#include <optional>

namespace ulmaro {

class Connection;

// The counterpart of an ADO result set: created closed, opened from a statement on a
// connection, read forward from its first row. Fields are found by name, ignoring case,
// and read as text (NULL gives empty text). Every fetch and field read is checked: a row
// or value that fails to arrive raises its error, at that read and every later one, never
// a silent end or an empty text;
// closing the connection closes the result set, whose next read raises ADO's 3704.
class Recordset
{
public:
    enum ObjectState { adStateClosed = 0, adStateOpen = 1 };

    Recordset() = default;
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Throws Error (Database); the recordset stays closed then.
    void Open(const Command& command, const std::shared_ptr<Connection>& connection);
    void Close() noexcept;
    int State() const { return m_query ? adStateOpen : adStateClosed; }

    // Both true at once: the result holds no row.
    bool atStart() const;
    bool atEnd() const;
    void MoveNext();

    QString fieldText(const QString& name) const;

private:
    friend class Connection;
    void connectionClosed() noexcept;
    void requireOpen() const;
    // The next row, or the end; throws (and keeps) the fetch's error.
    bool fetch();

    std::shared_ptr<Connection> m_connection; // kept alive while the rows are read
    std::optional<QSqlQuery> m_query;
    // A failed fetch or field read, raised again by every later read.
    mutable std::optional<Error> m_fetchFailure;
    // Columns of the current row read and checked so far, in order.
    mutable int m_columnsRead = 0;
    bool m_atEnd = true;
    bool m_atStart = true;
};

} // namespace ulmaro
