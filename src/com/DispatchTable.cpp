// SPDX-License-Identifier: LGPL-2.1-or-later
#include <ulmaro/ComSupport.h>
#include <ulmaro/DispatchTable.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ulmaro::com {

namespace {

// Names match without regard to case. Late-bound clients look a name up before nearly
// every call, so ASCII letters are folded here and only a difference outside ASCII goes
// to Qt's full case folding.
bool sameName(const QString& a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const char16_t* x = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* y = b.utf16();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (x[i] == y[i])
            continue;
        if (x[i] >= 0x80 || y[i] >= 0x80)
            return QStringView(a).compare(b, Qt::CaseInsensitive) == 0;
        if (lower(x[i]) != lower(y[i]))
            return false;
    }
    return true;
}

bool isMissing(const VARIANT& v)
{
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// A failure of the member itself rather than of the call's arguments (those are the
// dispatch facility's own codes, which the client gets as they are).
bool isMemberFailure(HRESULT hr)
{
    constexpr std::uint32_t dispatchFacility = 2;
    return FAILED(hr) && hr != DISP_E_EXCEPTION &&
           ((static_cast<std::uint32_t>(hr) >> 16) & 0x1FFF) != dispatchFacility;
}

} // namespace

Arguments::Arguments(std::size_t count) : m_slots(qsizetype(count))
{
    for (Slot& slot : m_slots)
        VariantInit(&slot.value);
}

Arguments::~Arguments()
{
    for (Slot& slot : m_slots) {
        if (!slot.borrowed)
            VariantClear(&slot.value);
    }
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

HRESULT Arguments::refuse(std::size_t index)
{
    m_refused = index;
    return DISP_E_TYPEMISMATCH;
}

HRESULT Arguments::raise(SCODE code, const QString& description)
{
    m_raisedCode = code;
    m_raisedDescription = description;
    return DISP_E_EXCEPTION;
}

Members::Members(std::vector<MemberSpec> members) : m_members(std::move(members))
{
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const auto index = static_cast<std::uint16_t>(i);
        m_byLength[std::min(std::size_t(m_members[i].name.size()), buckets - 1)].push_back(index);
        m_byId[static_cast<std::uint32_t>(m_members[i].id) % buckets].push_back(index);
    }
}

