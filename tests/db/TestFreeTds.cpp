// SPDX-License-Identifier: LGPL-2.1-or-later
// The SQL Server path through FreeTDS, the deployment's driver, against a loopback listener
// of the test's own that reads what the driver sends first (the TDS pre-login): the
// driver is found, the server and port typed are the ones asked, the login is tried, and
// its failure comes back through the usual error path.
#include "TestSupport.h"
#include "db/ConnectionString.h"
#include "db/ServerPanel.h"
#include "platform/DeploymentSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

// Accepts connections on 127.0.0.1 and keeps the first packet of the first one; every
// connection is closed at once, so the driver's login fails.
class PreloginListener
{
public:
    PreloginListener()
    {
        m_socket = listenOnLoopback(8, m_port);
        m_thread = std::thread([this] {
            for (int i = 0; i < 8 && !m_stop; ++i) {
                const int client = accept(m_socket, nullptr, nullptr);
                if (client < 0)
                    return;
                char buffer[4096];
                const ssize_t got = read(client, buffer, sizeof buffer);
                ++m_accepted;
                if (got > 0 && m_first.isEmpty())
                    m_first = QByteArray(buffer, got);
                close(client);
            }
        });
    }
    ~PreloginListener()
    {
        m_stop = true;
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        m_thread.join();
    }
    int port() const { return m_port; }
    QByteArray first() const { return m_first; }
    int accepted() const { return m_accepted; }

    // The ENCRYPTION option of a pre-login packet: 0 off, 1 on, 2 not supported, 3
    // required; -1 when the packet is no pre-login or has no such option.
    static int encryption(const QByteArray& packet)
    {
        if (packet.size() < 8 || quint8(packet[0]) != 0x12)
            return -1;
        const QByteArray body = packet.mid(8);
        for (qsizetype at = 0; at + 5 <= body.size() && quint8(body[at]) != 0xFF; at += 5) {
            const int offset = (quint8(body[at + 1]) << 8) | quint8(body[at + 2]);
            if (quint8(body[at]) == 0x01 && offset < body.size())
                return quint8(body[offset]);
        }
        return -1;
    }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    QByteArray m_first;
    std::thread m_thread;
};

} // namespace

class TestFreeTds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theServerPanelsStringReachesFreeTds_data()
    {
        QTest::addColumn<QByteArray>("encrypt");
        QTest::addColumn<bool>("asksForEncryption");
        QTest::newRow("no") << QByteArray("no") << false;
        QTest::newRow("yes") << QByteArray("yes") << true;
    }
    void theServerPanelsStringReachesFreeTds()
    {
        QFETCH(QByteArray, encrypt);
        QFETCH(bool, asksForEncryption);
        const DeploymentOverride deployment(testDeployment() + "\n[Database]\nEncrypt=" + encrypt +
                                            "\nLoginTimeout=5\n");
        PreloginListener listener;
        CurrentUserState state;
        PanelFields fields; // Provider=SQLOLEDB, as the Default button gives
        fields.server = u"127.0.0.1,%1"_s.arg(listener.port());
        fields.user = u"sa"_s;
        fields.password = u"not;the}password"_s;
        ScriptedMessageBox messages;
        ServerPanel panel(fields, messages, state);
        QString description;
        QVERIFY(!panel.ConnectServer(&description));
        // The driver was found and asked the typed server and port for a login.
        QVERIFY2(!listener.first().isEmpty(), qPrintable(description));
        const int encryption = PreloginListener::encryption(listener.first());
        QVERIFY2(encryption >= 0, "the first packet is no TDS pre-login");
        QCOMPARE(encryption == 1 || encryption == 3, asksForEncryption);
        // FreeTDS's own words came back, not a driver manager's or a keyword's complaint.
        QVERIFY2(!description.contains(u"Driver Manager"_s) &&
                     !description.contains(u"keyword"_s, Qt::CaseInsensitive) &&
                     !description.isEmpty(),
                 qPrintable(description));
    }

    // Every file the component cannot trust stops before the driver is even asked.
    void aDeploymentInDoubtOpensNoConnection_data()
    {
        QTest::addColumn<QByteArray>("contents"); // the file; "missing" or "folder" for none
        QTest::addColumn<QStringList>("named");   // what the message must name
        const QByteArray base = testDeployment();
        QTest::newRow("missing") << QByteArray("missing") << QStringList{u"does not exist"_s};
        QTest::newRow("a folder where the file belongs")
            << QByteArray("folder") << QStringList{u"cannot be read"_s};
        QTest::newRow("a misspelt key") << base + "\n[Database]\nEncrpyt=strict\n"
                                        << QStringList{u"[Database] Encrpyt"_s};
        QTest::newRow("an Encrypt it cannot meet") << base + "\n[Database]\nEncrypt=maybe\n"
                                                   << QStringList{u"[Database] Encrypt"_s};
        QTest::newRow("a time-out that is no number") << base + "\n[Database]\nLoginTimeout=soon\n"
                                                      << QStringList{u"[Database] LoginTimeout"_s};
        QTest::newRow("a reader setting that is no yes or no")
            << base + "\n[Fingerprint]\nAllowUserReader=sometimes\n"
            << QStringList{u"[Fingerprint] AllowUserReader"_s};
        QTest::newRow("a relative CA file") << base + "\n[Database]\nCaFile=ca.pem\n"
                                            << QStringList{u"[Database] CaFile"_s};
        QTest::newRow("no cipher key")
            << QByteArray("[Cipher]\nInitialChainByte=5A\n") << QStringList{u"[Cipher] Key"_s};
        QTest::newRow("strict with FreeTDS before 1.4")
            << base + "\n[Database]\nEncrypt=strict\n"
            << QStringList{u"Encrypt=strict"_s,
                           u"version "_s + installedFreeTdsVersion(u"FreeTDS"_s)};
        QTest::newRow("a CA file FreeTDS cannot be given")
            << base + "\n[Database]\nCaFile=" +
                   QFile::encodeName(fixturePath(u"test-deployment.ini"_s)) + "\n"
            << QStringList{u"[Database] CaFile"_s, u"freetds.conf"_s};
    }
    void aDeploymentInDoubtOpensNoConnection()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, named);
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(u"currentuser.ini"_s);
        if (contents == "folder")
            QVERIFY(QDir().mkpath(elsewhere));
        const bool written = contents != "missing" && contents != "folder";
        const QByteArray saved = qgetenv(DeploymentSettings::environmentVariable);
        std::optional<DeploymentOverride> deployment;
        if (written)
            deployment.emplace(contents);
        else
            qputenv(DeploymentSettings::environmentVariable, elsewhere.toUtf8());
        PreloginListener listener;
        CurrentUserState state;
        PanelFields fields;
        fields.server = u"127.0.0.1,%1"_s.arg(listener.port());
        ScriptedMessageBox messages;
        ServerPanel panel(fields, messages, state);
        QString description;
        const bool connected = panel.ConnectServer(&description);
        if (!written)
            qputenv(DeploymentSettings::environmentVariable, saved);
        QVERIFY(!connected);
        for (const QString& part : named)
            QVERIFY2(description.contains(part), qPrintable(description));
        if (!written)
            QVERIFY2(description.contains(elsewhere), qPrintable(description));
        QCOMPARE(listener.accepted(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFreeTds)
#include "TestFreeTds.moc"
