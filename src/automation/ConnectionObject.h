// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <ulmaro/CurrentUserSql.h>
#include <ulmaro/DispatchTable.h>

#include <memory>

namespace ulmaro {
class Connection;
class Recordset;
} // namespace ulmaro

namespace ulmaro::automation {

// Answered only by this library's connection objects, so that a put can tell them from
// any other object.
inline constexpr IID IID_UlmaroConnectionObject = {
    0xF76FF685, 0x384D, 0x4014, {0xBA, 0x6D, 0xCC, 0xAD, 0x23, 0xAA, 0x2E, 0xB5}};

// The shared connection as a late-bound object: Open(ConnectionString), Close(), State
// (0 closed, 1 open), ConnectionString, ConnectionTimeout and CommandTimeout (seconds, 0
// for none, as ADO's) and Execute(CommandText), which gives a result set object. Failures are
// raised with the driver's number and description. C++ hosts also reach the QSqlDatabase underneath
// (IUlmaroSqlDatabase).
class ConnectionObject final : public com::DispatchObject<ConnectionObject>,
                               public IUlmaroSqlDatabase
{
public:
    explicit ConnectionObject(std::shared_ptr<Connection> connection);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    static bool answers(REFIID riid);
    ULONG AddRef() override { return DispatchObject::AddRef(); }
    ULONG Release() override { return DispatchObject::Release(); }
    HRESULT GetDatabase(QSqlDatabase* result) override;
    static const com::DispatchTable<ConnectionObject>& table();
    const std::shared_ptr<Connection>& connection() const { return m_connection; }
    void heldChanged(bool held);

    // This thread's object for the record's connection: the same object for as long as
    // the record holds the same connection. The caller gets a reference of its own.
    static ConnectionObject* forSharedConnection();
    // Makes the given object's connection the record's, so that reads give it back; given
    // none, the record lets go of its connection (the next read makes a new one). Either
    // way the component keeps no reference to the old one.
    static void replaceShared(ConnectionObject* object);

private:
    friend class com::DispatchObject<ConnectionObject>;
    ~ConnectionObject() = default;
    std::shared_ptr<Connection> m_connection;
};

// A forward-only result: EOF, Fields(name) and Item(name) giving the value of the
// current row, MoveNext and Close.
class RecordsetObject final : public com::DispatchObject<RecordsetObject>
{
public:
    explicit RecordsetObject(std::shared_ptr<Recordset> rows);

    static const com::DispatchTable<RecordsetObject>& table();
    void heldChanged(bool held);
    Recordset& rows() { return *m_rows; }

private:
    friend class com::DispatchObject<RecordsetObject>;
    ~RecordsetObject() = default;
    std::shared_ptr<Recordset> m_rows;
};

} // namespace ulmaro::automation
