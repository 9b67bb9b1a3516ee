// SPDX-License-Identifier: LGPL-2.1-or-later
// BSTR allocation, VARIANT handling and conversion, and GUID text.
#include <ulmaro/Com.h>
#include <ulmaro/ComSupport.h>

#include <QString>
#include <QStringList>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The byte count sits in the four bytes before the text.
std::uint32_t* header(BSTR text)
{
    // The text must not be null, as the step back is made unchecked; SysFreeString and
    // SysStringByteLen test for it before they call.
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

// A number as automation reads it from text: optional spaces and sign, digits, an
// optional fraction and exponent. A number too large for a double overflows; anything
// else is no number.
HRESULT parseNumber(BSTR text, double* value)
{
    if (!text)
        return DISP_E_TYPEMISMATCH;
    bool ok = false;
    const QString trimmed = ulmaro::com::fromBstr(text).trimmed();
    *value = trimmed.toDouble(&ok); // the C locale's form, whatever the host's locale is
    if (!ok && std::isinf(*value))
        return DISP_E_OVERFLOW;
    return ok && std::isfinite(*value) ? S_OK : DISP_E_TYPEMISMATCH;
}

// Fractions round half to even, as automation conversions do.
HRESULT toInteger(double value, double low, double high, std::int32_t* out)
{
    const double rounded = std::nearbyint(value);
    // The range is checked after rounding: with the VT_I2 limits 32767.4 becomes 32767 and fits,
    // while 32767.5 becomes 32768 and overflows. Written as a negated range, the test also refuses
    // NaN, which would make the cast undefined.
    if (!(rounded >= low && rounded <= high))
        return DISP_E_OVERFLOW;
    *out = static_cast<std::int32_t>(rounded);
    return S_OK;
}

// The value of a number, a boolean or a text as a number; Empty is 0.
HRESULT numberOf(const VARIANT& v, double* out)
{
    switch (v.vt) {
    case VT_EMPTY:
        *out = 0;
        return S_OK;
    case VT_I2:
        *out = v.iVal;
        return S_OK;
    case VT_I4:
        *out = v.lVal;
        return S_OK;
    case VT_R8:
        *out = v.dblVal;
        return S_OK;
    // Automation's true is -1, and any nonzero boolVal counts as true.
    case VT_BOOL:
        *out = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_BSTR:
        return parseNumber(v.bstrVal, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Tries the words for true and false first, then falls back to the number rules: the text 2 is
// true, 0 is false and yes is a type mismatch. The plain words match in any case, the forms with #
// only in capitals.
HRESULT toBoolean(const VARIANT& v, VARIANT_BOOL* out)
{
    if (v.vt == VT_BSTR && v.bstrVal) {
        const QString text = ulmaro::com::fromBstr(v.bstrVal).trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"#TRUE#") {
            *out = VARIANT_TRUE;
            return S_OK;
        }
        if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"#FALSE#") {
            *out = VARIANT_FALSE;
            return S_OK;
        }
    }
    double number = 0;
    const HRESULT hr = numberOf(v, &number);
    if (FAILED(hr))
        return hr;
    *out = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// VT_BSTR has no case here because both callers of coerce deal with it before: VariantChangeType
// and valueOfObject keep a value that already has the wanted type instead of converting it.
HRESULT toText(const VARIANT& v, WORD flags, QString* out)
{
    switch (v.vt) {
    case VT_EMPTY:
        *out = QString();
        return S_OK;
    case VT_I2:
        *out = QString::number(v.iVal);
        return S_OK;
    case VT_I4:
        *out = QString::number(v.lVal);
        return S_OK;
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3. Large
    // values take an exponent, so 1e20 becomes 1E+20.
    case VT_R8:
        *out = QString::number(v.dblVal, 'G', 15);
        return S_OK;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL)
            *out = v.boolVal ? QStringLiteral("True") : QStringLiteral("False");
        else
            *out = v.boolVal ? QStringLiteral("-1") : QStringLiteral("0");
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// One interface of an object, for a conversion between VT_DISPATCH and VT_UNKNOWN: null
// stays null, an object without the interface answers as its QueryInterface does.
HRESULT toInterface(IUnknown* object, VARTYPE type, VARIANT* result)
{
    result->vt = type;
    result->punkVal = nullptr;
    if (!object)
        return S_OK;
    const HRESULT hr = object->QueryInterface(type == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                              reinterpret_cast<void**>(&result->punkVal));
    // Back to Empty, so that a caller clearing the result does not release a pointer it never
    // received.
    if (FAILED(hr))
        VariantInit(result);
    return hr;
}

HRESULT coerce(const VARIANT& v, WORD flags, VARTYPE type, VARIANT* result);

// An object as a value is its default member's value (DISPID_VALUE), looked at once: an
// object that gives an object as its value converts to nothing but an interface.
HRESULT valueOfObject(IDispatch* object, WORD flags, VARTYPE type, VARIANT* result)
{
    if (!object)
        return DISP_E_BADVARTYPE;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (FAILED(object->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                              nullptr, nullptr))) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    VARIANT plain;
    VariantInit(&plain);
    // The member may answer with a reference; the copy follows it, so that plain owns its value
    // and the answer can be cleared at once.
    HRESULT hr = VariantCopyInd(&plain, &value);
    VariantClear(&value);
    // A value already of the wanted type is copied, since coerce has no case for, say, text to
    // text. VARIANT_NOVALUEPROP stops a second lookup when the value is itself an object.
    if (SUCCEEDED(hr))
        hr = plain.vt == type ? VariantCopy(result, &plain)
                              : coerce(plain, flags | VARIANT_NOVALUEPROP, type, result);
    VariantClear(&plain);
    return hr;
}

// Converts a value that is not by reference into a fresh VARIANT, by the automation
// tables: Empty becomes 0, "" or false; Null and Error values convert to nothing but
// Empty (not Null) and Null (not Error); no value converts to VT_ERROR or VT_VARIANT.
HRESULT coerce(const VARIANT& v, WORD flags, VARTYPE type, VARIANT* result)
{
    // Comes first so that the caller can clear the result after any failure below.
    VariantInit(result);
    const bool scalar =
        type == VT_I2 || type == VT_I4 || type == VT_R8 || type == VT_BOOL || type == VT_BSTR;
    if (v.vt == VT_DISPATCH && scalar) {
        if (flags & VARIANT_NOVALUEPROP)
            return DISP_E_TYPEMISMATCH;
        return valueOfObject(v.pdispVal, flags, type, result);
    }
    HRESULT hr = S_OK;
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
        if (v.vt == VT_ERROR || (type == VT_EMPTY && v.vt == VT_NULL))
            return DISP_E_TYPEMISMATCH;
        result->vt = type;
        return S_OK;
    case VT_I2:
    case VT_I4: {
        double number = 0;
        std::int32_t value = 0;
        hr = numberOf(v, &number);
        if (SUCCEEDED(hr))
            hr = type == VT_I2 ? toInteger(number, -32768, 32767, &value)
                               : toInteger(number, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max(), &value);
        if (FAILED(hr))
            return hr;
        result->vt = type;
        if (type == VT_I2)
            result->iVal = static_cast<std::int16_t>(value);
        else
            result->lVal = value;
        return S_OK;
    }
    case VT_R8:
        // The type is set only on success; until then the result stays Empty, even if a number was
        // already written into it.
        hr = numberOf(v, &result->dblVal);
        if (SUCCEEDED(hr))
            result->vt = VT_R8;
        return hr;
    case VT_BOOL:
        hr = toBoolean(v, &result->boolVal);
        if (SUCCEEDED(hr))
            result->vt = VT_BOOL;
        return hr;
    case VT_BSTR: {
        QString text;
        hr = toText(v, flags, &text);
        if (FAILED(hr))
            return hr;
        result->bstrVal = ulmaro::com::toBstr(text);
        if (!result->bstrVal)
            return E_OUTOFMEMORY;
        result->vt = VT_BSTR;
        return S_OK;
    }
    case VT_DISPATCH:
        return v.vt == VT_UNKNOWN ? toInterface(v.punkVal, type, result) : DISP_E_TYPEMISMATCH;
    case VT_UNKNOWN:
        return v.vt == VT_DISPATCH ? toInterface(v.punkVal, type, result) : DISP_E_TYPEMISMATCH;
    default: // VT_ERROR, VT_VARIANT
        return DISP_E_TYPEMISMATCH;
    }
}

// The gate for VariantClear, VariantCopy, VariantCopyInd and VariantChangeType: a type let in here
// must also be handled by them, or what it owns would be copied and dropped without being counted
// or freed.
bool isKnownType(VARTYPE vt)
{
    const bool reference = vt & VT_BYREF;
    if (vt & ~(VT_TYPEMASK | VT_BYREF))
        return false;
    switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
    case VT_NULL:
        return !reference;
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
        return true;
    case VT_VARIANT:
        return reference; // a variant is only ever referred to
    default:
        return false;
    }
}

// What a conversion may aim at: the by-value types this runtime holds, and VT_VARIANT
// (a valid type no value converts to). A reference is a valid type but not a target.
HRESULT checkTarget(VARTYPE type)
{
    // So VT_BYREF with VT_I4 is a type mismatch, while VT_BYREF with VT_EMPTY is a bad type.
    if (type & VT_BYREF)
        return isKnownType(type) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    return type == VT_VARIANT || isKnownType(type) ? S_OK : DISP_E_BADVARTYPE;
}

} // namespace

