// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"
#include "db/SharedObjects.h"
#include "platform/Error.h"
#include "state/CurrentUserState.h"
#include "state/Rights.h"

#include <QRandomGenerator>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;
using ulmaro::test::errorOf;
using namespace ulmaro;

namespace {
// The test as first written: every pair of characters, stopping at the first match.
bool nestedLoop(QStringView programRights, QStringView userRights)
{
    // Slow but plainly right, which makes it the measure for sharesARight on short texts.
    for (const QChar p : programRights) {
        for (const QChar u : userRights) {
            if (p == u)
                return true;
        }
    }
    // Also reached when either text is empty, as no pair is then compared.
    return false;
}

// Both bounds can occur. bounded() leaves out its upper limit, hence the + 1, done in int because
// 0xFFFF + 1 would not fit into 16 bits.
QString randomText(QRandomGenerator& random, int length, char16_t lowest, char16_t highest)
{
    // The characters are left unset because the loop writes every one of them.
    QString text(length, Qt::Uninitialized);
    for (QChar& c : text)
        c = QChar(static_cast<char16_t>(random.bounded(int(lowest), int(highest) + 1)));
    return text;
}
} // namespace

// Tests the rights comparison first, by a table, at its length limit and against the plain nested
// loop, and then the record it reads the user's side from. currentUser() gives each thread a
// record of its own, so what one test stores there is still present in the next on the same
// thread. The tests of clearing and of shared objects therefore use a local CurrentUserState.
class TestCurrentUserState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rights_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("granted");
        QTest::newRow("empty program rights") << QString() << u"ABC"_s << false;
        QTest::newRow("empty user rights") << u"ABC"_s << QString() << false;
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("one shared") << u"AB"_s << u"XB"_s << true;
        QTest::newRow("case differs") << u"a"_s << u"A"_s << false;
        QTest::newRow("order plays no part") << u"ABC"_s << u"CBA"_s << true;
        QTest::newRow("none shared") << u"ABC"_s << u"XYZ"_s << false;
        QTest::newRow("spaces count") << u" "_s << u"A B"_s << true;
        QTest::newRow("beyond Latin-1") << u"\u4E2D"_s << u"x\u4E2D"_s << true;
    }
    // Each row is tried twice: with both texts given, and through HasAnyRight, which takes only
    // the program's side and finds the user's in currentUser().
    void rights()
    {
        QFETCH(QString, program);
        QFETCH(QString, user);
        QFETCH(bool, granted);
        QCOMPARE(sharesARight(program, user), granted);
        currentUser().UserRights = user;
        QCOMPARE(HasAnyRight(program), granted);
    }

    void rightsOverflowAbove32767Characters()
    {
        // The longest text still accepted, tried on both sides, so that the limit itself is shown
        // to be allowed.
        const QString longest(maxRightsLength, u'x');
        QVERIFY(sharesARight(longest, u"x"_s));
        QVERIFY(!sharesARight(u"y"_s, longest));
        // One character over the limit, on either side in turn. The first pair does share a right,
        // so the overflow has to come before the answer.
        for (const auto& [program, user] :
             {std::pair{longest + u'x', u"x"_s}, {u"x"_s, longest + u'x'}}) {
            const auto error = errorOf([&] { sharesARight(program, user); });
            // Checked first, because the next line reads through the optional.
            QVERIFY2(error, "an overlong rights text must overflow");
            QCOMPARE(error->kind(), Error::Kind::Overflow);
        }
        // An empty text on either side grants nothing before any length is looked at.
        QVERIFY(!sharesARight(QString(), longest + u'x'));
        QVERIFY(!sharesARight(longest + u'x', QString()));
    }

    void rightsAgreeWithTheNestedLoop()
    {
        // The fixed seed makes every run produce the same texts, so a failing round can be
        // repeated.
        QRandomGenerator random(20261223);
        for (int round = 0; round < 2000; ++round) {
            // Narrow alphabets make both answers common; a wide one exercises all 16 bits.
            const bool wide = round % 4 == 0;
            // The narrow range runs from 'A' (65) to 105, which is 41 characters; every fourth
            // round, 500 of the 2000, goes up to 0xFFFF instead.
            const char16_t highest = wide ? 0xFFFF : u'A' + 40;
            // Lengths run from 0 to 11, as the upper limit is left out, so empty texts come up
            // too.
            const QString program = randomText(random, random.bounded(0, 12), u'A', highest);
            const QString user = randomText(random, random.bounded(0, 12), u'A', highest);
            QCOMPARE(sharesARight(program, user), nestedLoop(program, user));
        }
        // Two disjoint texts of the longest length: answered at once, not in 10^9 steps.
        const QString lows(maxRightsLength, u'a'), highs(maxRightsLength, u'b');
        QVERIFY(!sharesARight(lows, highs));
    }

    void newObjectClearsExactlyFourFields()
    {
        // Every field holds something, so that clearing any other one shows.
        CurrentUserState state{
            .ServerName = u"SRV"_s,
            .Database = u"password"_s,
            .UserID = u"sa"_s,
            .ServerPassword = u"server secret"_s,
            .UlmaroPassword = u"typed"_s,
            .EmployeeCode = u"E1"_s,
            .Password = u"pw"_s,
            .UserRights = u"AB"_s,
            .PasswordDeptCode = u"D"_s,
            .Initial = u"IN"_s,
            .Position = u"RN"_s,
            .EmployeeName = u"Name"_s,
            .Station = u"W2"_s,
            .DriverConnection = u"Provider=SQLOLEDB"_s,
            .CompanyName = u"Hospital"_s,
            .CompanyAddress = u"Street 1"_s,
            .Connected = 1, // stored as given, not normalised
            .hwndParentForm = 42,
            .ValidatedUserID = u"E2"_s,
            .FingerScanBusy = automationTrue,
            .SharedConnection = std::make_shared<Connection>(),
            .SharedRecordset = std::make_shared<Recordset>(),
        };
        // Copied while all fields are still full, then cleared by hand in the four that should
        // change. The copy shares the connection and recordset pointers, so the comparison would
        // also show a replaced object.
        CurrentUserState expected = state;
        expected.Connected = automationFalse;
        expected.PasswordDeptCode.clear();
        expected.UserRights.clear();
        expected.Password.clear();

        initialiseForNewObject(state);

        QVERIFY(state == expected);
    }

    void eachThreadHasItsOwnRecord()
    {
        // Stored before the thread starts, so a record common to both threads would show this text
        // in the other.
        currentUser().EmployeeCode = u"main thread"_s;
        const auto mainConnection = sharedConnection();
        // Neither the main thread's text nor empty, so the check also fails if the thread never
        // stored its result.
        QString seen = u"unset"_s;
        bool ownConnection = false;
        std::thread other([&] {
            seen = currentUser().EmployeeCode;
            // The main thread's connection is still held by its pointer, so a new one cannot have
            // been created at the same address.
            ownConnection = sharedConnection() != mainConnection;
        });
        // The results are read only after the thread has ended.
        other.join();
        QCOMPARE(seen, QString());
        QVERIFY(ownConnection);
        QCOMPARE(currentUser().EmployeeCode, u"main thread"_s);
    }

    void sharedObjectsAreCreatedOnceAndReplaced()
    {
        CurrentUserState state;
        // The record starts without a connection, so this first request creates one, and it is not
        // open.
        const auto first = sharedConnection(state);
        QCOMPARE(first->State(), int(Connection::adStateClosed));
        QCOMPARE(sharedConnection(state), first);

        const auto given = std::make_shared<Connection>();
        replaceSharedConnection(given, state);
        QCOMPARE(sharedConnection(state), given);

        // Null does not leave the record without a connection for good: the next request creates a
        // new one.
        replaceSharedConnection(nullptr, state);
        const auto fresh = sharedConnection(state);
        // Both older connections are still held here, so a different pointer does mean a different
        // object.
        QVERIFY(fresh != given && fresh != first);
        QCOMPARE(fresh->State(), int(Connection::adStateClosed));

        // The recordset follows the same rule: created closed on the first request, then handed
        // out again.
        const auto recordset = sharedRecordset(state);
        QCOMPARE(recordset->State(), int(Recordset::adStateClosed));
        QCOMPARE(sharedRecordset(state), recordset);
    }
};

QTEST_GUILESS_MAIN(TestCurrentUserState)
#include "TestCurrentUserState.moc"
