// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of enrolment, apart from its windows: who may witness, what a fresh touch must
// show, and the rows written (or removed) in one transaction on the enrolment station's
// connection, which may write the prints as a workstation's may not.
#pragma once

#include "Gallery.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace ulmaro::fprint {

struct NewPrint
{
    int finger = 0; // 1-10
    QByteArray stored;
};

// Whether two employee numbers name the same employee as the password database compares
// them: without regard to case or to spaces at the end (SQL Server's default collation).
bool sameEmployee(const QString& a, const QString& b);

// Empty when the witness may confirm, else why not: neither the administrator who enrols
// nor the employee enrolled may be the second person.
QString witnessProblem(const QString& administrator, const QString& employee,
                       const QString& witness);

// Empty when the fresh touch, identified among the stored prints and the new ones, names
// the employee; else why the new print is refused.
QString freshTouchProblem(const QString& employee, const QString& identified, bool reachedAnyone);

// The gallery the fresh touch is identified in: every stored print (the employee's old
// ones of the fingers being replaced left out) and the new ones.
QList<StoredPrint> checkGallery(const QList<StoredPrint>& stored, const QString& employee,
                                const QList<NewPrint>& prints);

// Replaces the employee's prints of those fingers, all or none. Empty, or the error.
QString storePrints(QSqlDatabase database, const QString& employee, const QString& driver,
                    const QString& deviceId, const QList<NewPrint>& prints,
                    const QString& enrolledBy, const QString& witnessedBy);

// Removes every print of the employee. Empty, or the error.
QString removePrints(QSqlDatabase database, const QString& employee);

// How many fingers of the employee are enrolled, or -1 when the table could not be read
// (problem then says why).
int enrolledFingers(QSqlDatabase database, const QString& employee, QString* problem);

} // namespace ulmaro::fprint
