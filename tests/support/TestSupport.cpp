// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"

#include "db/ConnectionString.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace ulmaro::test {

QString fixturePath(const QString& name)
{
    return QStringLiteral(ULMARO_FIXTURES) + u'/' + name;
}

QString toolPath(const QString& name)
{
    return QStringLiteral(ULMARO_TOOLS_DIR) + u'/' + name;
}

PgCluster PgCluster::fromEnvironment()
{
    QFile file(qEnvironmentVariable("ULMARO_PG_STATE"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The test database is not running (no state file at $ULMARO_PG_STATE).");
    PgCluster cluster;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (name == "PGDATA")
            cluster.dataDirectory = value;
        else if (name == "PGPORT")
            cluster.port = value;
        else if (name == "LOGIN")
            cluster.login = value;
        else if (name == "LOGIN_PASSWORD")
            cluster.loginPassword = value;
    }
    return cluster;
}

QString PgCluster::connectionString(const QString& password) const
{
    return u"Driver={PostgreSQL Unicode};Server=127.0.0.1,%1;UID=%2;Database=password;Password=%3"_s
        .arg(port, login, quoteConnectionStringValue(password));
}

} // namespace ulmaro::test
