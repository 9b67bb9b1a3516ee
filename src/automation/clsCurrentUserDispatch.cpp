// SPDX-License-Identifier: LGPL-2.1-or-later
// Late binding of clsCurrentUser: every entry calls the vtable member of the same slot,
// so both ways in behave alike. The table is in slot order (7 to 37).
#include "clsCurrentUser.h"

#include <ulmaro/ComSupport.h>

using namespace Qt::StringLiterals;

namespace ulmaro::automation {

namespace {

using com::Arguments;
using com::MemberSpec;
using Self = clsCurrentUser;
using Table = com::DispatchTable<Self>;

// Describes each member for late-bound calls: identifier, name, kind of call, parameters, and a
// function that unpacks the arguments, calls the member and packs its result into a VARIANT. Plain
// text properties are made by textGet and textPut; members with other types or optional arguments
// have their own lambdas. A property that is both read and written has two entries under one
// identifier, told apart by the kind.
constexpr WORD Get = DISPATCH_PROPERTYGET;
constexpr WORD Put = DISPATCH_PROPERTYPUT;
constexpr WORD Method = DISPATCH_METHOD;

// Serves methods as well when kind says so, as for Can_LogIn, which has the same signature as a
// text getter. The member pointer is captured by value because the entry outlives this call.
Table::Entry textGet(DISPID id, const QString& name, HRESULT (Self::*get)(BSTR*), WORD kind = Get)
{
    return {MemberSpec{id, name, kind}, [get](Self& self, Arguments&, VARIANT& result) {
                BSTR text = nullptr;
                const HRESULT hr = (self.*get)(&text);
                // The type is set only on success, so a failed call never leaves a VARIANT
                // claiming a string it does not hold. From here the string belongs to the VARIANT
                // and must not be freed in this function.
                if (SUCCEEDED(hr)) {
                    result.vt = VT_BSTR;
                    result.bstrVal = text;
                }
                return hr;
            }};
}

// A put has no result, so the VARIANT is ignored and the member's HRESULT is all that comes back.
Table::Entry textPut(DISPID id, const QString& name, const QString& param,
                     HRESULT (Self::*put)(BSTR))
{
    return {MemberSpec{id, name, Put, {{param, VT_BSTR}}},
            [put](Self& self, Arguments& args, VARIANT&) { return (self.*put)(args.bstr(0)); }};
}

} // namespace

const Table& clsCurrentUser::table()
{
    // Built once, on the first call, and shared by all objects; the language makes that first call
    // safe between threads. An entry's place follows its member's place in _clsCurrentUser:
    // reading SQLConnection is slot 16 and putting it slot 34, though both use 0x68030006.
    static const Table table(
        QString::fromUtf16(CurrentUserProgID),
        {
            textGet(0x6803000F, u"ServerName"_s, &Self::get_ServerName),
            textGet(0x6803000E, u"Database"_s, &Self::get_Database),
            textGet(0x6803000D, u"UserID"_s, &Self::get_UserID),
            textGet(0x6803000C, u"ServerPassword"_s, &Self::get_ServerPassword),
            textGet(0x6803000B, u"UlmaroPassword"_s, &Self::get_UlmaroPassword),
            textGet(0x6803000A, u"Position"_s, &Self::get_Position),
            textGet(0x68030009, u"EmployeeName"_s, &Self::get_EmployeeName),
            textGet(0x68030008, u"Initial"_s, &Self::get_Initial),
            textGet(0x68030007, u"Station"_s, &Self::get_Station),
            {MemberSpec{0x68030006, u"SQLConnection"_s, Get},
             [](Self& self, Arguments&, VARIANT& result) {
                 IDispatch* connection = nullptr;
                 const HRESULT hr = self.get_SQLConnection(&connection);
                 // As with texts, the object type is set only after success, since clearing a
                 // VT_DISPATCH value releases the pointer in it.
                 if (SUCCEEDED(hr)) {
                     result.vt = VT_DISPATCH;
                     result.pdispVal = connection;
                 }
                 return hr;
             }},
            // A boolean is stored as it comes; any other value is converted to one.
            {MemberSpec{0x68030005, u"Connected"_s, Put, {{u"booIsConnect"_s, VT_BOOL}}},
             [](Self& self, Arguments& args, VARIANT&) {
                 // The member takes a pointer, so the value needs a variable. It copies the value
                 // before it returns, so a local one lasts long enough.
                 VARIANT_BOOL value = args.boolean(0);
                 return self.put_Connected(&value);
             }},
            {MemberSpec{0x68030005, u"Connected"_s, Get},
             [](Self& self, Arguments&, VARIANT& result) {
                 // The member writes straight into the VARIANT, so the type can be set first. A
                 // boolean owns nothing that would have to be freed.
                 result.vt = VT_BOOL;
                 return self.get_Connected(&result.boolVal);
             }},
            textPut(0x68030004, u"PasswordDeptCode"_s, u"strDeptCode"_s,
                    &Self::put_PasswordDeptCode),
            textGet(0x68030004, u"PasswordDeptCode"_s, &Self::get_PasswordDeptCode),
            textPut(0x68030003, u"EmployeeCode"_s, u"strEmpCode"_s, &Self::put_EmployeeCode),
            textGet(0x68030003, u"EmployeeCode"_s, &Self::get_EmployeeCode),
            textPut(0x68030002, u"UserRights"_s, u"strEmpRights"_s, &Self::put_UserRights),
            textGet(0x68030002, u"UserRights"_s, &Self::get_UserRights),
            textPut(0x68030001, u"Password"_s, u"strPass"_s, &Self::put_Password),
            textGet(0x68030001, u"Password"_s, &Self::get_Password),
            {MemberSpec{0x68030000, u"hwndParentForm"_s, Put, {{u"hwndParentForm"_s, VT_I4}}},
             [](Self& self, Arguments& args, VARIANT&) {
                 return self.put_hwndParentForm(args.int32(0));
             }},
            {MemberSpec{0x68030000, u"hwndParentForm"_s, Get},
             [](Self& self, Arguments&, VARIANT& result) {
                 // The type must match the member written: lVal is the 32-bit field that VT_I4
                 // names.
                 result.vt = VT_I4;
                 return self.get_hwndParentForm(&result.lVal);
             }},
            {MemberSpec{0x60030010, u"Have_Rights"_s, Method, {{u"strProgRights"_s, VT_BSTR}}},
             [](Self& self, Arguments& args, VARIANT& result) {
                 // Unlike a text, this type may be set before a call that can fail, because
                 // clearing a boolean frees nothing.
                 result.vt = VT_BOOL;
                 return self.Have_Rights(args.bstr(0), &result.boolVal);
             }},
            {MemberSpec{0x60030011, u"ShowMain"_s, Method},
             [](Self& self, Arguments&, VARIANT&) { return self.ShowMain(); }},
            textGet(0x60030012, u"Can_LogIn"_s, &Self::Can_LogIn, Method),
            textGet(0x68030014, u"DriverConnection"_s, &Self::get_DriverConnection),
            textGet(0x68030013, u"ConnectionStr"_s, &Self::get_ConnectionStr),
            // A plain put of an object; put-by-reference is accepted as well.
            {MemberSpec{0x68030006,
                        u"SQLConnection"_s,
                        Put | DISPATCH_PROPERTYPUTREF,
                        {{u"SQLConnection"_s, VT_DISPATCH}}},
             [](Self& self, Arguments& args, VARIANT&) {
                 // Another object than a connection of the component is the wrong type
                 // of argument, as a typed parameter makes it for a late-bound client.
                 IDispatch* connection = args.object(0);
                 const HRESULT hr = self.put_SQLConnection(&connection);
                 // Every E_INVALIDARG takes this path, including one that hresultOf made from an
                 // Error. Other failures pass through unchanged, and a null object is no failure:
                 // it clears the shared connection.
                 return hr == E_INVALIDARG ? args.refuse(0) : hr;
             }},
            {MemberSpec{0x60030016,
                        u"ValidateUserID"_s,
                        Method,
                        {{u"UserID"_s, VT_BSTR, true}, {u"AllowFingerScan"_s, VT_BOOL, true}}},
             [](Self& self, Arguments& args, VARIANT& result) {
                 // Both arguments are read into locals first because the member takes pointers.
                 // Whether an argument was present, not its value, decides between that pointer
                 // and null: a call with only a number passes null for the flag, which the member
                 // takes as false.
                 BSTR number = args.bstr(0);
                 VARIANT_BOOL allow = args.boolean(1);
                 BSTR text = nullptr;
                 const HRESULT hr = self.ValidateUserID(args.present(0) ? &number : nullptr,
                                                        args.present(1) ? &allow : nullptr, &text);
                 // On failure the result stays untouched, as in textGet.
                 if (SUCCEEDED(hr)) {
                     result.vt = VT_BSTR;
                     result.bstrVal = text;
                 }
                 return hr;
             }},
            textGet(0x68030018, u"CompanyName"_s, &Self::get_CompanyName),
            textGet(0x68030017, u"CompanyAddress"_s, &Self::get_CompanyAddress),
        });
    return table;
}

} // namespace ulmaro::automation
