// SPDX-License-Identifier: LGPL-2.1-or-later
// The state file of the throwaway PostgreSQL cluster ($ULMARO_PG_STATE), read in one place
// for every test (header only: it needs Qt Core alone).
#pragma once

#include <QFile>
#include <QMap>
#include <QString>

namespace ulmaro::test {

// Its NAME=value lines (PGPORT, PGHOST, PGDATA, LOGIN, LOGIN_PASSWORD); ends the test
// with a clear message when the cluster is not running.
inline QMap<QByteArray, QString> clusterState()
{
    QFile file(qEnvironmentVariable("ULMARO_PG_STATE"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The test database is not running (no state file at $ULMARO_PG_STATE).");
    QMap<QByteArray, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(line.left(equals), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

} // namespace ulmaro::test