ULMARO_COM_EXPORT BSTR SysAllocString(LPCOLESTR text)
{
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

// The block is a four-byte length, the text and a null unit. For the three units of abc it takes 4
// + 8 bytes and stores 6, as the terminator is not counted. A null text gives a zero-filled string
// of the given length, and a text may hold null units, since the length alone decides.
ULMARO_COM_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // At this limit, 2147483643 units, (length + 1) * 2 is 4294967288 and still fits the 32-bit
    // arithmetic used for the size.
    constexpr UINT maxLength = (std::numeric_limits<std::uint32_t>::max() - 8) / 2;
    if (length > maxLength)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + (length + 1) * 2));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::uint32_t*>(block) = length * 2;
    // The BSTR points past the length, so it has to be freed with SysFreeString; plain free would
    // get an address malloc never returned.
    auto* units = reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
    if (text)
        std::memcpy(units, text, length * 2);
    else
        std::memset(units, 0, length * 2);
    units[length] = 0;
    return units;
}

ULMARO_COM_EXPORT void SysFreeString(BSTR text)
{
    if (text)
        std::free(header(text));
}

ULMARO_COM_EXPORT UINT SysStringByteLen(BSTR text)
{
    return text ? *header(text) : 0;
}
ULMARO_COM_EXPORT UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / 2;
}

