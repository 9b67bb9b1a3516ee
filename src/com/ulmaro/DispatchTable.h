// SPDX-License-Identifier: LGPL-2.1-or-later
// Late binding by table: a class lists its members (name, DISPID, kind, parameters) with
// a handler each, and GetIDsOfNames and Invoke follow the automation rules for them:
// names without regard to case, arguments last-first, the named property-put value,
// optional arguments left out or passed as "missing", by-reference arguments, argument
// conversion, and the standard error codes.
#pragma once

#include <ulmaro/Com.h>

#include <QString>
#include <QVarLengthArray>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ulmaro::com {

struct ParamSpec
{
    QString name;
    // VT_BSTR, VT_BOOL, VT_I2, VT_I4, VT_DISPATCH (converted as VariantChangeType does) or
    // VT_VARIANT (any value, read through a reference).
    VARTYPE type;
    bool optional = false;
};

struct MemberSpec
{
    DISPID id;
    QString name;
    // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT; a put that takes an
    // object adds DISPATCH_PROPERTYPUTREF.
    WORD kind;
    std::vector<ParamSpec> params = {};
};

// One call's arguments in parameter order, each converted to its parameter's type.
// A parameter left out reads as VT_EMPTY and present() is false. Nothing is written back
// to the caller's by-reference arguments.
class Invocation;

class ULMARO_EXPORT Arguments
{
public:
    explicit Arguments(std::size_t count);
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments();

    std::size_t size() const { return m_slots.size(); }
    bool present(std::size_t index) const { return m_slots[index].present; }
    VARIANT& operator[](std::size_t index) { return m_slots[index].value; }

    // Typed reads of a converted argument (a left-out one reads as empty, false, 0, null).
    BSTR bstr(std::size_t index) const;
    QString text(std::size_t index) const;
    VARIANT_BOOL boolean(std::size_t index) const;
    std::int32_t int32(std::size_t index) const;
    IDispatch* object(std::size_t index) const;

    // The member's own error: Invoke answers DISP_E_EXCEPTION with this code and text.
    HRESULT raise(SCODE code, const QString& description);
    // The member takes no value of this kind for the argument: Invoke answers
    // DISP_E_TYPEMISMATCH with the argument's place in puArgErr.
    HRESULT refuse(std::size_t index);

private:
    friend class Invocation;
    struct Slot
    {
        VARIANT value;
        bool present = false;
        bool borrowed = false; // the caller's own value, of the right type: not ours to clear
    };
    // Few members take more than four arguments: no allocation for a call.
    QVarLengthArray<Slot, 4> m_slots;
    std::optional<std::size_t> m_refused;
    SCODE m_raisedCode = S_OK;
    QString m_raisedDescription;
};

// A class's members, found by name or DISPID without a walk through them all: late-bound
// clients look a name up and invoke it for nearly every call.
class ULMARO_EXPORT Members
{
public:
    explicit Members(std::vector<MemberSpec> members);

    const std::vector<MemberSpec>& all() const { return m_members; }

    HRESULT idsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) const;
    // Runs the member at an index with its arguments, into its result; context is the
    // caller's own (a plain function, not a std::function: it runs on every call).
    using Call = HRESULT (*)(const void* context, std::size_t index, Arguments& args,
                             VARIANT& result);
    // source names the object in an EXCEPINFO. A member's failing HRESULT (other than the
    // dispatch codes of its arguments) reaches the client as DISP_E_EXCEPTION with that
    // code and the description of the error object the member set. Nothing thrown inside
    // reaches the client.
    HRESULT invoke(const QString& source, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError, Call call,
                   const void* context) const;

private:
    const MemberSpec* select(DISPID id, WORD flags, std::size_t* index) const;

    static constexpr std::size_t buckets = 32;
    std::vector<MemberSpec> m_members;
    // Member indices by the length of the name (the longest in the last bucket) and by
    // the low bits of the DISPID.
    std::array<std::vector<std::uint16_t>, buckets> m_byLength;
    std::array<std::vector<std::uint16_t>, buckets> m_byId;
};

// A class's table: members with their handlers.
template <typename T> class DispatchTable
{
public:
    using Handler = std::function<HRESULT(T&, Arguments&, VARIANT& result)>;
    struct Entry
    {
        MemberSpec member;
        Handler call;
    };

    DispatchTable(QString source, std::vector<Entry> entries)
        : m_source(std::move(source)), m_members(specsOf(entries))
    {
        for (Entry& entry : entries)
            m_handlers.push_back(std::move(entry.call));
    }

    const std::vector<MemberSpec>& members() const { return m_members.all(); }

    HRESULT getIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) const
    {
        return m_members.idsOfNames(riid, names, count, ids);
    }
    HRESULT invoke(T& self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) const
    {
        const Target target{this, &self};
        return m_members.invoke(m_source, id, riid, flags, params, result, exception, argError,
                                &DispatchTable::run, &target);
    }

private:
    struct Target
    {
        const DispatchTable* table;
        T* self;
    };
    static HRESULT run(const void* context, std::size_t index, Arguments& args, VARIANT& value)
    {
        const auto* target = static_cast<const Target*>(context);
        return target->table->m_handlers[index](*target->self, args, value);
    }

    static std::vector<MemberSpec> specsOf(std::vector<Entry>& entries)
    {
        std::vector<MemberSpec> specs;
        for (Entry& entry : entries)
            specs.push_back(std::move(entry.member));
        return specs;
    }

    QString m_source;
    Members m_members;
    std::vector<Handler> m_handlers;
};

// IUnknown's counting, QueryInterface and IDispatch's four methods for a class with a
// static table(). QueryInterface answers IUnknown, IDispatch and whatever the class's
// static answers(riid) accepts with the class's primary interface; a class with a second
// interface answers that one itself first. Make objects with create(); released to zero,
// an object deletes itself. A class that must know whether anyone outside the library
// holds it (for unloading) defines heldChanged(bool); references the library keeps for
// itself are taken with holdInternally() and do not count as held. Self is final.
template <typename Self, typename Interface = IDispatch> class DispatchObject : public Interface
{
public:
    template <typename... A> static Self* create(A&&... arguments)
    {
        Self* object = new Self(std::forward<A>(arguments)...);
        object->AddRef();
        return object;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || Self::answers(riid))
            return giveInterface(object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override
    {
        ++m_references;
        noteHolders();
        return m_references;
    }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        noteHolders();
        if (left == 0)
            delete static_cast<Self*>(this);
        return left;
    }
    void holdInternally()
    {
        ++m_internal;
        AddRef();
    }
    void releaseInternally()
    {
        --m_internal;
        Release();
    }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return Self::table().getIDsOfNames(riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override
    {
        return Self::table().invoke(*static_cast<Self*>(this), id, riid, flags, params, result,
                                    exception, argError);
    }

protected:
    DispatchObject() = default;
    ~DispatchObject() = default;

    void heldChanged(bool) {}
    // The interfaces besides IUnknown and IDispatch that this object's primary one serves.
    static bool answers(REFIID) { return false; }

    // A second interface of the object, handed out with a reference.
    template <typename Other> HRESULT giveOther(Other* other, void** object)
    {
        *object = other;
        AddRef();
        return S_OK;
    }

    // For QueryInterface: hands out this object for an interface it has.
    HRESULT giveInterface(void** object)
    {
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    void noteHolders()
    {
        const bool held = m_references > m_internal;
        if (held != m_held) {
            m_held = held;
            static_cast<Self*>(this)->heldChanged(held);
        }
    }

    ULONG m_references = 0;
    ULONG m_internal = 0;
    bool m_held = false;
};

} // namespace ulmaro::com
