// SPDX-License-Identifier: LGPL-2.1-or-later
// What a host program includes to use the log-on component: the class's identifiers and
// its dual interface. Create the class by ProgID (createCurrentUser below, or
// UlmaroCreateObject for late binding) once the component is registered with
// ulmaro-regsvr, then call the members; every member returns an HRESULT and gives its
// result through the last parameter. Texts are BSTRs the caller frees.
#pragma once

#include <ulmaro/Com.h>

// The class's name in the class registry: the library name, a full stop and the class.
inline constexpr char16_t CurrentUserProgID[] = u"Ulmaro_User.clsCurrentUser";

// Type library Ulmaro_User 2.3.
inline constexpr GUID LIBID_Ulmaro_User = {
    0x704249D5, 0xA9AD, 0x4211, {0x85, 0x15, 0x59, 0x27, 0x8C, 0x48, 0x51, 0x43}};
inline constexpr CLSID CLSID_clsCurrentUser = {
    0x39137C86, 0x4A71, 0x4C95, {0xA4, 0x81, 0xA4, 0x8E, 0x58, 0xAF, 0xC4, 0xD5}};
inline constexpr IID IID__clsCurrentUser = {
    0x99F9038D, 0x2EF8, 0x4B10, {0x8A, 0x98, 0x56, 0x49, 0x9A, 0xF5, 0xF7, 0xE6}};
// The interface identifiers of the three earlier versions; each gives the current one.
inline constexpr IID IID_clsCurrentUser___v0 = {
    0x1A76F5E4, 0xAAB7, 0x4D91, {0xA5, 0xCB, 0x3B, 0x57, 0x49, 0x24, 0x5F, 0x73}};
inline constexpr IID IID_clsCurrentUser___v1 = {
    0x3F8BE2DB, 0x8187, 0x4403, {0x82, 0x56, 0x94, 0x7C, 0x88, 0x07, 0x5A, 0x30}};
inline constexpr IID IID_clsCurrentUser___v2 = {
    0x86600FDF, 0x518D, 0x4DF5, {0xB4, 0x82, 0x95, 0xE8, 0xB1, 0x3C, 0x32, 0xB5}};

// Why ShowMain or ValidateUserID showed nothing; the thread's error object (GetErrorInfo)
// says more. Called from another thread than the host's user-interface thread they fail
// with RPC_E_WRONG_THREAD.
inline constexpr HRESULT CURRENTUSER_E_NODISPLAY = hresult(0x80040220); // no window possible
inline constexpr HRESULT CURRENTUSER_E_FORMSHOWN = hresult(0x800A0190); // run-time error 400

// Slots 7 to 37, in this order. SQLConnection is the shared connection as an object with
// Open(ConnectionString), Close(), State, ConnectionString and Execute(CommandText).
struct _clsCurrentUser : IDispatch
{
    virtual HRESULT get_ServerName(BSTR* result) = 0;
    virtual HRESULT get_Database(BSTR* result) = 0;
    virtual HRESULT get_UserID(BSTR* result) = 0;
    virtual HRESULT get_ServerPassword(BSTR* result) = 0;
    virtual HRESULT get_UlmaroPassword(BSTR* result) = 0;
    virtual HRESULT get_Position(BSTR* result) = 0;
    virtual HRESULT get_EmployeeName(BSTR* result) = 0;
    virtual HRESULT get_Initial(BSTR* result) = 0;
    virtual HRESULT get_Station(BSTR* result) = 0;
    virtual HRESULT get_SQLConnection(IDispatch** result) = 0;
    virtual HRESULT put_Connected(VARIANT_BOOL* booIsConnect) = 0;
    virtual HRESULT get_Connected(VARIANT_BOOL* result) = 0;
    virtual HRESULT put_PasswordDeptCode(BSTR strDeptCode) = 0;
    virtual HRESULT get_PasswordDeptCode(BSTR* result) = 0;
    virtual HRESULT put_EmployeeCode(BSTR strEmpCode) = 0;
    virtual HRESULT get_EmployeeCode(BSTR* result) = 0;
    virtual HRESULT put_UserRights(BSTR strEmpRights) = 0;
    virtual HRESULT get_UserRights(BSTR* result) = 0;
    virtual HRESULT put_Password(BSTR strPass) = 0;
    virtual HRESULT get_Password(BSTR* result) = 0;
    virtual HRESULT put_hwndParentForm(std::int32_t hwndParentForm) = 0;
    virtual HRESULT get_hwndParentForm(std::int32_t* result) = 0;
    virtual HRESULT Have_Rights(BSTR strProgRights, VARIANT_BOOL* result) = 0;
    virtual HRESULT ShowMain() = 0;
    virtual HRESULT Can_LogIn(BSTR* result) = 0;
    virtual HRESULT get_DriverConnection(BSTR* result) = 0;
    virtual HRESULT get_ConnectionStr(BSTR* result) = 0;
    virtual HRESULT put_SQLConnection(IDispatch** connection) = 0;
    // Either argument may be null (left out); neither is written to.
    virtual HRESULT ValidateUserID(BSTR* UserID, VARIANT_BOOL* AllowFingerScan, BSTR* result) = 0;
    virtual HRESULT get_CompanyName(BSTR* result) = 0;
    virtual HRESULT get_CompanyAddress(BSTR* result) = 0;

protected:
    ~_clsCurrentUser() = default;
};

// The component library also exports UlmaroComponentVersion (find it with dlsym in the
// library the class registry names): the version of the build that was loaded.
using UlmaroComponentVersionFunction = void (*)(int* major, int* minor, int* revision);

// A new object of the class, found by its ProgID in the class registry.
inline HRESULT createCurrentUser(_clsCurrentUser** object)
{
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(CurrentUserProgID, &clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__clsCurrentUser,
                            reinterpret_cast<void**>(object));
}

// The object a host uses without creating one: the same on every call on a thread.
inline HRESULT currentUserAppObject(_clsCurrentUser** object)
{
    return UlmaroGetAppObject(CLSID_clsCurrentUser, IID__clsCurrentUser,
                              reinterpret_cast<void**>(object));
}
