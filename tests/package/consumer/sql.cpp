// SPDX-License-Identifier: LGPL-2.1-or-later
// Compiles against the SQL header: the QSqlDatabase of the shared connection.
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUserSql.h>

int main()
{
    _clsCurrentUser* user = nullptr;
    if (FAILED(createCurrentUser(&user)))
        return 1;
    IDispatch* connection = nullptr;
    user->get_SQLConnection(&connection);
    IUlmaroSqlDatabase* sql = nullptr;
    connection->QueryInterface(IID_IUlmaroSqlDatabase, reinterpret_cast<void**>(&sql));
    QSqlDatabase database;
    const bool ok = sql && SUCCEEDED(sql->GetDatabase(&database));
    if (sql)
        sql->Release();
    connection->Release();
    user->Release();
    return ok ? 0 : 1;
}
