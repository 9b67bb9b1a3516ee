// SPDX-License-Identifier: LGPL-2.1-or-later
// VARIANT handling: initialising, clearing, copying and reading through a reference.
#include "VariantTypes.h"

#include <ulmaro/Com.h>

#include <cstring>

namespace ulmaro::com {

// Manages the strings and object references that a VARIANT owns. One type check guards clearing
// and copying, so an unsupported tag yields an error before its payload is touched. Copying builds
// an independent duplicate, clears the destination, then moves the duplicate in; reading through a
// reference first makes a by-value view of the target and hands it to that same copy. A
// destination must therefore be initialised beforehand, because its old contents are released.
bool isKnownType(VARTYPE vt)
{
    const bool reference = vt & VT_BYREF;
    // Tests the bits the mask below would drop: 0x2003 masks to 3 and would otherwise pass as
    // VT_I4.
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

} // namespace ulmaro::com

using ulmaro::com::isKnownType;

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
    // A by-reference variant only borrows its target, so nothing is freed for it.
    if (!(variant->vt & VT_BYREF)) {
        if (variant->vt == VT_BSTR)
            SysFreeString(variant->bstrVal);
        else if ((variant->vt == VT_DISPATCH || variant->vt == VT_UNKNOWN) && variant->punkVal)
            variant->punkVal->Release();
    }
    // Zeroing sets the tag to VT_EMPTY, so a second clear does not free the payload again.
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
    VARIANT copy = *source;
    // These comparisons use the whole tag, so a by-reference source matches neither and its
    // pointer is copied as it is.
    if (copy.vt == VT_BSTR && copy.bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal) {
        copy.punkVal->AddRef();
    }
    // Clearing comes after duplicating: a failed allocation leaves the destination untouched, and
    // releasing its old object cannot take the source's payload away first.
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
    // Borrows the referenced payload without owning it, so it must not be cleared here; that would
    // free the caller's string or drop its reference.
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
