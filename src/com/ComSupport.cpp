// SPDX-License-Identifier: LGPL-2.1-or-later
#include <ulmaro/ComSupport.h>

using namespace Qt::StringLiterals;

namespace ulmaro::com {

namespace {

// Calls automation objects by member name and turns failures into ComError. The property and
// method helpers go through invoke, which looks up the DISPID, lays out the arguments and makes
// the call. The Variant getters convert a copy with VariantChangeType and leave the stored value
// as it is.
Variant changed(const VARIANT* value, VARTYPE type)
{
    Variant out;
    const HRESULT hr = VariantChangeType(out.get(), value, 0, type);
    if (FAILED(hr))
        throw ComError(hr, {});
    return out;
}

DISPID dispidOf(IDispatch* object, const QString& name)
{
    if (!object)
        throw ComError(E_POINTER, u"No object to call %1 on"_s.arg(name));
    // GetIDsOfNames only reads the names it is given.
    auto* text = const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(name.utf16()));
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, &text, 1, 0, &id);
    if (FAILED(hr))
        throw ComError(hr, u"The object has no member %1"_s.arg(name));
    return id;
}

Variant invoke(IDispatch* object, const QString& name, WORD flags, std::vector<Variant>& arguments,
               bool named)
{
    const DISPID id = dispidOf(object, name);
    std::vector<VARIANT> reversed;
    reversed.reserve(arguments.size());
    // DISPPARAMS holds its arguments last first: a call with a, b, c passes c, b, a.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        reversed.push_back(*it->get()); // borrowed: the Variants keep ownership
    // A property put has to name its value with DISPID_PROPERTYPUT. The variable must stay alive
    // during Invoke, as params points to it.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), named ? &put : nullptr, static_cast<UINT>(reversed.size()),
                      named ? 1u : 0u};
    Variant result;
    EXCEPINFO exception{};
    UINT argError = 0;
    const HRESULT hr =
        object->Invoke(id, IID_NULL, 0, flags, &params, result.get(), &exception, &argError);
    if (FAILED(hr)) {
        QString description;
        HRESULT code = hr;
        // Only DISP_E_EXCEPTION says that the EXCEPINFO was filled in; a zero scode in it falls
        // back to hr.
        if (hr == DISP_E_EXCEPTION) {
            description = fromBstr(exception.bstrDescription);
            code = exception.scode ? exception.scode : hr;
        }
        // The caller owns these strings. The zeroed EXCEPINFO leaves unfilled ones null, which
        // SysFreeString ignores.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        throw ComError(code, description.isEmpty() ? u"%1: %2"_s.arg(name, describeHresult(code))
                                                   : description);
    }
    return result;
}

} // namespace

Variant Variant::object(IDispatch* object)
{
    Variant v;
    v.m_v.vt = VT_DISPATCH;
    v.m_v.pdispVal = object;
    if (object)
        object->AddRef();
    return v;
}

QString Variant::text() const
{
    // The converted temporary lives until the end of the full expression, so its BSTR is still
    // valid while fromBstr reads it.
    return fromBstr(changed(&m_v, VT_BSTR).m_v.bstrVal);
}
bool Variant::boolean() const
{
    return changed(&m_v, VT_BOOL).m_v.boolVal != VARIANT_FALSE;
}
std::int32_t Variant::int32() const
{
    return changed(&m_v, VT_I4).m_v.lVal;
}
ComPtr<IDispatch> Variant::dispatch() const
{
    return ComPtr<IDispatch>::share(changed(&m_v, VT_DISPATCH).m_v.pdispVal);
}

Variant getProperty(IDispatch* object, const QString& name)
{
    std::vector<Variant> none;
    // Both flags together let the name reach a property get or a method without arguments.
    return invoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, none, false);
}

void putProperty(IDispatch* object, const QString& name, const Variant& value)
{
    std::vector<Variant> arguments{value};
    invoke(object, name, DISPATCH_PROPERTYPUT, arguments, true);
}

Variant callMethod(IDispatch* object, const QString& name, std::vector<Variant> arguments)
{
    return invoke(object, name, DISPATCH_METHOD, arguments, false);
}

} // namespace ulmaro::com
