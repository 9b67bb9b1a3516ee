// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Recordset.h"

#include "CommandExecution.h"
#include "Connection.h"
#include "DatabaseErrors.h"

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
    QSqlQuery query = prepareQuery(connection->database(), copy);
    executeQuery(query, copy);
    m_atEnd = !query.next();
    m_atStart = m_atEnd;
    m_query = std::move(query);
    m_connection = connection;
}

void Recordset::Close() noexcept
{
    m_query.reset();
    m_connection.reset();
    m_atEnd = m_atStart = true;
}

void Recordset::requireOpen() const
{
    if (!m_query)
        throw databaseError(AdoError::ObjectClosed);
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
    m_atEnd = !m_query->next();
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
    const QVariant value = m_query->value(index);
    return value.isNull() ? QString() : value.toString();
}

} // namespace ulmaro
