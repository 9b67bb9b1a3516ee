// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestSupport.h"
#include "db/ConnectionString.h"
#include "platform/Error.h"

#include <QTest>

using namespace Qt::StringLiterals;
using ulmaro::test::errorOf;
using namespace ulmaro;

// Checks how ADO connection strings are turned into ODBC ones, purely as text: no test here opens
// a connection. Most tests pass a string and a driver name to toOdbcConnectionString and compare
// the whole result, so the order and case of the keywords count as well as the values. Quoting and
// parsing are tested as each other's inverse. The encryption tests take the plain translation as
// their base and expect either a fixed text added after it or an error. The tests share no state
// and can run in any order.
class TestConnectionString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translation_data()
    {
        QTest::addColumn<QString>("ado");
        QTest::addColumn<QString>("odbc");
        // The two tails are the same fields before and after translation: Server, Database and
        // Password become SERVER, DATABASE and PWD, UID stays, and the order is kept.
        const QString tail = u";Server=SRV1;UID=app;Database=PASSWORD;Password=pw"_s;
        const QString odbcTail = u";SERVER=SRV1;UID=app;DATABASE=PASSWORD;PWD=pw"_s;
        // The SQL Server providers, and the SQL Server driver names further down, are replaced by
        // the driver given as the second argument, which is FreeTDS in all these rows.
        QTest::newRow("SQLOLEDB") << u"Provider=SQLOLEDB"_s + tail
                                  << u"DRIVER={FreeTDS}"_s + odbcTail;
        QTest::newRow("SQLNCLI") << u"Provider=SQLNCLI"_s + tail
                                 << u"DRIVER={FreeTDS}"_s + odbcTail;
        QTest::newRow("SQLNCLI11, any case")
            << u"provider=sqlncli11"_s + tail << u"DRIVER={FreeTDS}"_s + odbcTail;
        QTest::newRow("{SQL Server}")
            << u"Driver={SQL Server}"_s + tail << u"DRIVER={FreeTDS}"_s + odbcTail;
        QTest::newRow("{SQL Native Client}")
            << u"Driver={SQL Native Client}"_s + tail << u"DRIVER={FreeTDS}"_s + odbcTail;
        QTest::newRow("other driver passes") << u"Driver={PostgreSQL Unicode}"_s + tail
                                             << u"DRIVER={PostgreSQL Unicode}"_s + odbcTail;
        // A DSN names its driver elsewhere, so no DRIVER field is added.
        QTest::newRow("DSN passes")
            << u"DSN=payroll;UID=app;Password=pw"_s << u"DSN=payroll;UID=app;PWD=pw"_s;
        // An empty password still yields a PWD field, with nothing after the equals sign.
        QTest::newRow("empty password ends in =")
            << u"Provider=SQLOLEDB;Server=SRV1;UID=app;Database=PASSWORD;Password="_s
            << u"DRIVER={FreeTDS};SERVER=SRV1;UID=app;DATABASE=PASSWORD;PWD="_s;
        QTest::newRow("(LOCAL)") << u"Provider=SQLOLEDB;Server=(LOCAL)"_s
                                 << u"DRIVER={FreeTDS};SERVER=localhost"_s;
        // Only the dot before the backslash is replaced; the instance name is kept.
        QTest::newRow(".\\instance") << u"Provider=SQLOLEDB;Server=.\\SQLEXPRESS"_s
                                     << u"DRIVER={FreeTDS};SERVER=localhost\\SQLEXPRESS"_s;
        QTest::newRow("(local) kept for other drivers")
            << u"Driver={PostgreSQL Unicode};Server=(local)"_s
            << u"DRIVER={PostgreSQL Unicode};SERVER=(local)"_s;
        // For FreeTDS the port after the comma becomes a field of its own, whereas Microsoft's
        // driver in the next row gets the comma form unchanged.
        QTest::newRow("host,port")
            << u"Provider=SQLOLEDB;Server=db1,1433"_s << u"DRIVER={FreeTDS};SERVER=db1;PORT=1433"_s;
        QTest::newRow("host,port for Microsoft's driver")
            << u"Driver={ODBC Driver 18 for SQL Server};Server=db1,1433"_s
            << u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1,1433"_s;
        QTest::newRow("ADO synonyms")
            << u"Provider=SQLOLEDB;Data Source=SRV1;User ID=app;Initial Catalog=PASSWORD;Pwd=pw"_s
            << u"DRIVER={FreeTDS}"_s + odbcTail;
        // The ADO quotes are taken off, leaving a;b}c. As that holds a semicolon and a brace, it
        // is wrapped in braces for ODBC with the closing brace doubled, giving {a;b}}c}.
        QTest::newRow("quoted value with ; and }")
            << u"Provider=SQLOLEDB;Server=SRV1;Password=\"a;b}c\""_s
            << u"DRIVER={FreeTDS};SERVER=SRV1;PWD={a;b}}c}"_s;
        // In the input the doubled brace stands for a single one, so the value is x;}y; writing it
        // out doubles the brace again.
        QTest::newRow("braced value")
            << u"Provider=SQLOLEDB;Password={x;}}y}"_s << u"DRIVER={FreeTDS};PWD={x;}}y}"_s;
        // Blanks around the keyword and the equals sign are dropped, those inside the quotes
        // belong to the value. Braces then keep them in the ODBC text.
        QTest::newRow("spaces kept inside quotes")
            << u"Provider=SQLOLEDB; Password = \" pw \" "_s << u"DRIVER={FreeTDS};PWD={ pw }"_s;
        // The provider leaves no trace in the result, and the Driver field goes through the same
        // replacement as in a string without a provider.
        QTest::newRow("MSDASQL is ODBC")
            << u"Provider=MSDASQL;Driver={SQL Server};Server=S"_s << u"DRIVER={FreeTDS};SERVER=S"_s;
    }
    void translation()
    {
        QFETCH(QString, ado);
        QFETCH(QString, odbc);
        QCOMPARE(toOdbcConnectionString(ado, u"FreeTDS"_s), odbc);
    }

    void unknownProviderIsAClearFailure()
    {
        const auto error = errorOf([&] {
            toOdbcConnectionString(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"_s,
                                   u"FreeTDS"_s);
        });
        // Checked first because the lines below dereference the error. The message has to name the
        // provider that was asked for.
        QVERIFY2(error, "an unknown provider must fail");
        QCOMPARE(error->kind(), Error::Kind::Database);
        QVERIFY(error->description().startsWith(u"Provider cannot be found."_s));
        QVERIFY(error->description().contains(u"Microsoft.Jet.OLEDB.4.0"_s));
    }

    // Whatever a field holds, it reads back as that one field: no keyword can be added.
    void quotedValuesReadBackWhole_data()
    {
        QTest::addColumn<QString>("value");
        for (const QString& value :
             {u"plain"_s, QString(), u"a;Server=evil"_s, u"x}y{z"_s, u" lead"_s, u"trail "_s,
              u"say \"hi\"; it's"_s, u"{braced}"_s, u"=;=;"_s})
            QTest::newRow(qPrintable(value)) << value;
    }
    void quotedValuesReadBackWhole()
    {
        QFETCH(QString, value);
        // The value stands between other fields so that a leak on either side shows. Unquoted,
        // "a;Server=evil" would give the password "a" and a second Server field, and the list
        // would have five entries instead of four.
        const QString ado = u"Provider=SQLOLEDB;Server=SRV1;Password="_s +
                            quoteConnectionStringValue(value) + u";Database=PASSWORD"_s;
        const QList<ConnectionStringField> expected{{u"Provider"_s, u"SQLOLEDB"_s},
                                                    {u"Server"_s, u"SRV1"_s},
                                                    {u"Password"_s, value},
                                                    {u"Database"_s, u"PASSWORD"_s}};
        QCOMPARE(parseConnectionString(ado), expected);
        // A value without special characters is not quoted at all.
        if (value == u"plain")
            QCOMPARE(quoteConnectionStringValue(value), value);
    }

    void encryptionInEachDriversOwnWords_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<int>("encrypt");
        QTest::addColumn<QString>("added");
        // The enum travels through the test table as an int and is cast back in the test.
        const int yes = int(Encryption::Yes), strict = int(Encryption::Strict);
        QTest::newRow("FreeTDS, yes") << u"FreeTDS"_s << yes << u"Encryption=require"_s;
        QTest::newRow("FreeTDS, strict") << u"FreeTDS"_s << strict << u"Encryption=strict"_s;
        // With "yes" the session is encrypted but the server's certificate is taken unchecked. The
        // strict row leaves TrustServerCertificate out.
        QTest::newRow("Microsoft, yes") << u"ODBC Driver 18 for SQL Server"_s << yes
                                        << u"Encrypt=yes;TrustServerCertificate=yes"_s;
        QTest::newRow("Microsoft, strict")
            << u"ODBC Driver 18 for SQL Server"_s << strict << u"Encrypt=strict"_s;
        QTest::newRow("psqlODBC, yes") << u"PostgreSQL Unicode"_s << yes << u"SSLmode=require"_s;
        // verify-full also compares the host name with the certificate, which require does not.
        QTest::newRow("psqlODBC, strict")
            << u"PostgreSQL Unicode"_s << strict << u"SSLmode=verify-full"_s;
    }
    void encryptionInEachDriversOwnWords()
    {
        QFETCH(QString, driver);
        QFETCH(int, encrypt);
        QFETCH(QString, added);
        const QString ado = u"Provider=SQLOLEDB;Server=db1;UID=app;Database=PASSWORD;Password=pw"_s;
        const QString plain = toOdbcConnectionString(ado, driver);
        // Asking for no encryption must give exactly the same text as not asking at all.
        QCOMPARE(toOdbcConnectionString(ado, driver, Encryption::No), plain);
        // Stands in for the lookup of the installed driver's version. FreeTDS accepts strict only
        // from a version that knows it, and 1.4.2 is new enough for that row to pass.
        const auto knowsStrict = [](const QString&) { return u"1.4.2"_s; };
        QCOMPARE(toOdbcConnectionString(ado, driver, {Encryption(encrypt), {}, knowsStrict}),
                 plain + u';' + added);
    }

    void freeTdsStrictNeedsTheVersionThatKnowsIt_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("refused");
        // The limit lies between 1.3.17 and 1.4.0. A version that cannot be found out counts as
        // too old, and one with only two parts, such as 2.0, must still be understood.
        QTest::newRow("1.3.17, Debian 12's") << u"1.3.17"_s << true;
        QTest::newRow("unknown") << QString() << true;
        QTest::newRow("1.4.0") << u"1.4.0"_s << false;
        QTest::newRow("2.0") << u"2.0"_s << false;
    }
    void freeTdsStrictNeedsTheVersionThatKnowsIt()
    {
        QFETCH(QString, version);
        QFETCH(bool, refused);
        QString asked;
        const auto error = errorOf([&] {
            toOdbcConnectionString(u"Provider=SQLOLEDB;Server=db1"_s, u"FreeTDS"_s,
                                   {Encryption::Strict, {}, [&](const QString& driver) {
                                        asked = driver;
                                        return version;
                                    }});
        });
        QCOMPARE(asked, u"FreeTDS"_s);
        QCOMPARE(bool(error), refused);
        if (refused) {
            QCOMPARE(error->kind(), Error::Kind::Configuration);
            // The message must name the setting to change and the version found, or say "unknown"
            // when there is none.
            QVERIFY2(error->description().contains(u"[Database] Encrypt=strict"_s) &&
                         error->description().contains(version.isEmpty() ? u"unknown"_s : version),
                     qPrintable(error->description()));
        }
    }

    void caFileInEachDriversOwnWords_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("added"); // empty: refused
        QTest::newRow("psqlODBC") << u"PostgreSQL Unicode"_s
                                  << u"SSLmode=verify-full;sslrootcert=/etc/ulmaro/ca.pem"_s;
        QTest::newRow("FreeTDS: from freetds.conf") << u"FreeTDS"_s << QString();
        QTest::newRow("Microsoft: the system's store")
            << u"ODBC Driver 18 for SQL Server"_s << QString();
    }
    void caFileInEachDriversOwnWords()
    {
        QFETCH(QString, driver);
        QFETCH(QString, added);
        const QString ado = u"Provider=SQLOLEDB;Server=db1"_s;
        // The version given here satisfies strict, so a refusal can only come from the CA file;
        // the check of the message at the end confirms that.
        const EncryptionRequest request{Encryption::Strict, u"/etc/ulmaro/ca.pem"_s,
                                        [](const QString&) { return u"1.4.2"_s; }};
        if (!added.isEmpty()) {
            // The CA file's field follows the encryption field, both after the plain translation.
            QCOMPARE(toOdbcConnectionString(ado, driver, request),
                     toOdbcConnectionString(ado, driver) + u';' + added);
            return;
        }
        const auto error = errorOf([&] { toOdbcConnectionString(ado, driver, request); });
        QVERIFY2(error, "a CA file the driver never sees would check nothing");
        QVERIFY2(error->description().contains(u"[Database] CaFile"_s),
                 qPrintable(error->description()));
    }

    // A DSN string does not say which driver is behind it, so the right encryption keyword cannot
    // be chosen. Translation has to fail then, instead of leaving the request out.
    void aDriverThatCannotBeAskedIsRefused()
    {
        const auto error = errorOf([] {
            toOdbcConnectionString(u"DSN=somewhere;UID=app"_s, u"FreeTDS"_s, Encryption::Yes);
        });
        QVERIFY2(error, "a session in the clear was let through");
        QCOMPARE(error->kind(), Error::Kind::Configuration);
    }
};

QTEST_GUILESS_MAIN(TestConnectionString)
#include "TestConnectionString.moc"
