// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of enrolment: the second person, the fresh touch that must name the employee
// alone (through the real helper and libfprint's virtual image device), and the rows
// written all or none with the enrolment login.
#include "HelperEnrolment.h"
#include "TestSupport.h"

#include "db/ConnectionString.h"
#include "fingerprint/fprint/Enrolment.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::fprint;
using namespace ulmaro::test;

// Checks three stages of enrolment separately: who may act as second person, whether a fresh touch
// points to one employee only, and how the prints reach the table. The first is a plain function
// call. The second enrols through a running helper, sends it a gallery and turns its answer into a
// verdict. The third works on a database connection opened once in initTestCase() and shared
// through m_station, and its test removes its own rows before and after.
class TestEnrolment : public QObject
{
    Q_OBJECT

    PgCluster m_cluster = PgCluster::fromEnvironment();
    QSqlDatabase m_station;

    // Gives -1 when the query fails, so a broken query cannot pass for an employee without rows.
    int rowsOf(const QString& employee)
    {
        QSqlQuery count(m_station);
        count.prepare(u"SELECT COUNT(*) FROM Password.dbo.tbFingerprint WHERE EmployeeID = ?"_s);
        count.addBindValue(employee);
        return count.exec() && count.next() ? count.value(0).toInt() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_station = QSqlDatabase::addDatabase(u"QODBC"_s, u"station"_s);
        // A copy, so that only this connection uses the enrolment login and m_cluster keeps its
        // own.
        PgCluster station = m_cluster;
        station.login = u"ulmaro_enrol"_s;
        m_station.setDatabaseName(toOdbcConnectionString(station.connectionString(), QString()));
        QVERIFY2(m_station.open(), qPrintable(m_station.lastError().text()));
    }

    void theSecondPersonIsNeitherTheAdministratorNorTheEmployee_data()
    {
        QTest::addColumn<QString>("witness");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a third person") << u"E1003"_s << true;
        QTest::newRow("the administrator") << u"E1001"_s << false;
        QTest::newRow("the employee") << u"E1002"_s << false;
        QTest::newRow("no one (Cancel)") << QString() << false;
        // The password database takes a number without regard to case or to spaces at
        // the end (SQL Server's collation), so the dialog accepts these for the same person.
        QTest::newRow("the administrator in lower case") << u"e1001"_s << false;
        QTest::newRow("the employee with a space at the end") << u"E1002 "_s << false;
    }
    void theSecondPersonIsNeitherTheAdministratorNorTheEmployee()
    {
        QFETCH(QString, witness);
        QFETCH(bool, accepted);
        // An empty text means no objection, so emptiness is compared with acceptance.
        QCOMPARE(witnessProblem(u"E1001"_s, u"E1002"_s, witness).isEmpty(), accepted);
    }

    void aPrintThatMatchesAnotherEmployeeIsRefused()
    {
        QTemporaryDir dir;
        // Set before the helper starts, since the child process takes its device path from the
        // environment.
        qputenv("FP_VIRTUAL_IMAGE", QFile::encodeName(dir.filePath(u"reader"_s)));
        VirtualFinger finger;
        HelperClient helper;
        QString why;
        QVERIFY2(helper.ensureReady(true, &why), qPrintable(why));
        const QByteArray hers = enrolThroughHelper(helper, finger, "arch");
        // The same finger as before but starting from a later touch, which gives a second print of
        // one finger and not a copy of the first.
        const QByteArray again = enrolThroughHelper(helper, finger, "arch", 3);
        const QByteArray other = enrolThroughHelper(helper, finger, "tented_arch");
        QVERIFY(!hers.isEmpty() && !again.isEmpty() && !other.isEmpty());
        // Only E1001 is stored, with the arch; both cases below enrol E1002 against it.
        const QList<StoredPrint> stored = {{u"E1001"_s, 7, hers}};

        struct Case
        {
            QByteArray newPrint;
            const char* touch;
            bool refused;
        };
        // In the first case the arch is now held by E1001 and by the new E1002 print, so the touch
        // does not name E1002 alone. In the second the tented arch belongs to E1002 only and must
        // pass.
        for (const Case& c : {Case{again, "arch", true}, Case{other, "tented_arch", false}}) {
            helper.send(wire::Writer(wire::galleryBegin));
            for (const StoredPrint& p : checkGallery(stored, u"E1002"_s, {{7, c.newPrint}}))
                helper.send(wire::Writer(wire::galleryEntry)
                                .bytes(p.employeeId.toStdString())
                                .number(std::uint32_t(p.finger))
                                .bytes(std::string_view(p.stored.constData(),
                                                        std::size_t(p.stored.size()))));
            QString identified, reason;
            QEventLoop loop;
            connect(&helper, &HelperClient::received, &loop, [&](const QByteArray& m) {
                wire::Reader reader(std::string_view(m.constData(), size_t(m.size())));
                if (reader.type() == wire::armed)
                    finger.place(touchOf(c.touch, 7));
                if (reader.type() == wire::matched)
                    identified = QString::fromUtf8(reader.bytes());
                if (reader.type() == wire::noMatch) {
                    // The number stands before the text in this message and has to be read to get
                    // to it.
                    reader.number();
                    reason = QString::fromUtf8(reader.bytes());
                }
                // Armed is only the request for a touch; whatever comes after it is the answer and
                // ends the wait.
                if (reader.type() != wire::armed)
                    loop.quit();
            });
            helper.start(wire::Writer(wire::identify).number(40));
            loop.exec();
            // The handler refers to variables of this round, so it must not be called in the next
            // one.
            disconnect(&helper, nullptr, &loop, nullptr);
            const QString problem =
                freshTouchProblem(u"E1002"_s, identified, reason.startsWith(u"more than one"_s));
            QVERIFY2(problem.isEmpty() != c.refused, qPrintable(problem + u" / "_s + reason));
        }
    }

    void thePrintsAreWrittenAllOrNone()
    {
        // Clears rows that an interrupted earlier run may have left, which would upset the count
        // of one below.
        removePrints(m_station, u"E1003"_s);
        QCOMPARE(storePrints(m_station, u"E1003"_s, u"virtual_image"_s, u"0"_s, {{2, "FP3 one"}},
                             u"E1001"_s, u"E1002"_s),
                 QString());
        QCOMPARE(rowsOf(u"E1003"_s), 1);
        // The second finger's row is refused (there is no finger 11): the first one, and
        // the replacement of the stored finger 2, are rolled back with it.
        const QString problem =
            storePrints(m_station, u"E1003"_s, u"virtual_image"_s, u"0"_s,
                        {{2, "FP3 new"}, {11, "FP3 two"}}, u"E1001"_s, u"E1002"_s);
        QVERIFY(!problem.isEmpty());
        QSqlQuery kept(m_station);
        QVERIFY(kept.exec(u"SELECT Template FROM Password.dbo.tbFingerprint WHERE "
                          "EmployeeID = 'E1003'"_s) &&
                kept.next());
        // The count alone would not show a replaced print, so the content is compared too: it must
        // be the first one, not "FP3 new".
        QCOMPARE(kept.value(0).toByteArray(), QByteArray("FP3 one"));
        QCOMPARE(rowsOf(u"E1003"_s), 1);
        // Proves the removal and leaves the table as the next run expects it.
        QCOMPARE(removePrints(m_station, u"E1003"_s), QString());
        QCOMPARE(rowsOf(u"E1003"_s), 0);
    }
};

QTEST_MAIN(TestEnrolment)
#include "TestEnrolment.moc"
