// SPDX-License-Identifier: LGPL-2.1-or-later
#include "clsCurrentUser.h"

#include "ConnectionObject.h"
#include "ServerLocks.h"
#include "db/LogonCheck.h"
#include "db/SharedObjects.h"
#include "platform/Error.h"
#include "state/CurrentUserState.h"
#include "state/Rights.h"
#include "ui/WidgetMessageBox.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <ulmaro/ComSupport.h>

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace ulmaro::automation {

namespace {

CurrentUserState& record()
{
    return currentUser();
}

HRESULT giveText(BSTR* result, const QString& text)
{
    if (!result)
        return E_POINTER;
    *result = com::toBstr(text);
    return *result ? S_OK : E_OUTOFMEMORY;
}

// Nothing thrown below may cross the interface.
template <typename F> HRESULT guarded(const char* member, F&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        qWarning("%s failed: %s", member, error.what());
        return E_UNEXPECTED;
    } catch (...) {
        qWarning("%s failed", member);
        return E_UNEXPECTED;
    }
}

} // namespace

clsCurrentUser::clsCurrentUser()
{
    initialiseForNewObject(record());
}

HRESULT clsCurrentUser::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID__clsCurrentUser ||
        riid == IID_clsCurrentUser___v0 || riid == IID_clsCurrentUser___v1 ||
        riid == IID_clsCurrentUser___v2)
        return giveInterface(object);
    *object = nullptr;
    return E_NOINTERFACE;
}

void clsCurrentUser::heldChanged(bool held)
{
    ServerLocks::classObjects += held ? 1 : -1;
}

HRESULT clsCurrentUser::get_ServerName(BSTR* r)
{
    return giveText(r, record().ServerName);
}
HRESULT clsCurrentUser::get_Database(BSTR* r)
{
    return giveText(r, record().Database);
}
HRESULT clsCurrentUser::get_UserID(BSTR* r)
{
    return giveText(r, record().UserID);
}
HRESULT clsCurrentUser::get_ServerPassword(BSTR* r)
{
    return giveText(r, record().ServerPassword);
}
HRESULT clsCurrentUser::get_UlmaroPassword(BSTR* r)
{
    return giveText(r, record().UlmaroPassword);
}
HRESULT clsCurrentUser::get_Position(BSTR* r)
{
    return giveText(r, record().Position);
}
HRESULT clsCurrentUser::get_EmployeeName(BSTR* r)
{
    return giveText(r, record().EmployeeName);
}
HRESULT clsCurrentUser::get_Initial(BSTR* r)
{
    return giveText(r, record().Initial);
}
HRESULT clsCurrentUser::get_Station(BSTR* r)
{
    return giveText(r, record().Station);
}
HRESULT clsCurrentUser::get_PasswordDeptCode(BSTR* r)
{
    return giveText(r, record().PasswordDeptCode);
}
HRESULT clsCurrentUser::get_EmployeeCode(BSTR* r)
{
    return giveText(r, record().EmployeeCode);
}
HRESULT clsCurrentUser::get_UserRights(BSTR* r)
{
    return giveText(r, record().UserRights);
}
HRESULT clsCurrentUser::get_Password(BSTR* r)
{
    return giveText(r, record().Password);
}
HRESULT clsCurrentUser::get_DriverConnection(BSTR* r)
{
    return giveText(r, record().DriverConnection);
}
HRESULT clsCurrentUser::get_CompanyName(BSTR* r)
{
    return giveText(r, record().CompanyName);
}
HRESULT clsCurrentUser::get_CompanyAddress(BSTR* r)
{
    return giveText(r, record().CompanyAddress);
}
HRESULT clsCurrentUser::get_ConnectionStr(BSTR* r)
{
    return giveText(r, QString());
}

HRESULT clsCurrentUser::get_SQLConnection(IDispatch** result)
{
    if (!result)
        return E_POINTER;
    return guarded("SQLConnection", [&] {
        *result = ConnectionObject::forSharedConnection();
        return S_OK;
    });
}

HRESULT clsCurrentUser::put_SQLConnection(IDispatch** connection)
{
    IDispatch* given = connection ? *connection : nullptr;
    if (!given) {
        replaceSharedConnection(nullptr);
        return S_OK;
    }
    com::ComPtr<IUnknown> own;
    if (FAILED(given->QueryInterface(IID_UlmaroConnectionObject, own.putVoid())))
        return E_INVALIDARG; // not a connection of this component: nothing changes
    return guarded("SQLConnection", [&] {
        static_cast<ConnectionObject*>(static_cast<IDispatch*>(own.get()))->becomeShared();
        return S_OK;
    });
}

HRESULT clsCurrentUser::put_Connected(VARIANT_BOOL* booIsConnect)
{
    if (!booIsConnect)
        return E_POINTER;
    record().Connected = *booIsConnect; // kept as given, not made -1
    return S_OK;
}

HRESULT clsCurrentUser::get_Connected(VARIANT_BOOL* result)
{
    if (!result)
        return E_POINTER;
    *result = record().Connected;
    return S_OK;
}

HRESULT clsCurrentUser::put_PasswordDeptCode(BSTR text)
{
    record().PasswordDeptCode = com::fromBstr(text);
    return S_OK;
}

HRESULT clsCurrentUser::put_EmployeeCode(BSTR)
{
    return S_OK; // takes its argument and stores nothing
}

HRESULT clsCurrentUser::put_UserRights(BSTR text)
{
    record().UserRights = com::fromBstr(text);
    return S_OK;
}

HRESULT clsCurrentUser::put_Password(BSTR text)
{
    record().Password = com::fromBstr(text);
    return S_OK;
}

HRESULT clsCurrentUser::put_hwndParentForm(std::int32_t window)
{
    record().hwndParentForm = window;
    return S_OK;
}

HRESULT clsCurrentUser::get_hwndParentForm(std::int32_t* result)
{
    if (!result)
        return E_POINTER;
    *result = record().hwndParentForm;
    return S_OK;
}

HRESULT clsCurrentUser::Have_Rights(BSTR strProgRights, VARIANT_BOOL* result)
{
    if (!result)
        return E_POINTER;
    try {
        *result = HasAnyRight(QStringView(strProgRights, SysStringLen(strProgRights)))
                      ? VARIANT_TRUE
                      : VARIANT_FALSE;
        return S_OK;
    } catch (const Error& error) {
        return error.kind() == Error::Kind::Overflow ? DISP_E_OVERFLOW : E_UNEXPECTED;
    }
}

HRESULT clsCurrentUser::ShowMain()
{
    return guarded("ShowMain", [] {
        frmMain::ShowMain();
        return S_OK;
    });
}

HRESULT clsCurrentUser::Can_LogIn(BSTR* result)
{
    if (!result)
        return E_POINTER;
    return guarded("Can_LogIn", [&] {
        WidgetMessageBox messages;
        return giveText(result, Can_Access(messages));
    });
}

HRESULT clsCurrentUser::ValidateUserID(BSTR* userId, VARIANT_BOOL* allowFingerScan, BSTR* result)
{
    if (!result)
        return E_POINTER;
    // A left-out number is empty text, a left-out flag false; neither is written to.
    const QString number = userId ? com::fromBstr(*userId) : QString();
    const bool allow = allowFingerScan && *allowFingerScan != VARIANT_FALSE;
    return guarded("ValidateUserID",
                   [&] { return giveText(result, ulmaro::ValidateUserID(number, allow)); });
}

} // namespace ulmaro::automation
