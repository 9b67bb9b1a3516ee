// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Gallery.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace ulmaro::fprint {

namespace {

// Keeps an in-memory copy of one driver's enrolled prints in step with the database: a short query
// for count and revision decides whether the full read is needed. Both queries share one helper
// that turns a failure into a thrown GalleryError, and the copy is replaced only after the whole
// read has succeeded.
QSqlQuery run(const QSqlDatabase& database, const QString& statement, const QString& driver)
{
    if (!database.isOpen())
        throw GalleryError{u"The password database is not connected."_s};
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw GalleryError{query.lastError().text()};
    query.addBindValue(driver);
    if (!query.exec())
        throw GalleryError{query.lastError().text()};
    return query;
}

} // namespace

bool Gallery::refresh(const QSqlDatabase& database, const QString& driver)
{
    QSqlQuery state = run(database,
                          u"SELECT COUNT(*), COALESCE(MAX(Revision), 0) FROM "
                          "Password.dbo.tbFingerprint WHERE Driver = ?"_s,
                          driver);
    if (!state.next())
        throw GalleryError{state.lastError().text()};
    const qint64 count = state.value(0).toLongLong();
    const qint64 revision = state.value(1).toLongLong();
    // A removal can leave the highest revision as it was, so the count is compared too: 5 prints
    // at revision 9 become 4 at 9. The initial -1 values make the first call read even an empty
    // table.
    if (driver == m_driver && count == m_count && revision == m_revision)
        return false;

    QSqlQuery rows = run(database,
                         u"SELECT EmployeeID, Finger, Template FROM Password.dbo.tbFingerprint "
                         "WHERE Driver = ? ORDER BY EmployeeID, Finger"_s,
                         driver);
    QList<StoredPrint> prints;
    while (rows.next())
        prints.append({rows.value(0).toString().trimmed(), rows.value(1).toInt(),
                       rows.value(2).toByteArray()});
    // next() also returns false on a failed fetch; unchecked, a broken read would pass for a
    // shorter gallery.
    if (rows.lastError().isValid())
        throw GalleryError{rows.lastError().text()};
    m_prints = std::move(prints);
    m_driver = driver;
    m_count = count;
    m_revision = revision;
    return true;
}

} // namespace ulmaro::fprint
