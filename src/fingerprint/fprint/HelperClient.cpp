// SPDX-License-Identifier: LGPL-2.1-or-later
#include "HelperClient.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Runs the reader's helper as a child process and turns its socket messages into Qt signals.
// ensureReady() spawns it and waits in a nested event loop until it reports its reader open;
// start() then marks an attempt as under way until an answering message arrives. Incoming bytes go
// through the framer in readable(), which also rearms the silence timer. Silence, an overdue
// cancel and a closed socket all lead to stop(), which resets the shared state before it emits.
extern char** environ;

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(readerLog, "ulmaro.reader")

namespace ulmaro::fprint {

namespace {

constexpr int startLimitMs = 15000;

// Asks the dynamic linker which loaded object holds this very function, so the folder is that of
// the library this code is linked into, even when the host program lies elsewhere. Empty when the
// linker cannot tell.
QString ownFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&ownFolder), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

// The environment the helper gets: libfprint's virtual devices only where allowed, so that
// whoever can set a variable cannot feed the reader an image.
std::vector<QByteArray> helperEnvironment(bool allowVirtualDevices)
{
    std::vector<QByteArray> entries;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        if (!allowVirtualDevices && entry.startsWith("FP_"))
            continue;
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

QString helperProgram(bool testDeployment)
{
    // The helper says who touched the reader: where it is found is never the user's
    // choice, except under a deployment for tests and demos.
    QStringList folders;
    if (const QString configured = qEnvironmentVariable("ULMARO_HELPER_DIR");
        testDeployment && !configured.isEmpty())
        folders << configured;
    if (const QString own = ownFolder(); !own.isEmpty())
        folders << own << own + u"/ulmaro"_s;
    folders << QStringLiteral(ULMARO_INSTALLED_HELPER_DIR);
    // The first executable regular file wins, so the order of the folders is the order of
    // preference; with none, the empty result makes spawn() report the helper as not installed.
    for (const QString& folder : folders) {
        const QFileInfo file(QDir(folder).filePath(u"ulmaro-fprint"_s));
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return QString();
}

HelperClient::HelperClient(QObject* parent) : QObject(parent)
{
    m_silence.setSingleShot(true);
    m_silence.setInterval(silenceLimitMs);
    connect(&m_silence, &QTimer::timeout, this,
            [this] { stop(u"The fingerprint reader's helper stopped answering."_s); });
    m_cancelLimit.setSingleShot(true);
    m_cancelLimit.setInterval(1000);
    connect(&m_cancelLimit, &QTimer::timeout, this, [this] {
        if (m_busy)
            stop(u"The fingerprint reader's helper did not stop when asked."_s);
    });
}

HelperClient::~HelperClient()
{
    const QSignalBlocker quiet(this);
    stop();
}

bool HelperClient::spawn(bool allowVirtualDevices, QString* why)
{
    const QByteArray program = QFile::encodeName(helperProgram(allowVirtualDevices));
    if (program.isEmpty()) {
        *why = u"The fingerprint reader's helper program (ulmaro-fprint) is not installed."_s;
        return false;
    }
    // envp holds bare pointers into these byte arrays, so the vector must stay alive and unchanged
    // until the spawn call has returned.
    std::vector<QByteArray> environment = helperEnvironment(allowVirtualDevices);
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray mode("reader"), allow("--allow-virtual");
    QByteArray path = program;
    std::vector<char*> argv{path.data(), mode.data()};
    if (allowVirtualDevices)
        argv.push_back(allow.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (!wire::spawnWithSocket(program.constData(), argv.data(), envp.data(), &pid, &m_fd)) {
        *why = u"The fingerprint reader's helper could not be started."_s;
        return false;
    }
    m_pid = pid;
    // A fresh framer drops any partial message left by an earlier helper, which would otherwise be
    // joined to this one's first bytes.
    m_framer = wire::Framer();
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HelperClient::readable);
    m_allowVirtual = allowVirtualDevices;
    m_silence.start();
    return true;
}

bool HelperClient::ensureReady(bool allowVirtualDevices, QString* why)
{
    if (m_pid > 0 && m_allowVirtual != allowVirtualDevices)
        stop(); // the deployment changed under a running helper
    if (m_busy) {
        // The last attempt's cancel: answered, or the helper ended, within a second.
        QEventLoop settle;
        const auto settled = connect(this, &HelperClient::settled, &settle, &QEventLoop::quit);
        settle.exec();
        disconnect(settled);
    }
    // The wait may have ended with the helper gone: then m_ready is false and m_pid is -1, and a
    // new one is spawned below.
    if (m_ready)
        return true;
    if (m_pid <= 0 && !spawn(allowVirtualDevices, why))
        return false;

    QEventLoop loop;
    QString failure;
    const auto onMessage = connect(this, &HelperClient::received, &loop, [&](const QByteArray& m) {
        wire::Reader reader(std::string_view(m.constData(), std::size_t(m.size())));
        if (reader.type() == wire::ready) {
            m_driver = QString::fromUtf8(reader.bytes());
            m_deviceId = QString::fromUtf8(reader.bytes());
            m_ready = true;
            loop.quit();
        } else if (reader.type() == wire::failed) {
            reader.number();
            failure = QString::fromUtf8(reader.bytes());
            loop.quit();
        }
    });
    const auto onEnd = connect(this, &HelperClient::ended, &loop, [&](const QString& reason) {
        failure = reason;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&] {
        failure = u"The fingerprint reader did not open in time."_s;
        loop.quit();
    });
    // This limit is for a helper that keeps sending heartbeats but never opens its reader; a
    // silent one is ended after 3 seconds by m_silence, and its reason arrives through ended().
    limit.start(startLimitMs);
    loop.exec();
    disconnect(onMessage);
    disconnect(onEnd);
    if (m_ready)
        return true;
    *why = failure;
    stop();
    return false;
}

bool HelperClient::send(const wire::Writer& message)
{
    return m_fd >= 0 && message.send(m_fd);
}

bool HelperClient::start(const wire::Writer& request)
{
    // A request that could not be sent leaves the client not busy, so nothing waits for an answer
    // to it.
    m_busy = send(request);
    return m_busy;
}

void HelperClient::cancelAttempt()
{
    if (!m_busy)
        return;
    send(wire::Writer(wire::cancel));
    m_cancelLimit.start();
}

void HelperClient::readable()
{
    // The end of the socket is acted on only after the loop, so an answer that came just before
    // the helper exited still reaches the receivers.
    const bool open = wire::readInto(m_fd, m_framer);
    m_silence.start(); // anything at all shows the helper's loop runs
    while (auto message = m_framer.next()) {
        const char type = message->front();
        if (type == wire::alive)
            continue;
        const bool ends = type == wire::matched || type == wire::noMatch ||
                          type == wire::enrolled || type == wire::cancelled || type == wire::failed;
        if (ends && m_busy) {
            // Cleared before received() goes out, so a receiver may start the next attempt from
            // its slot without that being undone here.
            m_busy = false;
            m_cancelLimit.stop();
            Q_EMIT settled();
        }
        Q_EMIT received(QByteArray(message->data(), qsizetype(message->size())));
        if (m_fd < 0)
            return; // a receiver ended it
    }
    if (!open)
        stop(u"The fingerprint reader's helper ended."_s);
}

void HelperClient::stop(const QString& why)
{
    // With no helper running nothing is emitted, so ended() comes once for each helper.
    if (m_pid <= 0)
        return;
    m_silence.stop();
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    ::kill(pid_t(m_pid), SIGKILL);
    ::waitpid(pid_t(m_pid), nullptr, 0);
    m_pid = -1;
    m_ready = false;
    m_cancelLimit.stop();
    // The state is cleared before the signals, so a slot finds no helper and may start a new one.
    // settled() frees an ensureReady() still waiting for the attempt.
    const bool wasBusy = std::exchange(m_busy, false);
    qCInfo(readerLog) << "helper ended:" << why;
    if (wasBusy)
        Q_EMIT settled();
    Q_EMIT ended(why.isEmpty() ? u"The fingerprint reader's helper was ended."_s : why);
}

} // namespace ulmaro::fprint
