// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include <ulmaro/ClassRegistry.h>
#include <ulmaro/ComSupport.h>
#include <ulmaro/DispatchTable.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using ulmaro::test::errorOf;
using namespace ulmaro::com;

// Lets a VARIANT travel through a test table: addColumn and QFETCH accept only types known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(VARIANT)

namespace {

// Fills only the member that belongs to the type. Other types, among them the references, get just
// their tag, and the caller sets the pointer. A null text gives a null BSTR, which is not the same
// as an allocated empty one. The caller owns the result and clears it.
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
    else if (vt == VT_ERROR)
        v.scode = number;
    else if (vt == VT_BSTR)
        v.bstrVal = text.isNull() ? nullptr : toBstr(text);
    return v;
}

// Separate from make, whose number is a 32-bit integer and could not carry 2.5, 3e9 or a NaN.
VARIANT real(double value)
{
    VARIANT v = make(VT_R8);
    v.dblVal = value;
    return v;
}

// An object whose default member (DISPID_VALUE) is the number 7, the object itself, or
// missing.
class Valued final : public DispatchObject<Valued>
{
public:
    // Seven gives a conversion a number to go on with. Itself leads back to the same object, so
    // following the default member never reaches a plain value. None makes the read fail.
    enum class Value { Seven, Itself, None };
    explicit Valued(Value value = Value::Seven) : m_value(value) {}
    // Built on the first call and shared by all instances; what differs between them comes from
    // self, not from the table.
    static const DispatchTable<Valued>& table()
    {
        static const DispatchTable<Valued> members(
            u"Valued"_s, {{MemberSpec{DISPID_VALUE, u"Value"_s, DISPATCH_PROPERTYGET},
                           [](Valued& self, Arguments&, VARIANT& result) {
                               switch (self.m_value) {
                               case Value::Seven:
                                   result.vt = VT_I4;
                                   result.lVal = 7;
                                   return S_OK;
                               case Value::Itself:
                                   result.vt = VT_DISPATCH;
                                   result.pdispVal = &self;
                                   // The result carries a reference of its own, which whoever
                                   // clears it releases. Without this AddRef each read would take
                                   // one reference too many from the object.
                                   self.AddRef();
                                   return S_OK;
                               // Leaves the switch for the member-not-found answer below it.
                               case Value::None:
                                   break;
                               }
                               return DISP_E_MEMBERNOTFOUND;
                           }}});
        return members;
    }

private:
    // The destructor is private so that outside code cannot delete an object that others still
    // hold; the base class needs this friendship to reach it.
    friend class DispatchObject<Valued>;
    ~Valued() = default;
    Value m_value;
};

// The same object on each call, so described can recognise it by its address. The reference from
// create is never given back, so clearing a variant that holds the object does not destroy it.
Valued* probe()
{
    static Valued* object = Valued::create(); // lives as long as the test
    return object;
}

// Takes a reference for the variant, to match the one VariantClear releases. It also serves
// VT_UNKNOWN: the pointers share the variant's storage, and an IDispatch is an IUnknown.
VARIANT object(VARTYPE vt, IDispatch* target)
{
    VARIANT v = make(vt);
    v.pdispVal = target;
    if (target)
        target->AddRef();
    return v;
}

