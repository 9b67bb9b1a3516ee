// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CommandExecution.h"

#include "DatabaseErrors.h"

#include "platform/Logging.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>

#include <sql.h>
#include <sqlext.h>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
// A QVariant's constData() points at the stored handle, hence the dereference. The type check has
// to come first: a driver that is not ODBC keeps another type in its handle, or none, and then the
// answer is null instead of a misread pointer.
void* handleIn(const QVariant& handle)
{
    return handle.metaType() == QMetaType::fromType<SQLHANDLE>()
               ? *static_cast<const SQLHANDLE*>(handle.constData())
               : nullptr;
}
} // namespace

void* odbcHandle(const QSqlQuery& query)
{
    return query.result() ? handleIn(query.result()->handle()) : nullptr;
}

void* odbcHandle(const QSqlDatabase& database)
{
    return database.driver() ? handleIn(database.driver()->handle()) : nullptr;
}

// It stays set through the execution that follows.
void setQueryTimeout(const QSqlQuery& query, int seconds)
{
    // The time-out is best effort: without an ODBC statement nothing is set, and a driver's
    // refusal is only logged, so the query still runs.
    SQLHANDLE statement = odbcHandle(query);
    if (!statement)
        return;
    const SQLRETURN done = SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                                          reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0);
    if (!SQL_SUCCEEDED(done))
        qCWarning(componentLog, "The driver takes no statement time-out.");
}

// Throws before anything is executed when the text or a value is unacceptable. The query it
// returns is bound and ready for executeQuery, which needs the same command with its parameters in
// the same order.
QSqlQuery prepareQuery(const QSqlDatabase& database, const Command& command, int timeoutSeconds)
{
    if (command.text.isEmpty())
        throw databaseError(AdoError::NoCommandText, u"the command text is empty"_s);
    requireNoNul(command.text, u"The command text"_s);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(command.text))
        throw databaseError(query.lastError(), query);
    // Must follow prepare(), which allocates the ODBC statement this attribute is set on.
    setQueryTimeout(query, timeoutSeconds);
    for (qsizetype i = 0; i < command.parameters.size(); ++i) {
        const Parameter& parameter = command.parameters.at(i);
        const int position = static_cast<int>(i);
        if (parameter.direction == Parameter::Direction::Output) {
            // The null Short carries only the type for the returned value. An output takes up a
            // position like any input.
            query.bindValue(position, QVariant(QMetaType(QMetaType::Short)), QSql::Out);
            continue;
        }
        // A value is never cut to fit its parameter: refuse it instead.
        if (parameter.size > 0 && parameter.value.toString().size() > parameter.size) {
            throw databaseError(
                AdoError::ValueTooLong,
                u"%1 takes at most %2 characters"_s.arg(parameter.name).arg(parameter.size));
        }
        // The driver ends a text at a NUL, so such a value would arrive cut short too.
        if (parameter.value.typeId() == QMetaType::QString &&
            parameter.value.toString().contains(QChar(u'\0'))) {
            throw databaseError(AdoError::ValueWithNul,
                                u"%1 holds a NUL character"_s.arg(
                                    parameter.name.isEmpty() ? u"A text"_s : parameter.name));
        }
        query.bindValue(position, parameter.value);
    }
    return query;
}

void executeQuery(QSqlQuery& query, Command& command)
{
    // A failure throws before the loop, leaving the command's output parameters as they were.
    if (!query.exec())
        throw databaseError(query.lastError(), query);
    for (qsizetype i = 0; i < command.parameters.size(); ++i) {
        Parameter& parameter = command.parameters[i];
        if (parameter.direction == Parameter::Direction::Output)
            parameter.value = query.boundValue(static_cast<int>(i));
    }
}

} // namespace ulmaro
