// SPDX-License-Identifier: LGPL-2.1-or-later
// For C++ hosts that run their own QtSql queries on the component's shared connection:
// query the SQLConnection object for this interface and take its QSqlDatabase. Use it on
// the thread that made the object, as every QSqlDatabase.
#pragma once

#include <ulmaro/CurrentUser.h>

#include <QSqlDatabase>

inline constexpr IID IID_IUlmaroSqlDatabase = {
    0xF70941CB, 0x0C3B, 0x4819, {0xAC, 0x7F, 0xCD, 0x10, 0xDE, 0x4B, 0xC9, 0x8A}};

struct IUlmaroSqlDatabase : IUnknown
{
    // The connection's database (open or not); E_POINTER for a null result.
    virtual HRESULT GetDatabase(QSqlDatabase* result) = 0;

protected:
    ~IUlmaroSqlDatabase() = default;
};
