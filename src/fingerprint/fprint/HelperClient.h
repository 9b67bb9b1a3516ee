// SPDX-License-Identifier: LGPL-2.1-or-later
// The reader helper (ulmaro-fprint) as the plugin and the enrolment tool see it: started
// on demand, spoken to on a private socket from the Qt event loop (nothing here blocks
// it), and ended when it stops answering.
#pragma once

#include "Wire.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace ulmaro::fprint {

class HelperClient : public QObject
{
    Q_OBJECT

public:
    // The helper's silence after which it counts as hung: it says it is alive twice a
    // second, whatever its driver does.
    static constexpr int silenceLimitMs = 3000;

    explicit HelperClient(QObject* parent = nullptr);
    ~HelperClient() override;

    // Starts the helper unless it runs, and waits (with the event loop running, at most
    // startLimitMs) until its reader is open. False with the reason otherwise; a helper
    // that failed is ended, so that the next start tries again.
    bool ensureReady(bool allowVirtualDevices, QString* why);
    bool isReady() const { return m_ready; }
    QString driver() const { return m_driver; }
    QString deviceId() const { return m_deviceId; }

    bool send(const wire::Writer& message);
    // Starts an identification or an enrolment; the helper is busy until it answers.
    bool start(const wire::Writer& request);
    // Asks the helper to drop what it does; one that has not answered a second later is
    // ended. Returns at once.
    void cancelAttempt();
    // Ends the helper at once (SIGKILL); ended() follows.
    void stop(const QString& why = QString());
    qint64 processId() const { return m_pid; }

Q_SIGNALS:
    // Every message but the heartbeat, whole.
    void received(const QByteArray& message);
    // The helper is gone: it ended, crashed, or was ended for its silence.
    void ended(const QString& why);
    // The attempt under way is over (answered, or the helper ended).
    void settled();

private:
    bool spawn(bool allowVirtualDevices, QString* why);
    void readable();

    qint64 m_pid = -1;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    wire::Framer m_framer;
    QTimer m_silence;
    bool m_ready = false;
    bool m_busy = false;
    QTimer m_cancelLimit;
    bool m_allowVirtual = false;
    QString m_driver;
    QString m_deviceId;
};

// The helper program: beside this library, or in the installed folder; under a deployment
// that allows virtual devices (tests, demos) $ULMARO_HELPER_DIR first.
QString helperProgram(bool testDeployment);

} // namespace ulmaro::fprint
