// SPDX-License-Identifier: LGPL-2.1-or-later
// The component in every kind of host: none may end the host, and each gets the failure
// the guest rules give it (a result text, or a failing HRESULT with an error object).
#include "TestProcess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QMap<QString, QString> run(const QString& kind, const QStringList& unset, QString* errors,
                           int* exitCode, const QMap<QString, QString>& set = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset)
        environment.remove(name);
    for (auto it = set.begin(); it != set.end(); ++it)
        environment.insert(it.key(), it.value());
    const auto host =
        ulmaro::test::runProcess(QStringLiteral(ULMARO_TEST_HOST), {kind}, {}, environment);
    *exitCode = host.exitCode;
    *errors = host.err;
    QMap<QString, QString> values;
    for (const QString& line : host.out.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

} // namespace

class TestHostKinds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(
            QProcess::execute(QStringLiteral(ULMARO_REGSVR), {QStringLiteral(ULMARO_COMPONENT)}),
            0);
    }

    void noHostIsEnded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<QString>("dialogs"); // what ShowMain and ValidateUserID give
        QTest::addColumn<QString>("why");     // in their error object
        QTest::addColumn<bool>("windowsShown");
        const QStringList displays{u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s};
        QTest::newRow("a C host without Qt")
            << u"plain"_s << QStringList() << u"0x00000000"_s << QString() << true;
        QTest::newRow("a headless host")
            << u"plain"_s << displays << u"0x80040220"_s << u"No display is available"_s << false;
        QTest::newRow("a console host")
            << u"core"_s << QStringList() << u"0x80040220"_s << u"QCoreApplication"_s << false;
        QTest::newRow("a Qt host")
            << u"gui"_s << QStringList() << u"0x00000000"_s << QString() << true;
        // Its second application object gets dialogs of its own, made afresh.
        QTest::newRow("a Qt host that makes its application again")
            << u"gui-again"_s << QStringList() << u"0x00000000"_s << QString() << true;
        QTest::newRow("a worker thread of a Qt host")
            << u"thread"_s << QStringList() << u"0x8001010e"_s << u"user-interface thread"_s
            << false;
    }
    void noHostIsEnded()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, unset);
        QFETCH(QString, dialogs);
        QFETCH(QString, why);
        QFETCH(bool, windowsShown);
        QString errors;
        int exitCode = 0;
        const auto values = run(kind, unset, &errors, &exitCode);
        QVERIFY2(exitCode == 0 && values.value(u"done"_s) == u"1", qPrintable(errors));
        QCOMPARE(values.value(u"created"_s), u"0x00000000"_s);
        // No connection yet: the log-on check's error text, whether or not a box was shown.
        QCOMPARE(values.value(u"Can_LogIn.hr"_s), u"0x00000000"_s);
        QVERIFY2(values.value(u"Can_LogIn"_s).startsWith(u"Procedure [Can_Access] Error No. "_s),
                 qPrintable(values.value(u"Can_LogIn"_s)));
        for (const QString& member : {u"ShowMain"_s, u"ValidateUserID"_s}) {
            const QString result = values.value(member);
            QVERIFY2(result.startsWith(dialogs) && result.contains(why), qPrintable(result));
        }
        QCOMPARE(values.value(u"failedGets"_s), u"0"_s);
        QCOMPARE(values.value(u"Connected"_s), u"0"_s);
        // The log-on check's box, the logon dialog and the validate-user dialog, or none.
        QCOMPARE(values.value(u"windowsClosed"_s).toInt() >= 3, windowsShown);
        QCOMPARE(values.value(u"windowsClosed"_s).toInt() == 0, !windowsShown);
    }

    // The host's locale is as the host left it after every member, whatever the
    // component's QApplication made of a German environment.
    void theHostsLocaleStaysAsItWas_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("numbers");
        QTest::newRow("a C host that never sets its locale") << u"plain"_s << u"3.14 1.5"_s;
        // Its own QApplication took the German locale: the component keeps that one too.
        QTest::newRow("a Qt host") << u"gui"_s << u"3,14 1"_s;
    }
    void theHostsLocaleStaysAsItWas()
    {
        QFETCH(QString, kind);
        QFETCH(QString, numbers);
        // A German locale of the test's own, whatever the machine has installed.
        QTemporaryDir locales;
        QProcess localedef;
        localedef.start(u"localedef"_s, {u"-i"_s, u"de_DE"_s, u"-f"_s, u"UTF-8"_s,
                                         locales.filePath(u"de_DE.UTF-8"_s)});
        QVERIFY(localedef.waitForFinished(60000));
        QVERIFY2(localedef.exitCode() == 0, localedef.readAllStandardError().constData());
        QString errors;
        int exitCode = 0;
        const auto values = run(kind, {u"LC_ALL"_s}, &errors, &exitCode,
                                {{u"LANG"_s, u"de_DE.UTF-8"_s}, {u"LOCPATH"_s, locales.path()}});
        QVERIFY2(exitCode == 0 && values.value(u"done"_s) == u"1", qPrintable(errors));
        for (const QString& when :
             {u"before"_s, u"Can_LogIn"_s, u"ShowMain"_s, u"ValidateUserID"_s})
            QCOMPARE(values.value(u"numbers."_s + when), numbers);
        QVERIFY(values.value(u"windowsClosed"_s).toInt() >= 3); // the dialogs were shown
    }
};

QTEST_GUILESS_MAIN(TestHostKinds)
#include "TestHostKinds.moc"
