// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <ulmaro/CurrentUser.h>
#include <ulmaro/DispatchTable.h>

namespace ulmaro::automation {

// The component's one public class. It keeps nothing of its own: every property reads
// or writes a field of this thread's current-user record, so all objects agree.
// Members never let a C++ exception out; failures come back as HRESULTs with the
// thread's error object set.
class clsCurrentUser final : public com::DispatchObject<clsCurrentUser, _clsCurrentUser>,
                             public ISupportErrorInfo
{
public:
    clsCurrentUser(); // runs the record's initialisation for a new object

    HRESULT QueryInterface(REFIID riid, void** object) override;
    static bool answers(REFIID riid);
    ULONG AddRef() override { return DispatchObject::AddRef(); }
    ULONG Release() override { return DispatchObject::Release(); }
    // A failing member sets the thread's error object.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    static const com::DispatchTable<clsCurrentUser>& table();
    void heldChanged(bool held);

    HRESULT get_ServerName(BSTR* result) override;
    HRESULT get_Database(BSTR* result) override;
    HRESULT get_UserID(BSTR* result) override;
    HRESULT get_ServerPassword(BSTR* result) override;
    HRESULT get_UlmaroPassword(BSTR* result) override;
    HRESULT get_Position(BSTR* result) override;
    HRESULT get_EmployeeName(BSTR* result) override;
    HRESULT get_Initial(BSTR* result) override;
    HRESULT get_Station(BSTR* result) override;
    HRESULT get_SQLConnection(IDispatch** result) override;
    HRESULT put_Connected(VARIANT_BOOL* booIsConnect) override;
    HRESULT get_Connected(VARIANT_BOOL* result) override;
    HRESULT put_PasswordDeptCode(BSTR strDeptCode) override;
    HRESULT get_PasswordDeptCode(BSTR* result) override;
    HRESULT put_EmployeeCode(BSTR strEmpCode) override;
    HRESULT get_EmployeeCode(BSTR* result) override;
    HRESULT put_UserRights(BSTR strEmpRights) override;
    HRESULT get_UserRights(BSTR* result) override;
    HRESULT put_Password(BSTR strPass) override;
    HRESULT get_Password(BSTR* result) override;
    HRESULT put_hwndParentForm(std::int32_t hwndParentForm) override;
    HRESULT get_hwndParentForm(std::int32_t* result) override;
    HRESULT Have_Rights(BSTR strProgRights, VARIANT_BOOL* result) override;
    HRESULT ShowMain() override;
    HRESULT Can_LogIn(BSTR* result) override;
    HRESULT get_DriverConnection(BSTR* result) override;
    HRESULT get_ConnectionStr(BSTR* result) override;
    HRESULT put_SQLConnection(IDispatch** connection) override;
    HRESULT ValidateUserID(BSTR* UserID, VARIANT_BOOL* AllowFingerScan, BSTR* result) override;
    HRESULT get_CompanyName(BSTR* result) override;
    HRESULT get_CompanyAddress(BSTR* result) override;

private:
    friend class com::DispatchObject<clsCurrentUser, _clsCurrentUser>;
    ~clsCurrentUser() = default;
};

} // namespace ulmaro::automation