// Sets raw storage to Empty without looking at what it holds. A VARIANT that owns a text or a
// reference needs VariantClear instead, or that would leak.
ULMARO_COM_EXPORT void VariantInit(VARIANT* variant)
{
    std::memset(variant, 0, sizeof(VARIANT));
}

ULMARO_COM_EXPORT HRESULT VariantClear(VARIANT* variant)
{
    if (!variant)
        return E_INVALIDARG;
    if (!isKnownType(variant->vt))
        return DISP_E_BADVARTYPE;
    // A reference owns nothing: what it points to belongs to someone else and stays as it is.
    if (!(variant->vt & VT_BYREF)) {
        if (variant->vt == VT_BSTR)
            SysFreeString(variant->bstrVal);
        else if ((variant->vt == VT_DISPATCH || variant->vt == VT_UNKNOWN) && variant->punkVal)
            variant->punkVal->Release();
    }
    VariantInit(variant);
    return S_OK;
}

ULMARO_COM_EXPORT HRESULT VariantCopy(VARIANT* destination, const VARIANT* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    if (destination == source)
        return S_OK;
    if (!isKnownType(source->vt))
        return DISP_E_BADVARTYPE;
    // The duplicate is made before the destination is cleared, so lack of memory leaves the
    // destination unchanged. A reference stays a reference here: only the pointer is copied.
    VARIANT copy = *source;
    // Null text is skipped, as SysAllocStringLen would turn it into an allocated empty string.
    if (copy.vt == VT_BSTR && copy.bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal) {
        copy.punkVal->AddRef();
    }
    const HRESULT hr = VariantClear(destination);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *destination = copy;
    return S_OK;
}