// A conversion's outcome as the tables below write it.
QString described(HRESULT hr, const VARIANT& v)
{
    // The code is judged before the variant is read, so a failed conversion is named by its error
    // alone. A code not listed comes out as eight hex digits, which shows it in the failed
    // comparison.
    switch (hr) {
    case S_OK:
        break;
    case DISP_E_TYPEMISMATCH:
        return u"mismatch"_s;
    case DISP_E_OVERFLOW:
        return u"overflow"_s;
    case DISP_E_BADVARTYPE:
        return u"bad type"_s;
    default:
        return u"0x%1"_s.arg(std::uint32_t(hr), 8, 16, QLatin1Char('0'));
    }
    // Compares addresses. The cast to IDispatch comes first because the address of a Valued need
    // not be that of its IDispatch base once both are plain void pointers.
    const auto which = [](const void* p) {
        return p == static_cast<IDispatch*>(probe()) ? u"the object"_s
               : p                                   ? u"another object"_s
                                                     : u"none"_s;
    };
    // The type goes in front of the value, so I2 7 and I4 7 are different outcomes although the
    // number is the same.
    switch (v.vt) {
    case VT_EMPTY:
        return u"Empty"_s;
    case VT_NULL:
        return u"Null"_s;
    case VT_I2:
        return u"I2 %1"_s.arg(v.iVal);
    case VT_I4:
        return u"I4 %1"_s.arg(v.lVal);
    case VT_R8:
        return u"R8 %1"_s.arg(v.dblVal);
    // Shows the stored number and not true or false, so that a -1 and a 1 can be told apart.
    case VT_BOOL:
        return u"Bool %1"_s.arg(v.boolVal);
    case VT_ERROR:
        return u"Error 0x%1"_s.arg(std::uint32_t(v.scode), 8, 16, QLatin1Char('0'));
    // The pointer is tested first because fromBstr gives an empty text for a null BSTR; only this
    // keeps "null text" apart from a pair of quotes with nothing between.
    case VT_BSTR:
        return v.bstrVal ? u'"' + fromBstr(v.bstrVal) + u'"' : u"null text"_s;
    case VT_DISPATCH:
        return u"Dispatch "_s + which(v.pdispVal);
    case VT_UNKNOWN:
        return u"Unknown "_s + which(v.punkVal);
    default:
        return u"type %1"_s.arg(v.vt);
    }
}

} // namespace

