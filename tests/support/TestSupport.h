// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace ulmaro::test {

QString fixturePath(const QString& name);
QString toolPath(const QString& name);

// The throwaway PostgreSQL cluster the test run started (its state file is named by
// $ULMARO_PG_STATE).
struct PgCluster
{
    QString dataDirectory;
    QString port;
    QString login;
    QString loginPassword;

    static PgCluster fromEnvironment();

    // An ADO-style connection string to database "password" through psqlODBC.
    QString connectionString(const QString& password) const;
    QString connectionString() const { return connectionString(loginPassword); }
};

} // namespace ulmaro::test
