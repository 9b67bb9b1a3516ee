// SPDX-License-Identifier: LGPL-2.1-or-later
// The binary interface of the component object model as automation clients and servers
// use it: the types, the three base interfaces and the runtime functions, laid out as
// on Windows x64 and called with the platform's own C++ convention (`this` first), so a
// C client that declares a vtable as a struct of function pointers can call them too.
#pragma once

#include <cstdint>
#include <cstring>

// What the libraries export: everything else in them is hidden.
#define ULMARO_EXPORT __attribute__((visibility("default")))
#define ULMARO_COM_EXPORT extern "C" ULMARO_EXPORT

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// Points at the first UTF-16 unit; the byte count (uint32) sits just before it and a
// zero unit follows the text. A null BSTR reads as empty text.
using BSTR = OLECHAR*;

struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

constexpr HRESULT hresult(std::uint32_t code)
{
    return static_cast<HRESULT>(code);
}
constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = hresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresult(0x8002000F);
inline constexpr HRESULT RPC_E_WRONG_THREAD = hresult(0x8001010E);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154);
inline constexpr HRESULT SELFREG_E_TYPELIB = hresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = hresult(0x80040201);
inline constexpr HRESULT CO_E_CLASSSTRING = hresult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = hresult(0x800401F9);

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0fff,
};

// VariantChangeType flags: an object converts without its default member's value; a
// boolean becomes "True" or "False" rather than "-1" or "0".
inline constexpr WORD VARIANT_NOVALUEPROP = 0x1;
inline constexpr WORD VARIANT_ALPHABOOL = 0x2;

// Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_VALUE = 0; // an object's default member
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

struct IUnknown;
struct IDispatch;

struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        std::int16_t iVal;
        std::int32_t lVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        std::int16_t* piVal;
        std::int32_t* plVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
        void* record[2]; // the record pair gives the union its 16 bytes
    };
};
static_assert(sizeof(VARIANT) == 24);

struct DISPPARAMS
{
    VARIANT* rgvarg; // the last argument first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO
{
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    ULONG dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct ITypeInfo; // no type information is handed out

// The destructors are protected and not virtual: a virtual one would take vtable slots.
struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IDispatch : IUnknown
{
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;

protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(std::int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// An error object: what a failed call has to say, kept per thread by SetErrorInfo.
struct IErrorInfo : IUnknown
{
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(ULONG* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown
{
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(ULONG helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

// An object that answers S_OK for an interface whose failing calls set an error object.
struct ISupportErrorInfo : IUnknown
{
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// The standard marshaller of dual automation interfaces, named in registrations.
inline constexpr CLSID CLSID_PSOAInterface = {
    0x00020424, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;

// A server library's entry points, as the runtime finds them with dlsym.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

ULMARO_COM_EXPORT BSTR SysAllocString(LPCOLESTR text);
ULMARO_COM_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
ULMARO_COM_EXPORT void SysFreeString(BSTR text);
ULMARO_COM_EXPORT UINT SysStringLen(BSTR text);
ULMARO_COM_EXPORT UINT SysStringByteLen(BSTR text);

ULMARO_COM_EXPORT void VariantInit(VARIANT* variant);
ULMARO_COM_EXPORT HRESULT VariantClear(VARIANT* variant);
ULMARO_COM_EXPORT HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
ULMARO_COM_EXPORT HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source);
ULMARO_COM_EXPORT HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, WORD flags,
                                            VARTYPE type);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; StringFromGUID2 returns the units written
// with the terminator (39), or 0 when the buffer is too small.
ULMARO_COM_EXPORT int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
ULMARO_COM_EXPORT HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// Both look the class up in the class registry: the user's ($ULMARO_CLASS_REGISTRY, else
// $XDG_DATA_HOME/ulmaro/classes.reg) over the machine's (/etc/ulmaro/classes.reg).
ULMARO_COM_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
ULMARO_COM_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, std::uint32_t context, void* reserved,
                                           REFIID riid, void** object);
ULMARO_COM_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, std::uint32_t context,
                                           REFIID riid, void** object);
// A class object of this process, found before the class registry: a library that is
// already loaded serves its own class, so no second copy of it is loaded. Unlike
// Windows the runtime holds no reference: the caller keeps the object until it revokes.
ULMARO_COM_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory,
                                                std::uint32_t context, std::uint32_t flags,
                                                std::uint32_t* cookie);
ULMARO_COM_EXPORT HRESULT CoRevokeClassObject(std::uint32_t cookie);
// A ProgID of this process, looked up before the class registry's.
ULMARO_COM_EXPORT HRESULT UlmaroRegisterProgID(LPCOLESTR progId, REFCLSID clsid);
// The late-bound creation of a scripting client: by ProgID, answering IDispatch.
ULMARO_COM_EXPORT HRESULT UlmaroCreateObject(LPCOLESTR progId, IDispatch** object);
// The one object of an application class on this thread, created at the first request
// and kept until the thread ends: what a client uses when it calls members unqualified.
ULMARO_COM_EXPORT HRESULT UlmaroGetAppObject(REFCLSID clsid, REFIID riid, void** object);

// The thread's error object, as on Windows: SetErrorInfo replaces it (null clears it),
// GetErrorInfo hands it over and clears it (S_FALSE and null when there is none), and
// CreateErrorInfo makes a new one to fill. Every failing activation above sets one that
// says why, with the class registry's file and line where it is damaged.
ULMARO_COM_EXPORT HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
ULMARO_COM_EXPORT HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
ULMARO_COM_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** info);
