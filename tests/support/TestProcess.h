// SPDX-License-Identifier: LGPL-2.1-or-later
// What the tests need of a child process, for tests that link the component and for
// those that only load it (header only: it needs Qt Core alone).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ulmaro::test {

struct ProcessRun
{
    int exitCode; // -1 when it crashed or did not finish
    QString out;
    QString err;
};

// Runs the program to its end (a minute at most) with the given input on its standard
// input and the given environment (the test's own when empty).
inline ProcessRun runProcess(const QString& program, const QStringList& arguments,
                             const QByteArray& input = {},
                             const QProcessEnvironment& environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    process.waitForFinished();
    const bool normal = process.exitStatus() == QProcess::NormalExit;
    return {normal ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace ulmaro::test
