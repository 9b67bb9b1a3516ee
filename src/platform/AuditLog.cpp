// SPDX-License-Identifier: LGPL-2.1-or-later
#include "AuditLog.h"

#include "Logging.h"
#include "UserName.h"

#include <QDateTime>
#include <QLocale>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

using namespace Qt::StringLiterals;

namespace ulmaro::audit {

namespace {

// Builds one audit line from an event, an outcome and named values, and hands that same line to
// the Qt logging category and to the system log's socket. format() makes the text, passing the
// values through quoted(); record() adds the priority and sends. A failed delivery to the socket
// is not reported to the caller.
constexpr const char* identity = "ulmaro-currentuser";
constexpr const char* systemLogSocket = "/dev/log";
// Counted in UTF-16 units before escaping, so the written text can be longer: 200 control
// characters become 800.
constexpr qsizetype longestValue = 200;

QString quoted(const QString& value)
{
    QString text;
    // An empty value is quoted too, giving name="" rather than a bare equals sign.
    bool space = value.isEmpty();
    for (const QChar c : value.left(longestValue)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            text += u"\\x%1"_s.arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c == u'"' || c == u'\\')
            text += u'\\' + QString(c);
        else
            text += c;
        // Tested on the original character: a, line feed, b comes out as "a\x0ab", both escaped
        // and quoted, because a line feed counts as space.
        space = space || c.isSpace();
    }
    return space ? u'"' + text + u'"' : text;
}

QLatin1StringView outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Accepted:
        return "accepted"_L1;
    case Outcome::Refused:
        return "refused"_L1;
    case Outcome::Failed:
        return "failed"_L1;
    }
    Q_UNREACHABLE();
}

int severity(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Accepted:
        return LOG_INFO;
    case Outcome::Refused:
        return LOG_NOTICE;
    case Outcome::Failed:
        return LOG_ERR;
    }
    Q_UNREACHABLE();
}

// What syslog(3) sends, sent by hand: openlog() would change the host's own identity and
// facility for the rest of its life.
void sendToSystemLog(int priority, const QString& line)
{
    // "Mmm dd hh:mm:ss", the day space-padded, in the C locale, as syslog(3) writes it.
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray head = u"%1 %2 %3"_s
                                .arg(QLocale::c().toString(now, u"MMM"_s),
                                     QString::number(now.date().day()).rightJustified(2, u' '),
                                     now.toString(u"HH:mm:ss"_s))
                                .toLatin1();
    const QByteArray datagram = '<' + QByteArray::number(priority) + '>' + head + ' ' + identity +
                                '[' + QByteArray::number(getpid()) + "]: " + line.toUtf8();
    // Non-blocking, so a full log socket makes sendto() fail instead of holding up the caller;
    // close-on-exec keeps the descriptor out of programs the host starts.
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field is copied, and the address starts zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, systemLogSocket, sizeof address.sun_path - 1);
    static std::atomic<bool> warned{false}; // once a process: a machine without one stays so
    // The flag is exchanged only after a failed send, so successful records do not use up the one
    // warning. MSG_NOSIGNAL keeps a broken socket from raising SIGPIPE in the host.
    if (::sendto(socket, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 &&
        !warned.exchange(true))
        qCWarning(auditLog).noquote() << u"The system log (%1) did not take a record: %2"_s.arg(
            QLatin1StringView(systemLogSocket), QString::fromLocal8Bit(std::strerror(errno)));
    ::close(socket);
}

} // namespace

QString format(QLatin1StringView event, Outcome outcome, const Fields& fields)
{
    QString line = event + u' ' + outcomeText(outcome);
    for (const auto& [name, value] : fields)
        line += u' ' + name + u'=' + quoted(value);
    return line + u" workstation-user="_s + quoted(logonUserName());
}

void record(QLatin1StringView event, Outcome outcome, const Fields& fields)
{
    const QString line = format(event, outcome, fields);
    qCInfo(auditLog).noquote() << line;
    // Facility and severity share one number: LOG_AUTHPRIV is 80, so accepted is sent as 86,
    // refused as 85 and failed as 83.
    sendToSystemLog(LOG_AUTHPRIV | severity(outcome), line);
}

} // namespace ulmaro::audit
