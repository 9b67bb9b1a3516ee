// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Recordset.h"

#include "CommandExecution.h"
#include "Connection.h"
#include "DatabaseErrors.h"

#include <QSqlError>
#include <QSqlRecord>

namespace ulmaro {

Recordset::~Recordset()
{
    Close();
}

void Recordset::Open(const Command& command, const std::shared_ptr<Connection>& connection)
{
    if (m_query)
        throw databaseError(AdoError::ObjectOpen);
    if (!connection || connection->State() != Connection::adStateOpen)
        throw databaseError(AdoError::ObjectClosed);
    Command copy = command;
    m_query = prepareQuery(connection->database(), copy, connection->statementTimeout());
    // Attached first, so that a connection closed meanwhile takes the statement with it.
    m_connection = connection;
    m_connection->attach(this);
    try {
        m_connection->exchange([&] { executeQuery(*m_query, copy); });
        m_atEnd = !fetch();
    } catch (const Error&) {
        Close();
        throw;
    }
    m_atStart = m_atEnd;
}

void Recordset::Close() noexcept
{
    if (m_connection)
        m_connection->detach(this);
    m_query.reset();
    m_connection.reset();
    m_fetchFailure.reset();
    m_atEnd = m_atStart = true;
}

void Recordset::connectionClosed() noexcept
{
    // The statement goes while its connection still stands; the rows are gone.
    m_query.reset();
    m_fetchFailure.reset();
    m_atEnd = m_atStart = true;
}

bool Recordset::fetch()
{
    m_columnsRead = 0;
    bool got = false;
    m_connection->exchange([&] { got = m_query->next(); });
    if (got)
        return true;
    const QSqlError error = m_query->lastError();
    if (error.type() != QSqlError::NoError) {
        m_fetchFailure = databaseError(error, *m_query);
        throw *m_fetchFailure;
    }
    return false;
}

void Recordset::requireOpen() const
{
    if (!m_query)
        throw databaseError(AdoError::ObjectClosed);
    if (m_fetchFailure)
        throw *m_fetchFailure;
}

bool Recordset::atStart() const
{
    requireOpen();
    return m_atStart;
}

bool Recordset::atEnd() const
{
    requireOpen();
    return m_atEnd;
}

void Recordset::MoveNext()
{
    requireOpen();
    if (m_atEnd)
        throw databaseError(AdoError::NoCurrentRecord);
    m_atStart = false;
    m_atEnd = !fetch();
}

QString Recordset::fieldText(const QString& name) const
{
    requireOpen();
    const QSqlRecord record = m_query->record();
    int index = -1;
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0)
        throw databaseError(AdoError::ItemNotFound, name);
    if (m_atEnd)
        throw databaseError(AdoError::NoCurrentRecord);
    // QtSql reads a row's columns in order, each once, and a failed read gives an empty
    // value with a note in its log: read them one at a time and ask the statement after each.
    for (; m_columnsRead <= index; ++m_columnsRead) {
        m_query->value(m_columnsRead);
        if ((m_fetchFailure = readFailure(*m_query)))
            throw *m_fetchFailure;
    }
    const QVariant value = m_query->value(index);
    return value.isNull() ? QString() : value.toString();
}

} // namespace ulmaro
