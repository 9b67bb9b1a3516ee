// SPDX-License-Identifier: LGPL-2.1-or-later
// The enrolled prints of the password database (Password.dbo.tbFingerprint) for one
// reader driver, read once and again only when the table's revision moves.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QSqlDatabase;

namespace ulmaro::fprint {

struct StoredPrint
{
    QString employeeId;
    int finger = 0;
    QByteArray stored; // as fp_print_serialize wrote it
};

class Gallery
{
public:
    // True when the prints were read anew (the driver, the count or the highest revision
    // changed); false when they stand. A database failure is raised as Error text.
    bool refresh(const QSqlDatabase& database, const QString& driver);

    const QList<StoredPrint>& prints() const { return m_prints; }

private:
    QString m_driver;
    qint64 m_count = -1;
    qint64 m_revision = -1;
    QList<StoredPrint> m_prints;
};

// A failure of the password database while reading prints.
struct GalleryError
{
    QString text;
};

} // namespace ulmaro::fprint
