// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Enrolment.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace ulmaro::fprint {

// Holds the rules for enrolling an employee's prints and the statements that keep them in the
// fingerprint table. The checks work on plain values and, like the statements that change the
// table, answer with an empty text for success or with the problem to show. checkGallery builds in
// memory the set of prints as storePrints would leave it, so both must keep the same rule: a new
// print replaces the one of the same employee and finger. Storing and removing go through
// inTransaction, so they take effect completely or not at all.
bool sameEmployee(const QString& a, const QString& b)
{
    // Only spaces at the end are dropped: "e12  " equals "E12", but " E12" does not.
    const auto withoutEndSpaces = [](QStringView number) {
        while (number.endsWith(u' '))
            number.chop(1);
        return number;
    };
    return withoutEndSpaces(a).compare(withoutEndSpaces(b), Qt::CaseInsensitive) == 0;
}

// Compares through sameEmployee, so that "a1 " is not accepted as a second person beside "A1".
QString witnessProblem(const QString& administrator, const QString& employee,
                       const QString& witness)
{
    if (witness.isEmpty())
        return u"No second person confirmed the enrolment."_s;
    if (sameEmployee(witness, administrator))
        return u"The second person must not be the administrator who enrols."_s;
    if (sameEmployee(witness, employee))
        return u"The second person must not be the employee enrolled."_s;
    return QString();
}

QString freshTouchProblem(const QString& employee, const QString& identified, bool reachedAnyone)
{
    // The comparison is exact; checkGallery files the new prints under the employee text just as
    // given.
    if (identified == employee)
        return QString();
    // For employee E1, an identified E2 is refused here, and so is an empty result with
    // reachedAnyone set. Only a touch that reached no one gets the advice to try again.
    if (!identified.isEmpty() || reachedAnyone)
        return u"This finger matches a print of another employee: it is not enrolled."_s;
    return u"The fresh touch did not match the new print: enrol the finger again."_s;
}

// With E1 fingers 2 and 7 and E2 finger 2 stored, a new print of E1 finger 2 gives E1/7, E2/2 and
// then the new E1/2. Kept prints come first, in their old order.
QList<StoredPrint> checkGallery(const QList<StoredPrint>& stored, const QString& employee,
                                const QList<NewPrint>& prints)
{
    QList<StoredPrint> gallery;
    for (const StoredPrint& print : stored) {
        const bool replaced = print.employeeId == employee &&
                              std::any_of(prints.begin(), prints.end(), [&](const NewPrint& p) {
                                  return p.finger == print.finger;
                              });
        if (!replaced)
            gallery.append(print);
    }
    for (const NewPrint& print : prints)
        gallery.append({employee, print.finger, print.stored});
    return gallery;
}

namespace {

// Runs the statements in one transaction; the first failure rolls all back.
QString inTransaction(QSqlDatabase& database, const std::function<QString()>& work)
{
    if (!database.isOpen())
        return u"The password database is not connected."_s;
    if (!database.transaction())
        return database.lastError().text();
    // The work reports failure by its text alone; an empty one leads to the commit.
    const QString problem = work();
    if (!problem.isEmpty()) {
        database.rollback();
        return problem;
    }
    if (!database.commit()) {
        // Read before the rollback, which may replace the connection's last error.
        const QString text = database.lastError().text();
        database.rollback();
        return text;
    }
    return QString();
}

// Runs the statement on query with the values bound. Empty, or the error.
QString exec(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (!query.prepare(statement))
        return query.lastError().text();
    // Values are bound by position, so the list must follow the order of the question marks.
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec() ? QString() : query.lastError().text();
}

// For statements whose rows nobody reads: the query ends with the call.
QString exec(QSqlDatabase& database, const QString& statement, const QVariantList& values)
{
    QSqlQuery query(database);
    return exec(query, statement, values);
}

} // namespace

// The database is passed by value, but copies of a QSqlDatabase share one connection. If the third
// print fails, the first two are undone as well, and the employee's prints are as before.
QString storePrints(QSqlDatabase database, const QString& employee, const QString& driver,
                    const QString& deviceId, const QList<NewPrint>& prints,
                    const QString& enrolledBy, const QString& witnessedBy)
{
    return inTransaction(database, [&] {
        for (const NewPrint& print : prints) {
            // Deleting first works whether or not the finger was enrolled, and leaves the
            // employee's other fingers alone.
            QString problem = exec(database,
                                   u"DELETE FROM Password.dbo.tbFingerprint WHERE EmployeeID = ? "
                                   "AND Finger = ?"_s,
                                   {employee, print.finger});
            if (problem.isEmpty())
                problem = exec(database,
                               u"INSERT INTO Password.dbo.tbFingerprint (EmployeeID, Finger, "
                               "Driver, DeviceId, Template, EnrolledBy, WitnessedBy) VALUES "
                               "(?, ?, ?, ?, ?, ?, ?)"_s,
                               {employee, print.finger, driver, deviceId, print.stored, enrolledBy,
                                witnessedBy});
            if (!problem.isEmpty())
                return problem;
        }
        return QString();
    });
}

// An employee without prints is no error: the delete then matches no row and the result is empty.
QString removePrints(QSqlDatabase database, const QString& employee)
{
    return inTransaction(database, [&] {
        return exec(database, u"DELETE FROM Password.dbo.tbFingerprint WHERE EmployeeID = ?"_s,
                    {employee});
    });
}

// Returns -1 on failure, to tell it from 0 for no prints. problem is written on every call and
// must not be null.
int enrolledFingers(QSqlDatabase database, const QString& employee, QString* problem)
{
    QSqlQuery query(database);
    *problem =
        exec(query, u"SELECT COUNT(*) FROM Password.dbo.tbFingerprint WHERE EmployeeID = ?"_s,
             {employee});
    if (!problem->isEmpty())
        return -1;
    // COUNT(*) gives a row even when nothing matches, so a missing row means that the fetch
    // failed.
    if (!query.next()) {
        *problem = query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

} // namespace ulmaro::fprint
