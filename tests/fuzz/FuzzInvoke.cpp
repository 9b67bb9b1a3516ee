// SPDX-License-Identifier: LGPL-2.1-or-later
// IDispatch::Invoke on clsCurrentUser with arbitrary DISPIDs, flags and arguments
// (types, counts, by reference, named). The members that open a window or a message box
// are left out; every other call must answer with an HRESULT and leave memory sound.
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>

#include <cstdint>
#include <vector>

// The standard entry point of an in-process COM server, declared here so that the class factory
// can be fetched by a direct call, with no registration or CoCreateInstance.
extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID, void**);

namespace {

// An input byte picks an entry modulo the 25 here: 30 gives index 5, 0x6803000A. Adding or
// reordering entries therefore changes what a saved input calls. The standard ids 0 (value), -1
// (unknown) and -3 (property put) are tried as member ids too.
const DISPID dispids[] = {0x6803000F, 0x6803000E, 0x6803000D, 0x6803000C, 0x6803000B,
                          0x6803000A, 0x68030009, 0x68030008, 0x68030007, 0x68030006,
                          0x68030005, 0x68030004, 0x68030003, 0x68030002, 0x68030001,
                          0x68030000, 0x60030010, 0x68030014, 0x68030013, 0x68030018,
                          0x68030017, 0,          -1,         -3,         0x12345};

// Reads the input a byte at a time; zeros once it runs out.
struct Bytes
{
    // Borrowed from the fuzzer and moved forward together with `size`; code that takes bytes in
    // bulk must adjust both.
    const std::uint8_t* data;
    std::size_t size;
    // At the end it returns 0 without moving `data`, so a short input still makes a complete call.
    std::uint8_t next() { return size ? (--size, *data++) : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One object serves every input in the process, so state left by one call is there for the
    // next. It is never released; only the factory is, once the object exists.
    static IDispatch* user = [] {
        IClassFactory* factory = nullptr;
        DllGetClassObject(CLSID_clsCurrentUser, IID_IClassFactory,
                          reinterpret_cast<void**>(&factory));
        IDispatch* object = nullptr;
        factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
        factory->Release();
        return object;
    }();
    Bytes in{data, size};
    const DISPID id = dispids[in.next() % std::size(dispids)];
    // Four bits cover method, get, put and put-by-reference in any mixture, including none: 0x13
    // gives 3, method and get together.
    const WORD flags = in.next() & 0x0F;
    // At most 3, which the four-element arrays below rely on.
    const UINT count = in.next() % 4;
    // May exceed the argument count by one, to try an inconsistent DISPPARAMS: with no arguments,
    // a byte of 1 still gives min(1, 1) = 1 name.
    const UINT named = std::min<UINT>(in.next() % 3, count + 1);

    // Storage the by-reference arguments point at, and the values.
    std::int16_t shorts[4];
    std::int32_t longs[4];
    VARIANT_BOOL booleans[4];
    BSTR texts[4] = {};
    IDispatch* objects[4];
    VARIANT inner[4];
    std::vector<VARIANT> args(count);
    for (UINT i = 0; i < count; ++i) {
        VARIANT& v = args[i];
        VariantInit(&v);
        VariantInit(&inner[i]);
        const std::uint8_t kind = in.next();
        // The top bit asks for a reference and the whole byte modulo 9 picks the type: 0x83 is
        // 131, which gives 5, a BSTR by reference. Empty, null and error ignore the bit; the
        // nested variant is always by reference.
        const bool byRef = kind & 0x80;
        const std::int32_t number = std::int32_t(in.next() << 24 | in.next() << 8 | in.next());
        shorts[i] = std::int16_t(number);
        longs[i] = number;
        booleans[i] = std::int16_t(number);
        objects[i] = (number & 1) ? user : nullptr;
        const std::size_t length = std::min<std::size_t>(in.next(), in.size / 2);
        // Allocated for every argument, even one whose type makes no use of it, so the cleanup can
        // free by count alone.
        texts[i] = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(in.data), UINT(length));
        in.data += length * 2;
        in.size -= length * 2;
        switch (kind % 9) {
        case 0:
            v.vt = VT_EMPTY;
            break;
        case 1:
            v.vt = VT_NULL;
            break;
        case 2:
            v.vt = byRef ? VT_BYREF | VT_I2 : VT_I2;
            byRef ? void(v.piVal = &shorts[i]) : void(v.iVal = shorts[i]);
            break;
        case 3:
            v.vt = byRef ? VT_BYREF | VT_I4 : VT_I4;
            byRef ? void(v.plVal = &longs[i]) : void(v.lVal = longs[i]);
            break;
        case 4:
            v.vt = byRef ? VT_BYREF | VT_BOOL : VT_BOOL;
            byRef ? void(v.pboolVal = &booleans[i]) : void(v.boolVal = booleans[i]);
            break;
        case 5:
            v.vt = byRef ? VT_BYREF | VT_BSTR : VT_BSTR;
            byRef ? void(v.pbstrVal = &texts[i]) : void(v.bstrVal = texts[i]);
            break;
        case 6:
            v.vt = byRef ? VT_BYREF | VT_DISPATCH : VT_DISPATCH;
            byRef ? void(v.ppdispVal = &objects[i]) : void(v.pdispVal = objects[i]);
            break;
        case 7:
            v.vt = VT_ERROR;
            // DISP_E_PARAMNOTFOUND is how COM marks an optional argument left out.
            v.scode = (number & 1) ? DISP_E_PARAMNOTFOUND : number;
            break;
        case 8:
            // Shares the BSTR with texts[i]. Neither `inner` nor `args` is cleared later, as that
            // would free the string a second time and release an object reference that was never
            // added.
            inner[i].vt = VT_BSTR;
            inner[i].bstrVal = texts[i];
            v.vt = VT_BYREF | VT_VARIANT;
            v.pvarVal = &inner[i];
            break;
        }
    }
    std::vector<DISPID> names(named);
    // Besides the property-put name, gives ids from -1 to 2, which need not fit the member called.
    for (DISPID& n : names)
        n = (in.next() & 1) ? DISPID_PROPERTYPUT : DISPID(in.next() % 4) - 1;
    DISPPARAMS params{args.data(), names.data(), count, named};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argError = 0;
    // The result pointer is null for some inputs, as a caller that wants no value may pass. The
    // HRESULT is not examined: any answer will do.
    user->Invoke(id, IID_NULL, 0, flags, &params, (in.next() & 1) ? &result : nullptr, &exception,
                 &argError);
    // The caller owns the result and the exception strings. Both start out empty, so freeing them
    // is also right when the call set nothing.
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    for (UINT i = 0; i < count; ++i)
        SysFreeString(texts[i]); // the caller's own, by value or by reference
    return 0;
}
