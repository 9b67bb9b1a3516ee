// SPDX-License-Identifier: LGPL-2.1-or-later
// The audit trail's records: their form, and their arrival at the system log's socket
// (a stand-in inside a private /dev, fixtures/devlog-ns.sh).
#include "SystemLogStandIn.h"
#include "platform/AuditLog.h"
#include "platform/UserName.h"

#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ulmaro;

class TestAuditLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aValueNeverBreaksItsRecord_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"E1001"_s << u"E1001"_s;
        QTest::newRow("a space: quoted") << u"Reyes, Jose"_s << u"\"Reyes, Jose\""_s;
        QTest::newRow("empty: quoted") << QString() << u"\"\""_s;
        // The line break comes out as the four characters \x0a inside the quotes, so the typed
        // text stays on one line and its employee=D200 remains part of the value.
        QTest::newRow("a typed line break cannot forge a record")
            << u"E1\nsign-in accepted employee=D200"_s
            << u"\"E1\\x0asign-in accepted employee=D200\""_s;
        // Escaping and quoting are separate: with no space in it, a"b\c gets a backslash before
        // the quote and before the backslash, but no quotes around it.
        QTest::newRow("quotes and backslashes") << u"a\"b\\c"_s << u"a\\\"b\\\\c"_s;
    }
    void aValueNeverBreaksItsRecord()
    {
        QFETCH(QString, value);
        QFETCH(QString, written);
        // The workstation-user field is not among those passed in; format adds it after them, so
        // the expected text asks logonUserName() too.
        QCOMPARE(audit::format("sign-in"_L1, audit::Outcome::Refused, {{"employee"_L1, value}}),
                 u"sign-in refused employee="_s + written + u" workstation-user="_s +
                     logonUserName());
    }

    void aRecordReachesTheSystemLogAsSyslogSendsIt()
    {
        test::SystemLogStandIn systemLog;
        if (!systemLog.available())
            QSKIP("no private /dev for a stand-in of the system log (needs root and namespaces)");
        audit::record("sign-in"_L1, audit::Outcome::Accepted, {{"employee"_L1, u"E1001"_s}});
        audit::record("connection"_L1, audit::Outcome::Failed, {{"error"_L1, u"no server"_s}});
        const QByteArrayList records = systemLog.take();
        // Checked before records[0] and records[1] are read: a failed QCOMPARE leaves the
        // function, so neither index can run past the list.
        QCOMPARE(records.size(), 2);
        // authpriv (10) * 8 + info (6) = 86; + err (3) = 83.
        const QRegularExpression head(u"^<(\\d+)>[A-Z][a-z]{2} [ 1-3]\\d \\d\\d:\\d\\d:\\d\\d "
                                      "ulmaro-currentuser\\[(\\d+)\\]: (.*)$"_s);
        const auto first = head.match(QString::fromUtf8(records[0]));
        QVERIFY2(first.hasMatch(), records[0].constData());
        QCOMPARE(first.captured(1), u"86"_s);
        QCOMPARE(first.captured(2).toInt(), int(getpid()));
        // The space after E1001 belongs to the check: without it a longer code such as E10012
        // would pass.
        QVERIFY(first.captured(3).startsWith(u"sign-in accepted employee=E1001 "_s));
        QCOMPARE(head.match(QString::fromUtf8(records[1])).captured(1), u"83"_s);
    }
};

QTEST_GUILESS_MAIN(TestAuditLog)
#include "TestAuditLog.moc"
