// SPDX-License-Identifier: LGPL-2.1-or-later
// C++ conveniences over the binary interface: owning wrappers for interface pointers,
// BSTRs and VARIANTs, conversion to and from QString, and late-bound calls by name.
#pragma once

#include <ulmaro/Com.h>

#include <QString>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ulmaro::com {

// Holds one reference to an interface.
template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : m_p(other.m_p) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* p)
    {
        ComPtr result;
        result.m_p = p;
        return result;
    }
    // Adds a reference of its own.
    static ComPtr share(T* p)
    {
        ComPtr result;
        result.m_p = p;
        result.addRef();
        return result;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->Release();
    }
    // For out parameters: releases what is held and hands out the slot.
    T** put()
    {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(m_p, nullptr); }

    template <typename U> ComPtr<U> query(REFIID iid) const
    {
        ComPtr<U> result;
        if (m_p)
            m_p->QueryInterface(iid, result.putVoid());
        return result;
    }

private:
    void addRef()
    {
        if (m_p)
            m_p->AddRef();
    }
    T* m_p = nullptr;
};

inline QString fromBstr(BSTR text)
{
    return text ? QString::fromUtf16(text, SysStringLen(text)) : QString();
}
inline BSTR toBstr(const QString& text)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                             static_cast<UINT>(text.size()));
}

// Owns one BSTR.
class Bstr
{
public:
    Bstr() = default;
    explicit Bstr(const QString& text) : m_text(toBstr(text)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(m_text); }
    BSTR get() const { return m_text; }
    BSTR* put()
    {
        SysFreeString(std::exchange(m_text, nullptr));
        return &m_text;
    }
    // For a by-reference argument: the callee may replace the text it points at.
    BSTR* address() { return &m_text; }
    QString text() const { return fromBstr(m_text); }

private:
    BSTR m_text = nullptr;
};

// Owns one VARIANT.
class ULMARO_EXPORT Variant
{
public:
    Variant() { VariantInit(&m_v); }
    explicit Variant(const QString& text) : Variant()
    {
        m_v.vt = VT_BSTR;
        m_v.bstrVal = toBstr(text);
    }
    static Variant boolean(bool value)
    {
        Variant v;
        v.m_v.vt = VT_BOOL;
        v.m_v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    static Variant int32(std::int32_t value)
    {
        Variant v;
        v.m_v.vt = VT_I4;
        v.m_v.lVal = value;
        return v;
    }
    // A reference to the caller's variable, for by-reference arguments.
    static Variant reference(VARTYPE type, void* target)
    {
        Variant v;
        v.m_v.vt = VT_BYREF | type;
        v.m_v.byref = target;
        return v;
    }
    // An object argument; the variant holds a reference of its own.
    static Variant object(IDispatch* object);

    Variant(const Variant& other) : Variant() { VariantCopy(&m_v, &other.m_v); }
    Variant(Variant&& other) noexcept : m_v(other.m_v) { VariantInit(&other.m_v); }
    Variant& operator=(Variant other) noexcept
    {
        std::swap(m_v, other.m_v);
        return *this;
    }
    ~Variant() { VariantClear(&m_v); }

    VARIANT* get() { return &m_v; }
    const VARIANT* get() const { return &m_v; }
    VARTYPE type() const { return m_v.vt; }

    // Conversions as VariantChangeType makes them; throw ComError when impossible.
    QString text() const;
    bool boolean() const;
    std::int32_t int32() const;
    ComPtr<IDispatch> dispatch() const;

private:
    VARIANT m_v;
};

// A failed call: its HRESULT and, when the callee gave one, its description.
class ULMARO_EXPORT ComError : public std::runtime_error
{
public:
    ComError(HRESULT code, const QString& description);
    HRESULT code() const { return m_code; }
    const QString& description() const { return m_description; }

private:
    HRESULT m_code;
    QString m_description;
};

// The thread's error object (SetErrorInfo) made from a source and a description.
ULMARO_EXPORT void setErrorInfo(const QString& source, const QString& description,
                                REFIID iid = IID_NULL);

// What the thread's error object says, taken (and so cleared); nothing when there is none.
struct ErrorDescription
{
    QString source;
    QString description;
};
ULMARO_EXPORT std::optional<ErrorDescription> takeErrorInfo();

// What an HRESULT means, as a message for a person ("Class not registered").
ULMARO_EXPORT QString describeHresult(HRESULT code);

// CreateObject(ProgID) of a scripting client. Throws ComError.
ULMARO_EXPORT ComPtr<IDispatch> createObject(const QString& progId);

// Which class registries a lookup reads: what every client sees (the user's over the
// machine's, and the classes of this process), or only what the machine's administrator
// registered, for a class that must not be replaced by a user's own library.
enum class Registries { UserOverMachine, MachineOnly };
ULMARO_EXPORT ComPtr<IDispatch> createObject(const QString& progId, Registries registries);

// Late-bound calls by member name (GetIDsOfNames, then Invoke). Arguments are given
// first to last; a by-reference argument is Variant::reference(...). Throw ComError,
// with the callee's description when it raised one.
ULMARO_EXPORT Variant getProperty(IDispatch* object, const QString& name);
ULMARO_EXPORT void putProperty(IDispatch* object, const QString& name, const Variant& value);
ULMARO_EXPORT Variant callMethod(IDispatch* object, const QString& name,
                                 std::vector<Variant> arguments = {});

// GUID text as the registry writes it: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
ULMARO_EXPORT QString guidText(REFGUID guid);

} // namespace ulmaro::com
