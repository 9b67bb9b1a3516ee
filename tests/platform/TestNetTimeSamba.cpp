// SPDX-License-Identifier: LGPL-2.1-or-later
// The real libnetapi against a real smbd on loopback in a private network namespace.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "platform/NetTime.h"

#include <QElapsedTimer>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace ulmaro;

// Each test asks for a server's time through ask() and judges the record it gets, or its absence.
// The server's name and time zone come from the environment, set where the smbd was started;
// without the name the whole class is skipped. Failure is a missing record and not an exception,
// so the tests for an unknown and a silent server look for an empty optional.
class TestNetTimeSamba : public QObject
{
    Q_OBJECT

    static std::optional<TIME_OF_DAY_INFO> ask(const QString& name)
    {
        SambaNetTime samba;
        // utf16() points into the string's own zero-ended buffer, which lives as long as name does
        // and so through the whole call.
        return remoteTimeOfDay(samba, reinterpret_cast<const char16_t*>(name.utf16()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class.
        if (qEnvironmentVariableIsEmpty("ULMARO_SMBD"))
            QSKIP(
                "needs root, smbd and the right to make namespaces: runs a real smbd in a private "
                "network namespace (tests/fixtures/smbd-netns.sh)");
    }

    void theServersTimeAndZone()
    {
        const std::optional<TIME_OF_DAY_INFO> record =
            ask(u"\\\\"_s + qEnvironmentVariable("ULMARO_SMBD"));
        QVERIFY(record);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Both clocks are the same machine's, so they agree; the ten seconds allow for the time
        // the call takes.
        QVERIFY2(qAbs(qint64(record->tod_elapsedt) - now) < 10,
                 qPrintable(u"server %1, here %2"_s.arg(record->tod_elapsedt).arg(now)));
        const QTimeZone zone(qgetenv("ULMARO_SMBD_TZ"));
        // The record counts minutes west of UTC while Qt counts seconds east, hence the sign: a
        // zone 8 hours ahead has an offset of 28800 and must give -480.
        QCOMPARE(record->tod_timezone, -zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) / 60);
    }

    void anUnknownNameGivesNoRecord() { QVERIFY(!ask(u"\\\\no-such-host.invalid"_s)); }

    void aSilentServerIsGivenUpAtTheTimeout()
    {
        // A peer that takes the connection and never answers, beside the real smbd.
        const int peer = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(445);
        inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
        QVERIFY(bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // Nothing ever calls accept(): the kernel completes the connection by itself, and the
        // client then waits for an answer that does not come.
        QVERIFY(listen(peer, 4) == 0);
        // Stays in force until the function ends, so the short timeout covers the call below.
        const test::DeploymentOverride deployment(test::testDeployment() +
                                                  "\n[TimeSync]\nTimeout=1\n");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ask(u"\\\\127.0.0.2"_s));
        // Samba alone would wait 20 seconds for it.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        close(peer);
    }

    void sambaWritesNothingToTheHostsOutput()
    {
        // The host's standard output and error, caught in a file while Samba works.
        QTemporaryFile caught;
        QVERIFY(caught.open());
        // Text still buffered from before would otherwise be written into the file and counted as
        // Samba's.
        fflush(stdout);
        fflush(stderr);
        // Copies of the real descriptors, needed to put them back afterwards.
        const int out = dup(1), err = dup(2);
        dup2(caught.handle(), 1);
        dup2(caught.handle(), 2);
        ask(u"\\\\no-such-host.invalid"_s);
        ask(u"\\\\"_s + qEnvironmentVariable("ULMARO_SMBD"));
        // Flushed while 1 and 2 still point to the file, so that text held in the C library's
        // buffers is caught too.
        fflush(stdout);
        fflush(stderr);
        // Put back before the comparison, since QTest reports its result on standard output.
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        // The copied descriptors share the file's position, so whatever was written left it at the
        // end.
        caught.seek(0);
        QCOMPARE(caught.readAll(), QByteArray());
    }
};

ULMARO_TEST_MAIN(TestNetTimeSamba)
#include "TestNetTimeSamba.moc"
