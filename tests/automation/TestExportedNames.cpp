// SPDX-License-Identifier: LGPL-2.1-or-later
// The libraries export only what their installed headers declare: a host or a plugin
// that defines a name of its own must never interpose on the component's insides.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Joins the text of the headers lying directly in the two folders. A header that cannot be read
// adds nothing, so its names count as undeclared and the check becomes stricter, not laxer.
QString publicHeaders()
{
    QString text;
    for (const QString& folder :
         {QStringLiteral(ULMARO_COM_HEADERS), QStringLiteral(ULMARO_HOST_HEADERS)}) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({u"*.h"_s}, QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
    }
    return text;
}

// Matches whole words: "ComPt" is not found in "ComPtr". Escaping keeps characters of the name
// from acting as pattern syntax.
bool declared(const QString& headers, const QString& name)
{
    return headers.contains(
        QRegularExpression(u"\\b"_s + QRegularExpression::escape(name) + u"\\b"_s));
}

// Why a demangled exported name is not part of the public face, or empty when it is.
QString problemWith(const QString& headers, QString symbol)
{
    // Type information and vtables are judged by the class they belong to, so the prefix is cut
    // off first.
    for (const QString& prefix : {u"typeinfo name for "_s, u"typeinfo for "_s, u"vtable for "_s})
        if (symbol.startsWith(prefix))
            symbol = symbol.mid(prefix.size());
    // A demangled C++ function shows its parameter list, so a name with neither "::" nor "(" is
    // taken for a C one and needs just a declaration.
    if (!symbol.contains(u"::"_s) && !symbol.contains(u'('))
        return declared(headers, symbol) ? QString() : u"a C name no header declares"_s;
    // This comes before the namespace test, which "ulmaro::com::(anonymous namespace)::select()"
    // would pass by its prefix.
    if (symbol.contains(u"(anonymous namespace)"_s))
        return u"an internal name"_s;
    if (!symbol.startsWith(u"ulmaro::com::"_s))
        return u"outside the public namespace (a template instance?)"_s;
    // Every type of ours it names, template arguments included, must be a public one.
    static const QRegularExpression ours(u"ulmaro::((?:\\w+::)*)(\\w+)"_s);
    for (auto it = ours.globalMatch(symbol); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) != u"com::"_s && !m.captured(1).startsWith(u"com::"_s))
            return u"names ulmaro::%1%2"_s.arg(m.captured(1), m.captured(2));
        // For "ulmaro::com::Bstr::text" the first capture is "com::Bstr::" and its second section
        // "Bstr", so a member is judged by its outermost class.
        const QString top =
            m.captured(1) == u"com::"_s ? m.captured(2) : m.captured(1).section(u"::"_s, 1, 1);
        if (!declared(headers, top))
            return u"names %1, which no header declares"_s.arg(top);
    }
    return QString();
}

} // namespace

// The first test runs the check over the real libraries; the second feeds it names it must refuse,
// so that a clean result from the first means something.
class TestExportedNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyThePublicFaceIsExported_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("component") << QStringLiteral(ULMARO_COMPONENT);
        QTest::newRow("runtime") << QStringLiteral(ULMARO_COM_LIBRARY);
    }
    void onlyThePublicFaceIsExported()
    {
        QFETCH(QString, library);
        QProcess nm;
        // -D lists the dynamic symbols, -C demangles them, and --defined-only leaves out those the
        // library merely imports.
        nm.start(u"nm"_s, {u"-DC"_s, u"--defined-only"_s, library});
        QVERIFY(nm.waitForFinished(30000));
        QCOMPARE(nm.exitCode(), 0);
        const QString headers = publicHeaders();
        QStringList problems;
        int exported = 0;
        // Taking everything from the third field on keeps the spaces inside a demangled name, as
        // in "f(int, int)". The empty piece after the last line break gives an empty name and is
        // skipped.
        for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n')) {
            // "<address> <type> <name>"; local and debugging symbols are not exported.
            const QString name = line.section(u' ', 2).trimmed();
            if (name.isEmpty())
                continue;
            ++exported;
            const QString problem = problemWith(headers, name);
            if (!problem.isEmpty())
                problems << name + u": "_s + problem;
        }
        // With no symbols read there would be no problems either, and the test would pass without
        // having checked anything.
        QVERIFY(exported > 0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The rows reach different refusals: the first two fail the namespace test, the third is
    // anonymous, the fourth has an internal type only as template argument, and the last is a C
    // name.
    void theCheckCatchesInternalNames_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::newRow("an internal function") << u"ulmaro::Can_Access(ulmaro::MessageBoxPort&)"_s;
        QTest::newRow("an internal instance") << u"std::vector<ulmaro::ControlSpec>::~vector()"_s;
        QTest::newRow("a hidden helper") << u"ulmaro::com::(anonymous namespace)::select()"_s;
        QTest::newRow("a public template of an internal type")
            << u"ulmaro::com::ComPtr<ulmaro::automation::ConnectionObject>::reset()"_s;
        QTest::newRow("an undeclared C name") << u"sqlite3_open"_s;
    }
    void theCheckCatchesInternalNames()
    {
        QFETCH(QString, symbol);
        QVERIFY(!problemWith(publicHeaders(), symbol).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExportedNames)
#include "TestExportedNames.moc"
