// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include <ulmaro/ClassRegistry.h>
#include <ulmaro/ComSupport.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;
using ulmaro::test::errorOf;
using namespace ulmaro::com;

Q_DECLARE_METATYPE(VARIANT)

namespace {
VARIANT make(VARTYPE vt, std::int32_t number = 0, const QString& text = {})
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2)
        v.iVal = static_cast<std::int16_t>(number);
    else if (vt == VT_I4)
        v.lVal = number;
    else if (vt == VT_BOOL)
        v.boolVal = static_cast<VARIANT_BOOL>(number);
    else if (vt == VT_BSTR)
        v.bstrVal = text.isNull() ? nullptr : toBstr(text);
    return v;
}
} // namespace

class TestComRuntime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bstrKeepsItsLengthAndEmbeddedNuls()
    {
        const OLECHAR units[] = {u'a', 0, u'b'};
        BSTR text = SysAllocStringLen(units, 3);
        QCOMPARE(SysStringLen(text), 3u);
        QCOMPARE(SysStringByteLen(text), 6u);
        QCOMPARE(text[3], u'\0');
        QCOMPARE(fromBstr(text), QString::fromUtf16(units, 3));
        SysFreeString(text);

        BSTR zeroed = SysAllocStringLen(nullptr, 2);
        QCOMPARE(zeroed[0], u'\0');
        QCOMPARE(SysStringLen(zeroed), 2u);
        SysFreeString(zeroed);
        BSTR empty = SysAllocString(u"");
        QVERIFY(empty);
        QCOMPARE(SysStringLen(empty), 0u);
        SysFreeString(empty);
        QCOMPARE(SysStringLen(nullptr), 0u);
        SysFreeString(nullptr);
        QCOMPARE(fromBstr(nullptr), QString());
    }

    void changeType_data()
    {
        QTest::addColumn<VARIANT>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("expectedResult");
        QTest::addColumn<QString>("expectedText"); // the converted value as text
        QTest::newRow("I4 to I2") << make(VT_I4, 300) << int(VT_I2) << int(S_OK) << u"300"_s;
        QTest::newRow("I4 over I2")
            << make(VT_I4, 40000) << int(VT_I2) << int(DISP_E_OVERFLOW) << QString();
        QTest::newRow("bool to text") << make(VT_BOOL, -1) << int(VT_BSTR) << int(S_OK) << u"-1"_s;
        QTest::newRow("text to I4")
            << make(VT_BSTR, 0, u" 42 "_s) << int(VT_I4) << int(S_OK) << u"42"_s;
        QTest::newRow("half rounds to even")
            << make(VT_BSTR, 0, u"2.5"_s) << int(VT_I4) << int(S_OK) << u"2"_s;
        QTest::newRow("words to I4")
            << make(VT_BSTR, 0, u"ten"_s) << int(VT_I4) << int(DISP_E_TYPEMISMATCH) << QString();
        QTest::newRow("True to bool")
            << make(VT_BSTR, 0, u"tRuE"_s) << int(VT_BOOL) << int(S_OK) << u"-1"_s;
        QTest::newRow("#FALSE# to bool")
            << make(VT_BSTR, 0, u"#FALSE#"_s) << int(VT_BOOL) << int(S_OK) << u"0"_s;
        QTest::newRow("number text to bool")
            << make(VT_BSTR, 0, u"3"_s) << int(VT_BOOL) << int(S_OK) << u"-1"_s;
        QTest::newRow("other text to bool")
            << make(VT_BSTR, 0, u"yes"_s) << int(VT_BOOL) << int(DISP_E_TYPEMISMATCH) << QString();
        QTest::newRow("null text to bool")
            << make(VT_BSTR) << int(VT_BOOL) << int(DISP_E_TYPEMISMATCH) << QString();
        QTest::newRow("empty to I2") << make(VT_EMPTY) << int(VT_I2) << int(S_OK) << u"0"_s;
        QTest::newRow("empty to text") << make(VT_EMPTY) << int(VT_BSTR) << int(S_OK) << QString();
        QTest::newRow("null to text")
            << make(VT_NULL) << int(VT_BSTR) << int(DISP_E_TYPEMISMATCH) << QString();
        QTest::newRow("I2 to bool") << make(VT_I2, 7) << int(VT_BOOL) << int(S_OK) << u"-1"_s;
    }
    void changeType()
    {
        QFETCH(VARIANT, source);
        QFETCH(int, target);
        QFETCH(int, expectedResult);
        QFETCH(QString, expectedText);
        VARIANT converted;
        VariantInit(&converted);
        QCOMPARE(VariantChangeType(&converted, &source, 0, VARTYPE(target)), expectedResult);
        if (expectedResult == S_OK) {
            QCOMPARE(converted.vt, VARTYPE(target));
            VARIANT asText;
            VariantInit(&asText);
            QCOMPARE(VariantChangeType(&asText, &converted, 0, VT_BSTR), S_OK);
            QCOMPARE(fromBstr(asText.bstrVal), expectedText);
            VariantClear(&asText);
        }
        VariantClear(&converted);
        VariantClear(&source);
    }

    void changeTypeReadsThroughReferencesAndWritesInPlace()
    {
        std::int16_t number = 12;
        VARIANT reference;
        VariantInit(&reference);
        reference.vt = VT_BYREF | VT_I2;
        reference.piVal = &number;
        VARIANT text;
        VariantInit(&text);
        QCOMPARE(VariantChangeType(&text, &reference, 0, VT_BSTR), S_OK);
        QCOMPARE(fromBstr(text.bstrVal), u"12"_s);
        QCOMPARE(VariantChangeType(&text, &text, 0, VT_I4), S_OK); // the same variant both ways
        QCOMPARE(text.vt, VT_I4);
        QCOMPARE(text.lVal, 12);
        VARIANT alpha = make(VT_BOOL, 0);
        QCOMPARE(VariantChangeType(&alpha, &alpha, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
        QCOMPARE(fromBstr(alpha.bstrVal), u"False"_s);
        VariantClear(&alpha);
    }

    void guidTextRoundTrip()
    {
        const GUID guid{0x00020424, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
        OLECHAR buffer[39];
        QCOMPARE(StringFromGUID2(guid, buffer, 39), 39);
        QCOMPARE(QString::fromUtf16(buffer), u"{00020424-0000-0000-C000-000000000046}"_s);
        QCOMPARE(StringFromGUID2(guid, buffer, 38), 0);
        GUID back{};
        QCOMPARE(CLSIDFromString(buffer, &back), S_OK);
        QVERIFY(back == guid);
        QCOMPARE(CLSIDFromString(u"{00020424-0000-0000-C000-00000000004G}", &back),
                 CO_E_CLASSSTRING);
        QCOMPARE(CLSIDFromString(u"00020424-0000-0000-C000-000000000046", &back), CO_E_CLASSSTRING);
    }

    void registryReadsWhatRegeditExports()
    {
        // UTF-16LE with a byte-order mark and CRLF, escapes, a continued binary value.
        const QString text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CLASSES_ROOT\\Some.Thing\\CLSID]\r\n"
                             "@=\"{00000000-0000-0000-0000-000000000001}\"\r\n"
                             "\"Path\"=\"C:\\\\dir\\\\\\\"q\\\"\"\r\n"
                             "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"_s;
        const QString expectedPath = u"C:\\dir\\\"q\""_s;
        QByteArray data("\xFF\xFE");
        data += QStringEncoder(QStringEncoder::Utf16LE)(text);
        QString error;
        std::optional<ClassRegistry> registry = ClassRegistry::parse(data, &error);
        QVERIFY2(registry, qPrintable(error));
        QCOMPARE(registry->value(u"some.thing\\clsid"_s),
                 u"{00000000-0000-0000-0000-000000000001}"_s);
        QCOMPARE(registry->value(u"Some.Thing\\CLSID"_s, u"Path"_s), expectedPath);

        // Written back: UTF-8, LF, every value kept, changes merged into their section.
        registry->setValue(u"Some.Thing\\CLSID"_s, u"Added"_s, u"yes"_s);
        const QByteArray written = registry->serialise();
        QVERIFY(!written.contains('\r'));
        QVERIFY(written.contains("\"Blob\"=hex:01,02,03,04\n"));
        QCOMPARE(written.count("[HKEY_CLASSES_ROOT\\Some.Thing\\CLSID]"), 1);
        std::optional<ClassRegistry> again = ClassRegistry::parse(written, &error);
        QVERIFY(again);
        QCOMPARE(again->value(u"Some.Thing\\CLSID"_s, u"Path"_s), expectedPath);
        QCOMPARE(again->value(u"Some.Thing\\CLSID"_s, u"Added"_s), u"yes"_s);
    }

    void backslashesAtTheEndOfABinaryValueDoNotSwallowTheNextKey_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("at the end of the file")
            << QByteArray("Windows Registry Editor Version 5.00\n\n[A]\n\"Blob\"=hex:01,\\");
        QTest::newRow("several, then a key")
            << QByteArray("Windows Registry Editor Version "
                          "5.00\n\n[A]\n@=x\\\\\\\n\n[HKEY_CLASSES_ROOT\\B]\n@=\"b\"\n");
        QTest::newRow("a space between")
            << QByteArray("Windows Registry Editor Version 5.00\n\n[A]\n@=P\\\\ \\\\\n");
    }
    void backslashesAtTheEndOfABinaryValueDoNotSwallowTheNextKey()
    {
        // Found by fuzzing: written back, such a value read differently the next time.
        QFETCH(QByteArray, file);
        QString error;
        const auto registry = ClassRegistry::parse(file, &error);
        QVERIFY2(registry, qPrintable(error));
        const QByteArray written = registry->serialise();
        const auto again = ClassRegistry::parse(written, &error);
        QVERIFY(again);
        QCOMPARE(again->serialise(), written);
        if (file.contains("ROOT\\B]"))
            QCOMPARE(again->value(u"B"_s), u"b"_s);
    }

    void creationFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("library"); // what InprocServer32 names; empty: no file at all
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("a library that is not there")
            << u"/nonexistent/libGone.so"_s << int(CO_E_DLLNOTFOUND)
            << u"/nonexistent/libGone.so"_s;
        QTest::newRow("a library that serves no class")
            << QStringLiteral(ULMARO_COM_LIBRARY) << int(CO_E_ERRORINDLL)
            << u"not a class server"_s;
        QTest::newRow("a registry that cannot be read")
            << QString() << int(REGDB_E_CLASSNOTREG) << u"cannot be read"_s;
    }
    void creationFailuresSayWhy()
    {
        QFETCH(QString, library);
        QFETCH(int, code);
        QFETCH(QString, said);
        const QString path = ClassRegistry::path();
        QFile::remove(path);
        if (library.isEmpty()) {
            QVERIFY(
                QDir().mkpath(path)); // a folder where the file should be: unreadable even for root
        } else {
            QString error;
            QVERIFY(ClassRegistry::update(
                [&](ClassRegistry& keys) {
                    keys.setValue(u"Broken.Thing\\CLSID"_s, {},
                                  u"{00000000-0000-0000-0000-0000000000AB}"_s);
                    keys.setValue(
                        u"CLSID\\{00000000-0000-0000-0000-0000000000AB}\\InprocServer32"_s, {},
                        library);
                },
                &error));
        }
        const auto failure = errorOf<ComError>([&] { createObject(u"Broken.Thing"_s); });
        QVERIFY2(failure, "created a class that cannot be made");
        QCOMPARE(failure->code(), code);
        QVERIFY2(failure->description().contains(said), qPrintable(failure->description()));
        QDir().rmdir(path);
        QFile::remove(path);
    }

    void aDamagedRegistryIsNeitherUsedNorOverwritten()
    {
        const QString path = ClassRegistry::path();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a registry\n[x]\n");
        file.close();
        QString error;
        QVERIFY(!ClassRegistry::load(&error));
        QVERIFY(error.contains(u"damaged"_s));
        QVERIFY(!ClassRegistry::update([](ClassRegistry& r) { r.setValue(u"A"_s, {}, u"b"_s); },
                                       &error));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not a registry\n[x]\n"));
        file.close();

        // A host that creates the class learns why through the thread's error object.
        IDispatch* object = nullptr;
        QCOMPARE(UlmaroCreateObject(u"Any.Class", &object), REGDB_E_CLASSNOTREG);
        IErrorInfo* info = nullptr;
        QCOMPARE(GetErrorInfo(0, &info), S_OK);
        BSTR description = nullptr;
        QCOMPARE(info->GetDescription(&description), S_OK);
        const QString said = fromBstr(description);
        SysFreeString(description);
        info->Release();
        QVERIFY2(said.contains(path) && said.contains(u"line 1"_s), qPrintable(said));
        QCOMPARE(GetErrorInfo(0, &info), S_FALSE); // taken: the thread holds it no more
        QCOMPARE(info, nullptr);
        QFile::remove(path);

        CLSID clsid;
        QCOMPARE(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
        const auto failure = errorOf<ComError>([&] { createObject(u"No.Such.Class"_s); });
        QVERIFY2(failure, "created an unregistered class");
        QVERIFY(failure->description().contains(u"No.Such.Class"_s));
    }
};

ULMARO_TEST_MAIN(TestComRuntime)
#include "TestComRuntime.moc"
