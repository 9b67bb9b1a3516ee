// SPDX-License-Identifier: LGPL-2.1-or-later
// VariantChangeType: conversions between the VARIANT types as the automation tables give
// them.
#include "VariantTypes.h"

#include <ulmaro/Com.h>
#include <ulmaro/ComSupport.h>

#include <QString>

#include <cmath>
#include <limits>

using ulmaro::com::isKnownType;

namespace {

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
    case VT_BOOL:
        *out = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_BSTR:
        return parseNumber(v.bstrVal, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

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
    HRESULT hr = VariantCopyInd(&plain, &value);
    VariantClear(&value);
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

// What a conversion may aim at: the by-value types this runtime holds, and VT_VARIANT
// (a valid type no value converts to). A reference is a valid type but not a target.
HRESULT checkTarget(VARTYPE type)
{
    if (type & VT_BYREF)
        return isKnownType(type) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    return type == VT_VARIANT || isKnownType(type) ? S_OK : DISP_E_BADVARTYPE;
}

} // namespace

ULMARO_COM_EXPORT HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, WORD flags,
                                            VARTYPE type)
{
    if (!destination || !source)
        return E_INVALIDARG;
    HRESULT hr = isKnownType(source->vt) ? checkTarget(type) : DISP_E_BADVARTYPE;
    if (FAILED(hr))
        return hr;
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