// Strings, variants and GUIDs are tested by direct calls; the registry tests go from parsing a
// text to creating objects through a file. Those later tests share the process environment and the
// file that ClassRegistry::path() names, so they restore the variables or remove the file when
// they are done.
class TestComRuntime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A BSTR carries its own length, so a NUL inside it does not end it. The three units count as
    // 6 bytes, and the terminator at index 3 lies outside both counts.
    void bstrKeepsItsLengthAndEmbeddedNuls()
    {
        const OLECHAR units[] = {u'a', 0, u'b'};
        BSTR text = SysAllocStringLen(units, 3);
        QCOMPARE(SysStringLen(text), 3u);
        QCOMPARE(SysStringByteLen(text), 6u);
        QCOMPARE(text[3], u'\0');
        QCOMPARE(fromBstr(text), QString::fromUtf16(units, 3));
        SysFreeString(text);

        // Without a source the units are still allocated and counted, filled with zeros for the
        // caller to write over.
        BSTR zeroed = SysAllocStringLen(nullptr, 2);
        QCOMPARE(zeroed[0], u'\0');
        QCOMPARE(SysStringLen(zeroed), 2u);
        SysFreeString(zeroed);
        // An empty text is a real allocation that has to be freed, while a null BSTR also counts
        // as length 0 and may be passed to SysFreeString.
        BSTR empty = SysAllocString(u"");
        QVERIFY(empty);
        QCOMPARE(SysStringLen(empty), 0u);
        SysFreeString(empty);
        QCOMPARE(SysStringLen(nullptr), 0u);
        SysFreeString(nullptr);
        QCOMPARE(fromBstr(nullptr), QString());
    }

    // Crosses 13 sources with 11 targets for 143 rows, then adds single rows for the edges.
    // Expected outcomes are written in the wording of described, so a change there has to be made
    // here too.
    void changeType_data()
    {
        QTest::addColumn<VARIANT>("source");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("expected");

        // Every source type against every target type, as the automation tables give them.
        const QString no = u"mismatch"_s;
        // Static, like the variant below, because the rows keep only pointers to them and
        // changeType runs after this function has returned.
        static std::int32_t seven = 7;
        static VARIANT textSeven = make(VT_BSTR, 0, u"7"_s);
        // The order binds three lists: the names below and the expected outcomes of each row are
        // matched to these targets by position alone. A new target needs an entry in all of them.
        const VARTYPE targets[] = {VT_EMPTY,    VT_NULL,  VT_I2,   VT_I4,      VT_R8,     VT_BSTR,
                                   VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN};
        const char* const targetNames[] = {"Empty",    "Null",  "I2",   "I4",      "R8",     "BSTR",
                                           "Dispatch", "Error", "Bool", "Variant", "Unknown"};
        struct Row
        {
            const char* name;
            // A function and not a value, because it is called once for each target. Every table
            // row so gets its own string or object reference, which changeType then clears; one
            // shared string would be freed again and again.
            std::function<VARIANT()> source;
            QStringList expected; // one for each target above
        };
        // clang-format off
        const Row rows[] = {
            {"Empty", [] { return make(VT_EMPTY); },
             {u"Empty"_s, u"Null"_s, u"I2 0"_s, u"I4 0"_s, u"R8 0"_s, u"\"\""_s, no, no, u"Bool 0"_s, no, no}},
            {"Null", [] { return make(VT_NULL); },
             {no, u"Null"_s, no, no, no, no, no, no, no, no, no}},
            {"I2 7", [] { return make(VT_I2, 7); },
             {u"Empty"_s, u"Null"_s, u"I2 7"_s, u"I4 7"_s, u"R8 7"_s, u"\"7\""_s, no, no, u"Bool -1"_s, no, no}},
            {"I4 7", [] { return make(VT_I4, 7); },
             {u"Empty"_s, u"Null"_s, u"I2 7"_s, u"I4 7"_s, u"R8 7"_s, u"\"7\""_s, no, no, u"Bool -1"_s, no, no}},
            {"R8 2.5", [] { return real(2.5); },
             {u"Empty"_s, u"Null"_s, u"I2 2"_s, u"I4 2"_s, u"R8 2.5"_s, u"\"2.5\""_s, no, no, u"Bool -1"_s, no, no}},
            {"BSTR 7", [] { return make(VT_BSTR, 0, u"7"_s); },
             {u"Empty"_s, u"Null"_s, u"I2 7"_s, u"I4 7"_s, u"R8 7"_s, u"\"7\""_s, no, no, u"Bool -1"_s, no, no}},
            {"Bool false", [] { return make(VT_BOOL, 0); },
             {u"Empty"_s, u"Null"_s, u"I2 0"_s, u"I4 0"_s, u"R8 0"_s, u"\"0\""_s, no, no, u"Bool 0"_s, no, no}},
            {"Error", [] { return make(VT_ERROR, DISP_E_PARAMNOTFOUND); },
             {no, no, no, no, no, no, no, u"Error 0x80020004"_s, no, no, no}},
            {"an object worth 7", [] { return object(VT_DISPATCH, probe()); },
             {u"Empty"_s, u"Null"_s, u"I2 7"_s, u"I4 7"_s, u"R8 7"_s, u"\"7\""_s, u"Dispatch the object"_s, no, u"Bool -1"_s, no, u"Unknown the object"_s}},
            {"no object", [] { return object(VT_DISPATCH, nullptr); },
             {u"Empty"_s, u"Null"_s, u"bad type"_s, u"bad type"_s, u"bad type"_s, u"bad type"_s, u"Dispatch none"_s, no, u"bad type"_s, no, u"Unknown none"_s}},
            {"an unknown", [] { return object(VT_UNKNOWN, probe()); },
             {u"Empty"_s, u"Null"_s, no, no, no, no, u"Dispatch the object"_s, no, no, no, u"Unknown the object"_s}},
            {"I4 7 by reference", [] { VARIANT v = make(VT_BYREF | VT_I4); v.plVal = &seven; return v; },
             {u"Empty"_s, u"Null"_s, u"I2 7"_s, u"I4 7"_s, u"R8 7"_s, u"\"7\""_s, no, no, u"Bool -1"_s, no, no}},
            {"a variant by reference", [] { VARIANT v = make(VT_BYREF | VT_VARIANT); v.pvarVal = &textSeven; return v; },
             {u"Empty"_s, u"Null"_s, u"I2 7"_s, u"I4 7"_s, u"R8 7"_s, u"\"7\""_s, no, no, u"Bool -1"_s, no, no}},
        };
        // clang-format on
        for (const Row& row : rows) {
            // Names a row after both sides, for instance "I2 7 to BSTR", and picks the outcome at
            // the target's position.
            for (std::size_t t = 0; t < std::size(targets); ++t)
                QTest::addRow("%s to %s", row.name, targetNames[t])
                    << row.source() << 0 << int(targets[t]) << row.expected[qsizetype(t)];
        }

        // Values at the edges: overflow, rounding, texts, flags.
        const auto add = [](const char* name, VARIANT source, VARTYPE target,
                            const QString& expected, int flags = 0) {
            QTest::newRow(name) << source << flags << int(target) << expected;
        };
        // An I2 ends at 32767, so 40000 does not fit. The next two rows mark the lower end: -32769
        // fails and -32768 is still taken.
        add("I4 over I2", make(VT_I4, 40000), VT_I2, u"overflow"_s);
        add("I4 under I2", make(VT_I4, -32769), VT_I2, u"overflow"_s);
        add("I4 at the I2 edge", make(VT_I4, -32768), VT_I2, u"I2 -32768"_s);
        add("R8 over I4", real(3e9), VT_I4, u"overflow"_s);
        // A NaN has no integer value, and it is reported as an overflow, not as a mismatch.
        add("R8 not a number", real(std::nan("")), VT_I4, u"overflow"_s);
        // A text that reads as a number but does not fit overflows; one that is no number at all,
        // such as "ten" below, is a mismatch.
        add("text over I2", make(VT_BSTR, 0, u"40000"_s), VT_I2, u"overflow"_s);
        // The largest double is about 1.8e308, so 1e400 is a well-formed number that no R8 can
        // hold.
        add("text over R8", make(VT_BSTR, 0, u"1e400"_s), VT_R8, u"overflow"_s);
        // A half goes to the even neighbour: 2.5 gives 2, and 3.5 in the next row gives 4.
        // Rounding halves upwards would give 3 for the first.
        add("half rounds to even", make(VT_BSTR, 0, u"2.5"_s), VT_I4, u"I4 2"_s);
        add("and up to even", real(3.5), VT_I2, u"I2 4"_s);
        add("text with spaces", make(VT_BSTR, 0, u" 42 "_s), VT_I4, u"I4 42"_s);
        add("words to I4", make(VT_BSTR, 0, u"ten"_s), VT_I4, no);
        // A null BSTR is not read as 0 or as an empty text. Converted to its own type it stays
        // null, as the next row shows.
        add("null text to I4", make(VT_BSTR), VT_I4, no);
        add("null text to text", make(VT_BSTR), VT_BSTR, u"null text"_s);
        add("I4 70000 to bool", make(VT_I4, 70000), VT_BOOL, u"Bool -1"_s);
        // From Bool to Bool the stored 1 is copied as it is. Only the conversion to a number, in
        // the next row, turns any true value into -1.
        add("bool 1 kept as bool", make(VT_BOOL, 1), VT_BOOL, u"Bool 1"_s);
        add("bool 1 to I2", make(VT_BOOL, 1), VT_I2, u"I2 -1"_s);
        // The words are matched without regard to case, and the form between # signs counts as
        // well; other words, such as "yes", are a mismatch.
        add("True to bool", make(VT_BSTR, 0, u"tRuE"_s), VT_BOOL, u"Bool -1"_s);
        add("#FALSE# to bool", make(VT_BSTR, 0, u"#FALSE#"_s), VT_BOOL, u"Bool 0"_s);
        add("other text to bool", make(VT_BSTR, 0, u"yes"_s), VT_BOOL, no);
        add("null text to bool", make(VT_BSTR), VT_BOOL, no);
        add("large R8 to text", real(1e20), VT_BSTR, u"\"1E+20\""_s);
        // The flag asks for the word. Without it a Bool becomes the text of its number, as the "0"
        // in the Bool false row above shows.
        add("bool to words", make(VT_BOOL, -1), VT_BSTR, u"\"True\""_s, VARIANT_ALPHABOOL);
        // The flag forbids reading the default member, so the object that gives 7 in the table
        // above has no number to offer here.
        add("an object without its value", object(VT_DISPATCH, probe()), VT_I4, no,
            VARIANT_NOVALUEPROP);
        // Both keep the reference from create for good, so the objects outlive the rows that use
        // them.
        static Valued* circular = Valued::create(Valued::Value::Itself);
        static Valued* valueless = Valued::create(Valued::Value::None);
        // A default member that yields the object again has to end in a mismatch and not in an
        // endless chase.
        add("an object worth itself", object(VT_DISPATCH, circular), VT_BSTR, no);
        add("an object with no value", object(VT_DISPATCH, valueless), VT_BSTR, no);
        add("a null reference", make(VT_BYREF | VT_I4), VT_I4, no);

        // Types that are not valid, or not held by this runtime, on either side.
        add("reserved type 15 as source", make(15), VT_I4, u"bad type"_s);
        add("VT_VOID as source", make(24), VT_I4, u"bad type"_s);
        add("Empty by reference as source", make(VT_BYREF | VT_EMPTY), VT_I4, u"bad type"_s);
        add("a variant by value as source", make(VT_VARIANT), VT_I4, u"bad type"_s);
        add("reserved type 15 as target", make(VT_I4, 1), 15, u"bad type"_s);
        add("VT_VOID as target", make(VT_I4, 1), 24, u"bad type"_s);
        add("VT_CLSID as target", make(VT_I4, 1), 72, u"bad type"_s);
        add("an array as target", make(VT_I4, 1), 0x2000 | VT_I4, u"bad type"_s);
        add("VT_R4, not held here, as target", make(VT_I4, 1), 4, u"bad type"_s);
        // A reference is a known kind of type that nothing can be converted to, so the answer is a
        // mismatch and not a bad type.
        add("a reference as target", make(VT_I4, 1), VT_BYREF | VT_I4, no);
    }
    // Runs one conversion and compares it in the words of described. The destination starts out
    // Empty, which is what the check after a failure relies on.
    void changeType()
    {
        QFETCH(VARIANT, source);
        QFETCH(int, flags);
        QFETCH(int, target);
        QFETCH(QString, expected);
        VARIANT converted;
        VariantInit(&converted);
        const HRESULT hr = VariantChangeType(&converted, &source, WORD(flags), VARTYPE(target));
        QCOMPARE(described(hr, converted), expected);
        if (SUCCEEDED(hr))
            QCOMPARE(converted.vt, VARTYPE(target));
        else
            QCOMPARE(converted.vt, VT_EMPTY); // a failure leaves the destination as it was
        VariantClear(&converted);
        // A reference points at the statics of changeType_data, which many rows share, so it is
        // left alone. Any other source was made for this row and is released here.
        if (!(source.vt & VT_BYREF))
            VariantClear(&source);
    }

    // The reference holds only the address of number, so the conversion has to fetch the 12 from
    // there.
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
        // With one variant as source and destination, the text has to be read before it is
        // released and overwritten by the number.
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
        // The text form has 38 characters with its braces, and the terminator makes 39;
        // StringFromGUID2 counts the terminator in its answer.
        OLECHAR buffer[39];
        QCOMPARE(StringFromGUID2(guid, buffer, 39), 39);
        QCOMPARE(QString::fromUtf16(buffer), u"{00020424-0000-0000-C000-000000000046}"_s);
        // One place too few gives 0. The buffer has to keep the text of the first call, because
        // the next line parses it.
        QCOMPARE(StringFromGUID2(guid, buffer, 38), 0);
        GUID back{};
        QCOMPARE(CLSIDFromString(buffer, &back), S_OK);
        QVERIFY(back == guid);
        // G is no hex digit, so a single wrong character is enough to refuse the text. The last
        // check refuses it for the missing braces.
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
        // In the file a backslash and a quote are each written with a backslash in front; this is
        // the value once those are taken away.
        const QString expectedPath = u"C:\\dir\\\"q\""_s;
        QByteArray data("\xFF\xFE");
        data += QStringEncoder(QStringEncoder::Utf16LE)(text);
        QString error;
        std::optional<ClassRegistry> registry = ClassRegistry::parse(data, &error);
        QVERIFY2(registry, qPrintable(error));
        // Asked for in lower case and without HKEY_CLASSES_ROOT: key names ignore case and start
        // below that root. With no value name given, the key's default value, the @ line, is read.
        QCOMPARE(registry->value(u"some.thing\\clsid"_s),
                 u"{00000000-0000-0000-0000-000000000001}"_s);
        QCOMPARE(registry->value(u"Some.Thing\\CLSID"_s, u"Path"_s), expectedPath);

        // Written back: UTF-8, LF, every value kept, changes merged into their section.
        registry->setValue(u"Some.Thing\\CLSID"_s, u"Added"_s, u"yes"_s);
        const QByteArray written = registry->serialise();
        QVERIFY(!written.contains('\r'));
        // The value that ran over two lines comes back on one, with its four bytes in order.
        QVERIFY(written.contains("\"Blob\"=hex:01,02,03,04\n"));
        // The key may stand only once: the added value has to join the existing section, not open
        // a second one of the same name.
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
        // The value ends in three backslashes, followed by an empty line and another key. If the
        // last one were taken as a continuation when read again, key B could vanish into the
        // value.
        QTest::newRow("several, then a key")
            << QByteArray("Windows Registry Editor Version "
                          "5.00\n\n[A]\n@=x\\\\\\\n\n[HKEY_CLASSES_ROOT\\B]\n@=\"b\"\n");
        QTest::newRow("a space between")
            << QByteArray("Windows Registry Editor Version 5.00\n\n[A]\n@=P\\\\ \\\\\n");
        QTest::newRow("a space, then a quote")
            << QByteArray("Windows Registry Editor Version 5.00\n\n[A]\n@= \"x\\\n");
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
        // The first writing may tidy the text, so it is not compared with the input. From then on
        // nothing may change: reading and writing once more has to give the same bytes.
        QCOMPARE(again->serialise(), written);
        // Only one row has a second key, and there it must still be found with its value.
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
        // This library exists and can be loaded, so the failure comes a step later than in the row
        // above, with another code.
        QTest::newRow("a library that serves no class")
            << QStringLiteral(ULMARO_COM_LIBRARY) << int(CO_E_ERRORINDLL)
            << u"not a class server"_s;
        QTest::newRow("a registry that cannot be read")
            << QString() << int(REGDB_E_CLASSNOTREG) << u"cannot be read"_s;
    }
    // Puts a registry in place, or a folder where none can be read, and then checks that the error
    // carries both the code and a reason a user can act on.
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
            // Creation follows two links: the class name leads to a CLSID, and the InprocServer32
            // key of that CLSID names the library to load.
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
        // The path is a folder in one row and a file in the others. Each of the two calls removes
        // only its own kind, so together they clear the path for the next test.
        QDir().rmdir(path);
        QFile::remove(path);
    }

    // Each refused row departs from the accepted one in who may write or who owns, for the file or
    // its folder, and expects the words that name that reason.
    void aRegistryOthersCouldWriteIsNotUsed_data()
    {
        QTest::addColumn<bool>("machine"); // the machine's registry, else the user's
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("fileOfAnother"); // owned by nobody, not by this user or root
        QTest::addColumn<bool>("folderOfAnother");
        QTest::addColumn<QString>("said"); // empty: used
        QTest::newRow("the user's own") << false << 0644 << 0755 << false << false << QString();
        QTest::newRow("writable by all")
            << false << 0666 << 0755 << false << false << u"written by others"_s;
        QTest::newRow("writable by the group")
            << false << 0664 << 0700 << false << false << u"written by others"_s;
        // The file's own mode is harmless here, but whoever may write to a folder can put another
        // file in place of the one in it.
        QTest::newRow("in a folder writable by all")
            << false << 0644 << 0777 << false << false << u"in a folder that can be written"_s;
        // An owner can change a file's mode at any time, so a mode that shuts others out proves
        // nothing when the file is theirs.
        QTest::newRow("another user's")
            << false << 0644 << 0755 << true << false << u"belongs to another user"_s;
        QTest::newRow("in another user's folder")
            << false << 0644 << 0755 << false << true << u"in a folder that belongs"_s;
        QTest::newRow("the machine's, writable by all")
            << true << 0666 << 0755 << false << false << u"written by others"_s;
    }
    void aRegistryOthersCouldWriteIsNotUsed()
    {
        QFETCH(bool, machine);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, fileOfAnother);
        QFETCH(bool, folderOfAnother);
        QFETCH(QString, said);
        // Only root can give files away, so for other users these rows are skipped and do not
        // count as failures.
        if ((fileOfAnother || folderOfAnother) && geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir folder(QDir::homePath() + u"/registry-XXXXXX"_s);
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(u"classes.reg"_s);
        const char* variable = machine ? "ULMARO_MACHINE_CLASS_REGISTRY" : "ULMARO_CLASS_REGISTRY";
        const QByteArray before = qgetenv(variable);
        qputenv(variable, QFile::encodeName(file));
        // A class whose library, were it loaded, would run: the runtime itself.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Written by hand and not through ClassRegistry::update, so that the mode and the owner
        // set below are the only things that can be wrong with it.
        out.write("Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_CLASSES_ROOT\\Planted.Thing\\CLSID]\n"
                  "@=\"{00000000-0000-0000-0000-0000000000AC}\"\n\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-0000000000AC}\\"
                  "InprocServer32]\n@=\"" ULMARO_COM_LIBRARY "\"\n");
        out.close();
        const QByteArray fileName = QFile::encodeName(file);
        const QByteArray folderName = QFile::encodeName(folder.path());
        // chmod sets exactly these bits, whereas the mode a file is created with is cut down by
        // the umask.
        QCOMPARE(chmod(fileName.constData(), mode_t(fileMode)), 0);
        QCOMPARE(chmod(folderName.constData(), mode_t(folderMode)), 0);
        if (fileOfAnother)
            QCOMPARE(chown(fileName.constData(), 65534, 65534), 0);
        if (folderOfAnother)
            QCOMPARE(chown(folderName.constData(), 65534, 65534), 0);

        IDispatch* object = nullptr;
        const HRESULT hr = UlmaroCreateObject(u"Planted.Thing", &object);
        // Fetched at once, before another call on this thread can replace the error.
        const auto why = takeErrorInfo();
        // Restored before the checks, because a failed QCOMPARE leaves the function at once and
        // would hand the changed variable to the tests that follow.
        qputenv(variable, before);
        if (said.isEmpty()) {
            QCOMPARE(hr, CO_E_ERRORINDLL); // found, loaded, and not a class server
        } else {
            QCOMPARE(hr, REGDB_E_CLASSNOTREG); // nothing loaded
            QVERIFY(why);
            QVERIFY2(why->description.contains(file) && why->description.contains(said),
                     qPrintable(why->description));
        }
    }

    // Ties the writing side to the refusals above: what update creates must pass the checks that
    // load makes.
    void aRegistryWrittenHereCanBeReadWhateverTheUmask()
    {
        QTemporaryDir folder(QDir::homePath() + u"/registry-XXXXXX"_s);
        const QByteArray before = qgetenv("ULMARO_CLASS_REGISTRY");
        // The folder new does not exist yet, so update has to create it as well as the file.
        qputenv("ULMARO_CLASS_REGISTRY", QFile::encodeName(folder.filePath(u"new/classes.reg"_s)));
        // With 002 a file created the usual way gets mode 0664, which is refused above as writable
        // by the group.
        const mode_t umaskBefore = umask(002); // a group-writable default, as some users have
        QString error;
        const bool written =
            ClassRegistry::update([](ClassRegistry& r) { r.setValue(u"A"_s, {}, u"b"_s); }, &error);
        // The umask belongs to the whole process, so it is put back before anything else is
        // created or checked.
        umask(umaskBefore);
        const auto again = ClassRegistry::load(&error);
        qputenv("ULMARO_CLASS_REGISTRY", before);
        QVERIFY2(written, qPrintable(error));
        QVERIFY2(again, qPrintable(error));
        QCOMPARE(again->value(u"A"_s), u"b"_s);
    }

    // All answers are collected first and both variables restored, and only then compared, so that
    // a failed check does not leave the environment changed.
    void relativePathsAreNotReadAgainstTheCurrentFolder()
    {
        // XDG_DATA_HOME is ignored when relative, as the XDG rules say; a relative name of
        // our own is refused.
        const QByteArray registry = qgetenv("ULMARO_CLASS_REGISTRY");
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qunsetenv("ULMARO_CLASS_REGISTRY");
        qputenv("XDG_DATA_HOME", "share");
        const QString resolved = ClassRegistry::path();
        qputenv("ULMARO_CLASS_REGISTRY", "classes.reg");
        QString error;
        const bool loaded = ClassRegistry::load(&error).has_value();
        qputenv("ULMARO_CLASS_REGISTRY", registry);
        qputenv("XDG_DATA_HOME", dataHome);
        // With the relative share ignored, the path falls back to the default data folder below
        // the home folder.
        QCOMPARE(resolved, QDir::homePath() + u"/.local/share/ulmaro/classes.reg"_s);
        QVERIFY(!loaded);
        QVERIFY2(error.contains(u"classes.reg"_s) && error.contains(u"absolute"_s),
                 qPrintable(error));
    }

    // Follows one damaged file through load, update and object creation: the first two fail, the
    // bytes stay as they were, and the last one has to say why.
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
        // An update that took the damaged file for an empty registry would write a fresh one over
        // it and lose what could still be repaired by hand.
        QVERIFY(!ClassRegistry::update([](ClassRegistry& r) { r.setValue(u"A"_s, {}, u"b"_s); },
                                       &error));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not a registry\n[x]\n"));
        file.close();

        // A host that creates the class learns why through the thread's error object.
        IDispatch* object = nullptr;
        QCOMPARE(UlmaroCreateObject(u"Any.Class", &object), REGDB_E_CLASSNOTREG);
        IErrorInfo* info = nullptr;
        // GetErrorInfo hands over the thread's error object with its reference, so info is
        // released below, as the description is freed.
        QCOMPARE(GetErrorInfo(0, &info), S_OK);
        BSTR description = nullptr;
        QCOMPARE(info->GetDescription(&description), S_OK);
        const QString said = fromBstr(description);
        SysFreeString(description);
        info->Release();
        QVERIFY2(said.contains(path) && said.contains(u"line 1"_s), qPrintable(said));
        QCOMPARE(GetErrorInfo(0, &info), S_FALSE); // taken: the thread holds it no more
        // The pointer still held the released object, so the second call has to set it to null as
        // well as answer S_FALSE.
        QCOMPARE(info, nullptr);
        QFile::remove(path);

        CLSID clsid;
        // With the damaged file removed, the class is simply not registered, and the message has
        // to name the class asked for.
        QCOMPARE(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
        const auto failure = errorOf<ComError>([&] { createObject(u"No.Such.Class"_s); });
        QVERIFY2(failure, "created an unregistered class");
        QVERIFY(failure->description().contains(u"No.Such.Class"_s));
    }
};

ULMARO_TEST_MAIN(TestComRuntime)
#include "TestComRuntime.moc"