ULMARO_COM_EXPORT HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    if (!(source->vt & VT_BYREF))
        return VariantCopy(destination, source);
    if (!isKnownType(source->vt) || !source->byref)
        return source->byref ? DISP_E_BADVARTYPE : E_INVALIDARG;
    const VARTYPE type = source->vt & VT_TYPEMASK;
    if (type == VT_VARIANT) {
        if (source->pvarVal->vt & VT_BYREF)
            return E_INVALIDARG; // a reference to a reference
        return VariantCopy(destination, source->pvarVal);
    }
    // A shallow view of the referenced value. It owns nothing, so it must not be cleared;
    // VariantCopy at the end makes the owned duplicate.
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    switch (type) {
    case VT_I2:
        value.iVal = *source->piVal;
        break;
    case VT_I4:
        value.lVal = *source->plVal;
        break;
    case VT_R8:
        value.dblVal = *source->pdblVal;
        break;
    case VT_BOOL:
        value.boolVal = *source->pboolVal;
        break;
    case VT_ERROR:
        value.scode = *source->pscode;
        break;
    case VT_BSTR:
        value.bstrVal = *source->pbstrVal;
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        value.punkVal = *source->ppunkVal;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    return VariantCopy(destination, &value); // copies the text, adds the reference
}

// Works on private copies: value is the source with any reference followed, converted is the
// result. The destination is replaced only once both steps have succeeded, so a failure leaves it
// as it was, and source and destination may be the same VARIANT.
ULMARO_COM_EXPORT HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, WORD flags,
                                            VARTYPE type)
{
    if (!destination || !source)
        return E_INVALIDARG;
    HRESULT hr = isKnownType(source->vt) ? checkTarget(type) : DISP_E_BADVARTYPE;
    if (FAILED(hr))
        return hr;
    // VariantCopyInd would answer a null reference with E_INVALIDARG; a conversion reports a type
    // mismatch.
    if ((source->vt & VT_BYREF) && !source->byref)
        return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    hr = VariantCopyInd(&value, source);
    if (FAILED(hr))
        return hr;
    VARIANT converted;
    if (value.vt == type) {
        converted = value; // already the wanted type: the copy is the result
    } else {
        hr = coerce(value, flags, type, &converted);
        VariantClear(&value);
        if (FAILED(hr)) {
            VariantClear(&converted);
            return hr;
        }
    }
    VariantClear(destination);
    *destination = converted;
    return S_OK;
}

// Returns the number of units written with the terminator, 39 for a complete text, or 0 when the
// buffer is null or too small; nothing is written then.
ULMARO_COM_EXPORT int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size)
{
    const QString text = ulmaro::com::guidText(guid);
    if (!buffer || size < text.size() + 1)
        return 0;
    std::memcpy(buffer, text.utf16(), text.size() * 2);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

ULMARO_COM_EXPORT HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (!text || !clsid)
        return E_INVALIDARG;
    const QString s = QString::fromUtf16(text);
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static const int groups[] = {8, 4, 4, 4, 12};
    // The length is made up of two braces, 32 digits and four hyphens; mid(1, 36) then drops the
    // braces.
    if (s.size() != 38 || s.front() != u'{' || s.back() != u'}')
        return CO_E_CLASSSTRING;
    const QStringList parts = s.mid(1, 36).split(u'-');
    if (parts.size() != 5)
        return CO_E_CLASSSTRING;
    QString hex;
    for (int i = 0; i < 5; ++i) {
        if (parts[i].size() != groups[i])
            return CO_E_CLASSSTRING;
        hex += parts[i];
    }
    for (QChar c : hex)
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x'))
            return CO_E_CLASSSTRING;
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(hex.mid(i * 2, 2).toUInt(nullptr, 16));
    // Data1 to Data3 are numbers and are put together from the high byte down; Data4 is a byte
    // array and keeps the order of the text.
    clsid->Data1 = (std::uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    clsid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    clsid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(clsid->Data4, bytes + 8, 8);
    return S_OK;
}

namespace ulmaro::com {

// Each field is padded with zeros to its full width, which gives 38 characters whatever the
// values: a Data2 of 0x1F is written 001F.
QString guidText(REFGUID g)
{
    QString text = QStringLiteral("{%1-%2-%3-")
                       .arg(g.Data1, 8, 16, QLatin1Char('0'))
                       .arg(g.Data2, 4, 16, QLatin1Char('0'))
                       .arg(g.Data3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        if (i == 2)
            text += u'-';
        text += QStringLiteral("%1").arg(g.Data4[i], 2, 16, QLatin1Char('0'));
    }
    return (text + u'}').toUpper();
}

} // namespace ulmaro::com
