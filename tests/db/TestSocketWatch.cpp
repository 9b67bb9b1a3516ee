// SPDX-License-Identifier: LGPL-2.1-or-later
// The time-out watch on socket pairs of the test's own: one watch serves wait after wait,
// each firing at its own limit on its own sockets only, and a wait ended before its limit
// never touches its socket.
#include "db/SocketWatch.h"

#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace ulmaro;

namespace {

// A connected pair; the watch is given one end, the test reads the other.
class SocketPair
{
public:
    SocketPair() { QVERIFY(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) == 0); }
    ~SocketPair()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    SocketWatch::Sockets watched() const
    {
        struct stat status
        {
        };
        fstat(m_fds[0], &status);
        const StreamSocket socket{m_fds[0], status.st_ino};
        return [socket] { return std::set<StreamSocket>{socket}; };
    }

    // True when the watched end was shut down within the wait (the other end reads EOF).
    bool shutDownWithin(std::chrono::milliseconds wait) const
    {
        pollfd peer{m_fds[1], POLLIN, 0};
        char byte = 0;
        return poll(&peer, 1, int(wait.count())) == 1 && read(m_fds[1], &byte, 1) == 0;
    }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace

class TestSocketWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A short wait after a long one fires at its own limit, though the thread was waiting
    // for the long one's; the next wait starts with nothing fired.
    void eachWaitFiresAtItsOwnLimit()
    {
        SocketPair first, second, third;
        SocketWatch watch;
        watch.arm(second.watched(), 50ms);
        QVERIFY(second.shutDownWithin(10s));
        QVERIFY(watch.end());
        watch.arm(first.watched(), 60s);
        QTest::qSleep(100); // the thread is back waiting, now for the long limit
        QVERIFY(!watch.end());
        watch.arm(third.watched(), 50ms);
        QVERIFY(third.shutDownWithin(10s));
        QVERIFY(watch.end());
        watch.arm(first.watched(), 60s);
        QVERIFY(!first.shutDownWithin(200ms));
        QVERIFY(!watch.end());
    }

    // Ended before its limit: the socket stays usable, and ending again says the same.
    void aWaitEndedInTimeLeavesItsSocket()
    {
        SocketPair pair;
        SocketWatch watch;
        for (int i = 0; i < 3; ++i) {
            watch.arm(pair.watched(), 200ms);
            QVERIFY(!watch.end());
            QVERIFY(!watch.end());
        }
        QVERIFY(!pair.shutDownWithin(400ms));
    }
};

QTEST_GUILESS_MAIN(TestSocketWatch)
#include "TestSocketWatch.moc"
