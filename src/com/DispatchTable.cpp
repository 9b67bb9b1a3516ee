// SPDX-License-Identifier: LGPL-2.1-or-later
#include <ulmaro/ComSupport.h>
#include <ulmaro/DispatchTable.h>

using namespace Qt::StringLiterals;

namespace ulmaro::com {

namespace {

bool sameName(const QString& a, QStringView b)
{
    return a.size() == b.size() && QStringView(a).compare(b, Qt::CaseInsensitive) == 0;
}

bool isMissing(const VARIANT& v)
{
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// The member a call reaches: a put reaches the put of its DISPID, anything else the get
// or the method. A bare put-by-reference reaches only a put that takes an object.
const MemberSpec* select(const std::vector<MemberSpec>& members, DISPID id, WORD flags,
                         std::size_t* index)
{
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberSpec& m = members[i];
        if (m.id != id)
            continue;
        const bool isPut = m.kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        if (put != isPut)
            continue;
        if (put && !(flags & DISPATCH_PROPERTYPUT) && !(m.kind & DISPATCH_PROPERTYPUTREF))
            continue;
        if (!put && !(flags & m.kind))
            continue;
        *index = i;
        return &m;
    }
    return nullptr;
}

} // namespace

Arguments::Arguments(std::size_t count) : m_slots(count)
{
    for (Slot& slot : m_slots)
        VariantInit(&slot.value);
}

Arguments::~Arguments()
{
    for (Slot& slot : m_slots)
        VariantClear(&slot.value);
}

BSTR Arguments::bstr(std::size_t index) const
{
    return m_slots[index].value.vt == VT_BSTR ? m_slots[index].value.bstrVal : nullptr;
}
QString Arguments::text(std::size_t index) const
{
    return fromBstr(bstr(index));
}
VARIANT_BOOL Arguments::boolean(std::size_t index) const
{
    return m_slots[index].value.vt == VT_BOOL ? m_slots[index].value.boolVal : VARIANT_FALSE;
}
std::int32_t Arguments::int32(std::size_t index) const
{
    return m_slots[index].value.vt == VT_I4 ? m_slots[index].value.lVal : 0;
}
IDispatch* Arguments::object(std::size_t index) const
{
    return m_slots[index].value.vt == VT_DISPATCH ? m_slots[index].value.pdispVal : nullptr;
}

HRESULT Arguments::raise(SCODE code, const QString& description)
{
    m_raisedCode = code;
    m_raisedDescription = description;
    return DISP_E_EXCEPTION;
}

HRESULT idsOfNames(const std::vector<MemberSpec>& members, REFIID riid, LPOLESTR* names, UINT count,
                   DISPID* ids)
{
    if (!(riid == IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (count == 0)
        return S_OK;
    if (!names || !ids)
        return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    HRESULT hr = DISP_E_UNKNOWNNAME;
    if (!names[0])
        return hr;
    const QStringView member(names[0]);
    for (const MemberSpec& m : members) {
        if (!sameName(m.name, member))
            continue;
        ids[0] = m.id;
        hr = S_OK;
        for (UINT n = 1; n < count; ++n)
            for (std::size_t p = 0; p < m.params.size(); ++p)
                if (names[n] && sameName(m.params[p].name, QStringView(names[n])))
                    ids[n] = static_cast<DISPID>(p);
    }
    for (UINT n = 1; n < count && hr == S_OK; ++n)
        if (ids[n] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    return hr;
}

HRESULT invokeMember(const std::vector<MemberSpec>& members, const QString& source, DISPID id,
                     REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* exception, UINT* argError,
                     const std::function<HRESULT(std::size_t, Arguments&, VARIANT&)>& call)
{
    if (!(riid == IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    std::size_t index = 0;
    const MemberSpec* member = select(members, id, flags, &index);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    static DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    const bool put = member->kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    Arguments args(member->params.size());
    // Where each parameter's value is in rgvarg, or -1 when it was left out.
    std::vector<long> where(member->params.size(), -1);
    if (put) {
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
        if (params->cArgs != member->params.size())
            return DISP_E_BADPARAMCOUNT;
        where[0] = 0;
    } else {
        if (params->cNamedArgs && member->params.empty())
            return DISP_E_NONAMEDARGS;
        const UINT positional = params->cArgs - params->cNamedArgs;
        if (positional > member->params.size())
            return DISP_E_BADPARAMCOUNT;
        for (UINT p = 0; p < positional; ++p)
            where[p] = static_cast<long>(params->cArgs - 1 - p);
        for (UINT n = 0; n < params->cNamedArgs; ++n) {
            const DISPID named = params->rgdispidNamedArgs[n];
            if (named < 0 || static_cast<std::size_t>(named) >= member->params.size() ||
                where[named] != -1) {
                if (argError)
                    *argError = n;
                return DISP_E_PARAMNOTFOUND;
            }
            where[named] = static_cast<long>(n);
        }
    }
    for (std::size_t p = 0; p < member->params.size(); ++p) {
        const ParamSpec& spec = member->params[p];
        const VARIANT* given = where[p] >= 0 ? &params->rgvarg[where[p]] : nullptr;
        if (given && (given->vt & VT_BYREF) && !given->byref)
            return E_INVALIDARG;
        const bool missing = !given || isMissing(*given) ||
                             (given->vt == (VT_BYREF | VT_VARIANT) && isMissing(*given->pvarVal));
        if (missing) {
            if (spec.optional)
                continue;
            return given ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
        }
        const HRESULT hr = VariantChangeType(&args.m_slots[p].value, given, 0, spec.type);
        if (FAILED(hr)) {
            if (argError && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE))
                *argError = static_cast<UINT>(where[p]);
            return hr == DISP_E_BADVARTYPE ? DISP_E_TYPEMISMATCH : hr;
        }
        args.m_slots[p].present = true;
        if (given->vt & VT_BYREF)
            args.m_slots[p].callerReference = const_cast<VARIANT*>(given);
    }

    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = call(index, args, value);
    if (hr == DISP_E_EXCEPTION && exception) {
        *exception = EXCEPINFO{};
        exception->scode = args.m_raisedCode;
        exception->bstrSource = toBstr(source);
        exception->bstrDescription =
            toBstr(args.m_raisedDescription.isEmpty() ? describeHresult(args.m_raisedCode)
                                                      : args.m_raisedDescription);
    }
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    // What the member changed goes back through the caller's references, in their types.
    for (std::size_t p = 0; p < args.size(); ++p) {
        VARIANT* reference = args.m_slots[p].callerReference;
        if (!reference || !args.m_slots[p].changed)
            continue;
        VARIANT* target = reference->vt == (VT_BYREF | VT_VARIANT) ? reference->pvarVal : nullptr;
        if (target) {
            VariantCopy(target, &args.m_slots[p].value);
            continue;
        }
        VARIANT back;
        VariantInit(&back);
        if (FAILED(
                VariantChangeType(&back, &args.m_slots[p].value, 0, reference->vt & VT_TYPEMASK)))
            continue;
        switch (reference->vt & VT_TYPEMASK) {
        case VT_BSTR:
            SysFreeString(*reference->pbstrVal);
            *reference->pbstrVal = std::exchange(back.bstrVal, nullptr);
            break;
        case VT_BOOL:
            *reference->pboolVal = back.boolVal;
            break;
        case VT_I2:
            *reference->piVal = back.iVal;
            break;
        case VT_I4:
            *reference->plVal = back.lVal;
            break;
        case VT_R8:
            *reference->pdblVal = back.dblVal;
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (*reference->ppunkVal)
                (*reference->ppunkVal)->Release();
            *reference->ppunkVal = std::exchange(back.punkVal, nullptr);
            break;
        default:
            break;
        }
        back.vt = VT_EMPTY;
    }
    if (put)
        return S_OK; // a put has no result, and the caller's result is left alone
    if (result)
        *result = value; // the caller owns it now
    else
        VariantClear(&value);
    return S_OK;
}

} // namespace ulmaro::com
