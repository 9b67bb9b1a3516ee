// SPDX-License-Identifier: LGPL-2.1-or-later
// The real libnetapi against a real smbd on loopback in a private network namespace.
#include "ModalWatchdog.h"
#include "platform/NetTime.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace ulmaro;

class TestNetTimeSamba : public QObject
{
    Q_OBJECT

    static std::optional<TIME_OF_DAY_INFO> ask(const QString& name)
    {
        SambaNetTime samba;
        quint8* buffer = nullptr;
        const quint32 status =
            samba.NetRemoteTOD(reinterpret_cast<const char16_t*>(name.utf16()), &buffer);
        std::optional<TIME_OF_DAY_INFO> record;
        if (status == 0 && buffer)
            record = *reinterpret_cast<TIME_OF_DAY_INFO*>(buffer);
        samba.NetApiBufferFree(buffer);
        return record;
    }

private Q_SLOTS:
    void initTestCase()
    {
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
        QVERIFY2(qAbs(qint64(record->tod_elapsedt) - now) < 10,
                 qPrintable(u"server %1, here %2"_s.arg(record->tod_elapsedt).arg(now)));
        const QTimeZone zone(qgetenv("ULMARO_SMBD_TZ"));
        QCOMPARE(record->tod_timezone, -zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) / 60);
    }

    void anUnknownNameGivesNoRecord() { QVERIFY(!ask(u"\\\\no-such-host.invalid"_s)); }
};

ULMARO_TEST_MAIN(TestNetTimeSamba)
#include "TestNetTimeSamba.moc"