HRESULT Members::idsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) const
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
    qsizetype length = 0; // names are short: counted here rather than in a call
    while (names[0][length])
        ++length;
    const QStringView member(names[0], length);
    for (const std::uint16_t index :
         m_byLength[std::min(std::size_t(member.size()), buckets - 1)]) {
        const MemberSpec& m = m_members[index];
        if (!sameName(m.name, member))
            continue;
        ids[0] = m.id;
        hr = S_OK;
        if (count == 1)
            break; // the get and the put of a property share their DISPID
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

// The member a call reaches: a put reaches the put of its DISPID, anything else the get
// or the method. A bare put-by-reference reaches only a put that takes an object.
const MemberSpec* Members::select(DISPID id, WORD flags, std::size_t* index) const
{
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    for (const std::uint16_t i : m_byId[static_cast<std::uint32_t>(id) % buckets]) {
        const MemberSpec& m = m_members[i];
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

// One Invoke: which rgvarg element feeds which parameter, the converted arguments, the
// member's call, and its result or error for the client.
class Invocation
{
public:
    Invocation(const MemberSpec& member, DISPPARAMS& params)
        : m_member(member), m_params(params), m_args(member.params.size()),
          m_where(qsizetype(member.params.size()), -1)
    {
    }

    bool isPut() const { return m_member.kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF); }

    // Finds each parameter's element: the put value, positional ones last-first, then the
    // named ones.
    HRESULT locate(UINT* argError)
    {
        const std::size_t count = m_member.params.size();
        if (isPut()) {
            if (m_params.cNamedArgs != 1 || m_params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTFOUND;
            if (m_params.cArgs != count)
                return DISP_E_BADPARAMCOUNT;
            m_where[0] = 0;
            return S_OK;
        }
        if (m_params.cNamedArgs && count == 0)
            return DISP_E_NONAMEDARGS;
        const UINT positional = m_params.cArgs - m_params.cNamedArgs;
        if (positional > count)
            return DISP_E_BADPARAMCOUNT;
        for (UINT p = 0; p < positional; ++p)
            m_where[p] = static_cast<long>(m_params.cArgs - 1 - p);
        for (UINT n = 0; n < m_params.cNamedArgs; ++n) {
            const DISPID named = m_params.rgdispidNamedArgs[n];
            if (named < 0 || static_cast<std::size_t>(named) >= count || m_where[named] != -1) {
                if (argError)
                    *argError = n;
                return DISP_E_PARAMNOTFOUND;
            }
            m_where[named] = static_cast<long>(n);
        }
        return S_OK;
    }

    // Converts each given argument to its parameter's type; a left-out optional one stays
    // empty.
    HRESULT convert(UINT* argError)
    {
        for (std::size_t p = 0; p < m_member.params.size(); ++p) {
            const ParamSpec& spec = m_member.params[p];
            const VARIANT* given = m_where[p] >= 0 ? &m_params.rgvarg[m_where[p]] : nullptr;
            if (given && (given->vt & VT_BYREF) && !given->byref)
                return E_INVALIDARG;
            const bool missing =
                !given || isMissing(*given) ||
                (given->vt == (VT_BYREF | VT_VARIANT) && isMissing(*given->pvarVal));
            if (missing) {
                if (spec.optional)
                    continue;
                return given ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
            }
            Arguments::Slot& slot = m_args.m_slots[qsizetype(p)];
            slot.present = true;
            if (given->vt == spec.type && spec.type != VT_VARIANT) {
                // Already the parameter's type: read in place, as the call only reads it.
                slot.value = *given;
                slot.borrowed = true;
                continue;
            }
            // A VT_VARIANT parameter takes any value as it is, read through a reference.
            const HRESULT hr = spec.type == VT_VARIANT
                                   ? VariantCopyInd(&slot.value, given)
                                   : VariantChangeType(&slot.value, given, 0, spec.type);
            if (FAILED(hr)) {
                if (argError && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE))
                    *argError = static_cast<UINT>(m_where[p]);
                return hr == DISP_E_BADVARTYPE ? DISP_E_TYPEMISMATCH : hr;
            }
        }
        return S_OK;
    }

    // Runs the member; a failure of its own comes back as DISP_E_EXCEPTION with EXCEPINFO.
    HRESULT run(const QString& source, std::size_t index, VARIANT* result, EXCEPINFO* exception,
                UINT* argError, Members::Call call, const void* context)
    {
        // The member writes the caller's result itself (a copy after it would wait on
        // its narrow stores); a put has none, and the caller's result is left alone.
        VARIANT own;
        VariantInit(&own);
        VARIANT& value = result && !isPut() ? *result : own;
        HRESULT hr = call(context, index, m_args, value);
        if (hr == DISP_E_TYPEMISMATCH && m_args.m_refused && argError)
            *argError = static_cast<UINT>(m_where[qsizetype(*m_args.m_refused)]);
        if (isMemberFailure(hr)) {
            // A member's failing HRESULT is its error, told in its error object's words.
            const std::optional<ErrorDescription> why = takeErrorInfo();
            hr = m_args.raise(hr, why ? why->description : QString());
        }
        if (hr == DISP_E_EXCEPTION && exception) {
            *exception = EXCEPINFO{};
            exception->scode = m_args.m_raisedCode;
            exception->bstrSource = toBstr(source);
            exception->bstrDescription =
                toBstr(m_args.m_raisedDescription.isEmpty() ? describeHresult(m_args.m_raisedCode)
                                                            : m_args.m_raisedDescription);
        }
        if (FAILED(hr)) {
            VariantClear(&value); // a failed call gives an empty result
            return hr;
        }
        if (&value == &own)
            VariantClear(&own);
        return S_OK; // the caller owns the result now
    }

private:
    const MemberSpec& m_member;
    DISPPARAMS& m_params;
    Arguments m_args;
    QVarLengthArray<long, 4> m_where; // each parameter's element in rgvarg, -1 when left out
};

HRESULT Members::invoke(const QString& source, DISPID id, REFIID riid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError,
                        Members::Call call, const void* context) const
{
    // Nothing thrown below may reach the client, nor an earlier call's error object; a
    // call that fails leaves an empty result (a put has none: its result is left alone).
    SetErrorInfo(0, nullptr);
    if (result && !(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
        VariantInit(result);
    try {
        if (!(riid == IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        std::size_t index = 0;
        const MemberSpec* member = select(id, flags, &index);
        if (!member)
            return DISP_E_MEMBERNOTFOUND;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        if (!params)
            params = &none;
        if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
            (params->cNamedArgs && !params->rgdispidNamedArgs))
            return E_INVALIDARG;
        Invocation invocation(*member, *params);
        HRESULT hr = invocation.locate(argError);
        if (SUCCEEDED(hr))
            hr = invocation.convert(argError);
        if (SUCCEEDED(hr))
            hr = invocation.run(source, index, result, exception, argError, call, context);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace ulmaro::com
