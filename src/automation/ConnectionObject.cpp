// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ConnectionObject.h"

#include "ServerLocks.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/SharedObjects.h"
#include "platform/Error.h"

#include <ulmaro/ComSupport.h>

using namespace Qt::StringLiterals;

namespace ulmaro::automation {

namespace {

using com::Arguments;
using com::MemberSpec;

// Runs a member's work; a failure of the database is raised as the member's own error.
template <typename F> HRESULT raisingErrors(Arguments& args, F&& work)
{
    // Only Error is translated here; an exception of another type passes on to whatever invoked
    // the member.
    try {
        return work();
    } catch (const Error& error) {
        return args.raise(error.hresult(), error.description());
    }
}

HRESULT giveText(VARIANT& result, const QString& text)
{
    // If the allocation fails, the variant is left as VT_BSTR with a null pointer, which
    // VariantClear accepts as an empty string.
    result.vt = VT_BSTR;
    result.bstrVal = com::toBstr(text);
    return result.bstrVal ? S_OK : E_OUTOFMEMORY;
}

using Table = com::DispatchTable<ConnectionObject>;

// A time-out in seconds, as ADO's ConnectionTimeout and CommandTimeout.
Table::Entry secondsGet(DISPID id, const QString& name, int (Connection::*get)() const)
{
    // The lambda captures the member pointer by value because the table entry outlives this call.
    return {MemberSpec{id, name, DISPATCH_PROPERTYGET},
            [get](ConnectionObject& self, Arguments&, VARIANT& result) {
                result.vt = VT_I4;
                result.lVal = (self.connection().get()->*get)();
                return S_OK;
            }};
}

// Uses the same DISPID as the matching secondsGet entry; DISPATCH_PROPERTYPUT tells the two apart.
// The setter runs under raisingErrors, so an Error it throws becomes the put's own failure.
Table::Entry secondsPut(DISPID id, const QString& name, void (Connection::*set)(int))
{
    return {MemberSpec{id, name, DISPATCH_PROPERTYPUT, {{u"Seconds"_s, VT_I4}}},
            [set](ConnectionObject& self, Arguments& args, VARIANT&) {
                return raisingErrors(args, [&] {
                    (self.connection().get()->*set)(args.int32(0));
                    return S_OK;
                });
            }};
}

// The record's connection object on this thread; holds one reference of the library's.
struct SharedConnectionObject
{
    ConnectionObject* object = nullptr;
    void hold(ConnectionObject* next)
    {
        // The new reference is taken before the old one is dropped: if both are the same object,
        // releasing first could destroy it while it is still wanted.
        if (next)
            next->holdInternally();
        if (object)
            object->releaseInternally();
        object = next;
    }
    // Runs when the thread ends and drops the reference still kept for it.
    ~SharedConnectionObject() { hold(nullptr); }
};
thread_local SharedConnectionObject shared;

} // namespace

ConnectionObject::ConnectionObject(std::shared_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}

bool ConnectionObject::answers(REFIID riid)
{
    return riid == IID_UlmaroConnectionObject;
}

HRESULT ConnectionObject::QueryInterface(REFIID riid, void** object)
{
    // This interface comes from the second base class, so its pointer differs from the IDispatch
    // one and needs the static_cast to adjust it. Everything else, a null object pointer included,
    // is left to the base.
    if (object && riid == IID_IUlmaroSqlDatabase)
        return giveOther(static_cast<IUlmaroSqlDatabase*>(this), object);
    return DispatchObject::QueryInterface(riid, object);
}

HRESULT ConnectionObject::GetDatabase(QSqlDatabase* result)
{
    // QSqlDatabase is a handle: the copy given out refers to the same underlying connection, so
    // closing it there closes it for the component too.
    if (!result)
        return E_POINTER;
    *result = m_connection->database();
    return S_OK;
}

void ConnectionObject::heldChanged(bool held)
{
    // Gains and losses must come in pairs for the counter, which RecordsetObject also uses, to
    // return to where it started.
    ServerLocks::otherObjects += held ? 1 : -1;
}

ConnectionObject* ConnectionObject::forSharedConnection()
{
    const std::shared_ptr<Connection> connection = sharedConnection();
    // The cached object is reused only while it wraps the very connection the record holds now;
    // after a change of connection the comparison fails and a new object takes its place.
    if (shared.object && shared.object->connection() == connection) {
        shared.object->AddRef();
        return shared.object;
    }
    // The reference that comes with creation goes to the caller; hold adds a separate one for the
    // cache, so either side can let go first.
    ConnectionObject* object = create(connection);
    shared.hold(object);
    return object;
}

void ConnectionObject::replaceShared(ConnectionObject* object)
{
    // A null object passes a null connection on to the record, and hold then empties the cache as
    // well.
    replaceSharedConnection(object ? object->m_connection : nullptr);
    if (shared.object != object)
        shared.hold(object);
}

const com::DispatchTable<ConnectionObject>& ConnectionObject::table()
{
    // Built once, on the first call. The number in each MemberSpec is its DISPID, which clients
    // may keep after one lookup, so existing numbers should stay as they are. 6 and 7 each appear
    // twice, once to get and once to put.
    static const com::DispatchTable<ConnectionObject> table(
        u"Ulmaro_User.Connection"_s,
        {
            {MemberSpec{1, u"Open"_s, DISPATCH_METHOD, {{u"ConnectionString"_s, VT_BSTR}}},
             [](ConnectionObject& self, Arguments& args, VARIANT&) {
                 return raisingErrors(args, [&] {
                     self.m_connection->Open(args.text(0));
                     return S_OK;
                 });
             }},
            {MemberSpec{2, u"Close"_s, DISPATCH_METHOD},
             [](ConnectionObject& self, Arguments&, VARIANT&) {
                 self.m_connection->Close();
                 return S_OK;
             }},
            {MemberSpec{3, u"State"_s, DISPATCH_PROPERTYGET},
             [](ConnectionObject& self, Arguments&, VARIANT& result) {
                 result.vt = VT_I4;
                 result.lVal = self.m_connection->State();
                 return S_OK;
             }},
            {MemberSpec{4, u"ConnectionString"_s, DISPATCH_PROPERTYGET},
             [](ConnectionObject& self, Arguments&, VARIANT& result) {
                 return giveText(result, self.m_connection->ConnectionString());
             }},
            secondsGet(6, u"ConnectionTimeout"_s, &Connection::ConnectionTimeout),
            secondsPut(6, u"ConnectionTimeout"_s, &Connection::setConnectionTimeout),
            secondsGet(7, u"CommandTimeout"_s, &Connection::CommandTimeout),
            secondsPut(7, u"CommandTimeout"_s, &Connection::setCommandTimeout),
            {MemberSpec{5, u"Execute"_s, DISPATCH_METHOD, {{u"CommandText"_s, VT_BSTR}}},
             [](ConnectionObject& self, Arguments& args, VARIANT& result) {
                 return raisingErrors(args, [&] {
                     auto rows = std::make_shared<Recordset>();
                     // The text runs with an empty parameter list. Opening comes before the result
                     // is touched, so a failed statement leaves the variant as it was.
                     rows->Open(Command{args.text(0), {}}, self.m_connection);
                     result.vt = VT_DISPATCH;
                     // The new object's reference passes to the client through the variant;
                     // nothing is cached here, so each Execute gives a separate object.
                     result.pdispVal = RecordsetObject::create(std::move(rows));
                     return S_OK;
                 });
             }},
        });
    return table;
}

// Execute moves its pointer in, so the rows live at least as long as this object.
RecordsetObject::RecordsetObject(std::shared_ptr<Recordset> rows) : m_rows(std::move(rows)) {}

void RecordsetObject::heldChanged(bool held)
{
    ServerLocks::otherObjects += held ? 1 : -1;
}

const com::DispatchTable<RecordsetObject>& RecordsetObject::table()
{
    // Serves both Fields and Item. Fields has DISPID 0, the default member, so a late-bound client
    // can write rs("Name") without naming it. Both accept property-get and method calls because
    // some clients cannot tell an indexed property from a method.
    auto field = [](RecordsetObject& self, Arguments& args, VARIANT& result) {
        return raisingErrors(
            args, [&] { return giveText(result, self.m_rows->fieldText(args.text(0))); });
    };
    static const com::DispatchTable<RecordsetObject> table(
        u"Ulmaro_User.Recordset"_s,
        {
            {MemberSpec{1, u"EOF"_s, DISPATCH_PROPERTYGET},
             [](RecordsetObject& self, Arguments& args, VARIANT& result) {
                 return raisingErrors(args, [&] {
                     // The type is set after atEnd has answered, so an Error leaves the result
                     // untouched. VARIANT_TRUE is -1, not 1.
                     result.boolVal = self.m_rows->atEnd() ? VARIANT_TRUE : VARIANT_FALSE;
                     result.vt = VT_BOOL;
                     return S_OK;
                 });
             }},
            {MemberSpec{
                 0, u"Fields"_s, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {{u"Index"_s, VT_BSTR}}},
             field},
            {MemberSpec{
                 2, u"Item"_s, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {{u"Index"_s, VT_BSTR}}},
             field},
            {MemberSpec{3, u"MoveNext"_s, DISPATCH_METHOD},
             [](RecordsetObject& self, Arguments& args, VARIANT&) {
                 return raisingErrors(args, [&] {
                     // Moves the one Recordset behind this object, so later EOF and field reads
                     // through any reference to it see the new position.
                     self.m_rows->MoveNext();
                     return S_OK;
                 });
             }},
            {MemberSpec{4, u"Close"_s, DISPATCH_METHOD},
             [](RecordsetObject& self, Arguments&, VARIANT&) {
                 self.m_rows->Close();
                 return S_OK;
             }},
        });
    return table;
}

} // namespace ulmaro::automation
