// SPDX-License-Identifier: LGPL-2.1-or-later
#include "NetTime.h"

#include "ComponentFiles.h"
#include "DeploymentSettings.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

// Gets a computer's time of day by running a helper process and reading a status and a record from
// a pipe. remoteTimeOfDay asks a port, whose Samba implementation strips the leading backslashes,
// passes the name and the deployment's time-out to askHelper, and hands back a heap copy of the
// record. remoteTimeOfDay copies that out and returns the buffer to the same port. A helper that
// cannot start, runs late or answers with the wrong length gives netTimeNotAvailable.
extern char** environ;

namespace ulmaro {

namespace {

// Runs the helper for one name: its record comes back on a pipe of its own (its fd 3),
// its standard output and error go nowhere, and it is ended at the time-out.
quint32 askHelper(const QByteArray& name, TIME_OF_DAY_INFO* record, int timeoutSeconds)
{
    const QByteArray helper = QFile::encodeName(componentFile(QStringLiteral("ulmaro-nettime")));
    if (helper.isEmpty())
        return netTimeNotAvailable;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return netTimeNotAvailable;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Both pipe ends are close-on-exec, so the helper keeps only this duplicate, at the fixed
    // number it writes to.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    char* argv[] = {const_cast<char*>(helper.constData()), const_cast<char*>(name.constData()),
                    nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, helper.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read() would never report end of file once the
    // helper exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return netTimeNotAvailable;
    }

    QByteArray answer;
    // One deadline covers the whole answer: neither a further chunk nor an interrupted poll
    // extends it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // A negative wait makes poll block without limit, which is what a time-out of 0 asks for.
        int wait = -1;
        if (timeoutSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            wait = int(left.count());
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[64];
        const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0)
            break; // the helper is done
        answer.append(chunk, got);
    }
    close(pipeFds[0]);
    kill(child, SIGKILL); // at the time-out; a finished helper is gone already
    // Reaps the child, so that repeated queries leave no zombies in the host.
    waitpid(child, nullptr, 0);
    // The answer must be exactly 4 + 48 = 52 bytes; a part received before the time-out is refused
    // whole.
    if (answer.size() != qsizetype(sizeof(quint32) + sizeof(TIME_OF_DAY_INFO)))
        return netTimeNotAvailable;
    quint32 status = 0;
    std::memcpy(&status, answer.constData(), sizeof status);
    std::memcpy(record, answer.constData() + sizeof status, sizeof *record);
    return status;
}

} // namespace

quint32 SambaNetTime::NetRemoteTOD(const char16_t* serverName, quint8** buffer)
{
    *buffer = nullptr;
    QString text = serverName ? QString::fromUtf16(serverName) : QString();
    if (text.startsWith(u"\\\\"))
        text.remove(0, 2); // Samba takes the bare name
    TIME_OF_DAY_INFO record{};
    const quint32 status =
        askHelper(text.toUtf8(), &record, DeploymentSettings::current()->timeSyncTimeout());
    if (status != 0)
        return status;
    // Allocated with malloc because NetApiBufferFree releases it with free; the two must change
    // together.
    auto* copy = static_cast<quint8*>(std::malloc(sizeof record));
    if (!copy)
        return netTimeNotAvailable;
    std::memcpy(copy, &record, sizeof record);
    *buffer = copy;
    return 0;
}

void SambaNetTime::NetApiBufferFree(void* buffer)
{
    std::free(buffer);
}

std::optional<TIME_OF_DAY_INFO> remoteTimeOfDay(NetTimePort& port, const char16_t* serverName)
{
    quint8* buffer = nullptr;
    std::optional<TIME_OF_DAY_INFO> record;
    if (port.NetRemoteTOD(serverName, &buffer) == 0 && buffer) {
        record.emplace();
        std::memcpy(&*record, buffer, sizeof(TIME_OF_DAY_INFO));
    }
    // Also reached after a failure, when the buffer is normally still null, which free accepts.
    port.NetApiBufferFree(buffer);
    return record;
}

NetTimePort& systemNetTime()
{
    static SambaNetTime samba;
    return samba;
}

} // namespace ulmaro
