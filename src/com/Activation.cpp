// SPDX-License-Identifier: LGPL-2.1-or-later
// Finding a class in the class registry, loading its server library and creating it.
#include <ulmaro/ClassRegistry.h>
#include <ulmaro/Com.h>
#include <ulmaro/ComSupport.h>

#include <QFile>
#include <QHash>
#include <QMutex>

#include <dlfcn.h>

#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace ulmaro::com {

namespace {

// Turns a ProgID or class id into a live object. The usual lookup tries the classes registered
// inside this process, then the merged class registry files, which name the server library to
// load; that library's DllGetClassObject gives a factory, and the factory the object. The
// machine-only path skips the process's own table and the user's file. The exported functions
// return codes, with reasons passed through the thread's error object, and createObject turns a
// failure into a ComError. The process table is shared between threads under one mutex.
const QString runtimeSource = u"Ulmaro.Com"_s;

// A failed activation says why through the thread's error object.
HRESULT failure(HRESULT code, const QString& why)
{
    setErrorInfo(runtimeSource, why);
    return code;
}

// Server libraries stay loaded once loaded: a client may still hold their objects.
DllGetClassObjectFunction entryPoint(const QString& library, HRESULT* hr)
{
    // Held across lookup, load and insert, so two threads asking for the same library cannot both
    // load it. The mutex is not recursive: code run by dlopen must not come back here on the same
    // thread.
    static QMutex mutex;
    static QHash<QString, void*> loaded;
    QMutexLocker locker(&mutex);
    void* handle = loaded.value(library);
    if (!handle) {
        // RTLD_NOW makes a missing symbol fail here, where dlerror can explain it, and not at some
        // later call. RTLD_LOCAL keeps one server's symbols out of the lookups of libraries loaded
        // after it; each server exports the same entry point name.
        handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *hr = failure(CO_E_DLLNOTFOUND, u"The library %1 cannot be loaded: %2"_s.arg(
                                                library, QString::fromLocal8Bit(dlerror())));
            return nullptr;
        }
        // Remembered before the entry point is looked up, so a library without one stays loaded
        // and fails at dlsym on later calls too.
        loaded.insert(library, handle);
    }
    auto function = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
    // The result code is written only on failure; the caller sets it to S_OK beforehand.
    if (!function)
        *hr = failure(CO_E_ERRORINDLL, u"The library %1 is not a class server"_s.arg(library));
    return function;
}

struct ProcessClass
{
    std::uint32_t cookie;
    CLSID clsid;
    // Borrowed: registering adds no reference, so the factory must stay alive until its cookie is
    // revoked.
    IUnknown* factory;
};

// The classes and ProgIDs registered by the libraries of this process.
struct ProcessClasses
{
    QMutex mutex;
    std::vector<ProcessClass> classes;
    QHash<QString, CLSID> progIds; // keyed in lower case
    std::uint32_t nextCookie = 1;
};

ProcessClasses& processClasses()
{
    // Built on first use, so a registration made while a library's static objects are being
    // constructed finds the table ready.
    static ProcessClasses registered;
    return registered;
}

// Gives the earliest registration when a class was registered twice; the later one takes over once
// the first is revoked. The pointer comes without a reference of its own, and null means the
// registry files must be asked.
IUnknown* processClassObject(REFCLSID clsid)
{
    ProcessClasses& p = processClasses();
    QMutexLocker locker(&p.mutex);
    for (const ProcessClass& c : p.classes)
        if (c.clsid == clsid)
            return c.factory;
    return nullptr;
}

// Reads the default value of the ProgID's CLSID subkey and parses it as a class id. The where text
// only serves the message, telling the user which files were searched.
HRESULT clsidFromRegistry(const ClassRegistry& registry, const QString& progId,
                          const QString& where, CLSID* clsid)
{
    const std::optional<QString> text = registry.value(progId + u"\\CLSID"_s);
    if (!text)
        return failure(CO_E_CLASSSTRING,
                       u"%1 is not registered (no such ProgID in %2)"_s.arg(progId, where));
    if (FAILED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(text->utf16()), clsid)))
        return failure(CO_E_CLASSSTRING, u"The registration of %1 is damaged"_s.arg(progId));
    return S_OK;
}

// Reads the library's path from the class's InprocServer32 key, loads it through entryPoint and
// asks it for the class object. An empty path counts as not registered.
HRESULT classObjectFromRegistry(const ClassRegistry& registry, REFCLSID clsid, REFIID riid,
                                void** object)
{
    const std::optional<QString> library =
        registry.value(u"CLSID\\%1\\InprocServer32"_s.arg(guidText(clsid)));
    if (!library || library->isEmpty())
        return failure(REGDB_E_CLASSNOTREG,
                       u"The class %1 is not registered"_s.arg(guidText(clsid)));
    HRESULT hr = S_OK;
    DllGetClassObjectFunction function = entryPoint(*library, &hr);
    if (!function)
        return hr;
    hr = function(clsid, riid, object);
    // Replaces any reason the library left with a message naming both library and class, but keeps
    // the library's own code.
    if (FAILED(hr))
        return failure(hr, u"The library %1 does not give the class %2: %3"_s.arg(
                               *library, guidText(clsid), describeHresult(hr)));
    return hr;
}

// The class the machine's registry names, never one of this process or of the user's.
HRESULT createFromMachine(const QString& progId, IDispatch** object)
{
    QString error;
    const std::optional<ClassRegistry> registry =
        ClassRegistry::load(ClassRegistry::machinePath(), &error);
    if (!registry)
        return failure(REGDB_E_CLASSNOTREG, error);
    CLSID clsid;
    HRESULT hr = clsidFromRegistry(*registry, progId, ClassRegistry::machinePath(), &clsid);
    if (FAILED(hr))
        return hr;
    ComPtr<IClassFactory> factory;
    hr = classObjectFromRegistry(*registry, clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr))
        return hr;
    // Clears what an earlier call on this thread left behind, so that a reason found after a
    // failure belongs to this CreateInstance.
    SetErrorInfo(0, nullptr);
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object));
    if (FAILED(hr)) {
        const std::optional<ErrorDescription> why = takeErrorInfo(); // the server's reason
        // The reason is set again after being taken, because createObject reads it once more to
        // build its exception.
        return why ? (setErrorInfo(why->source, why->description), hr)
                   : failure(hr, u"The class %1 could not be created: %2"_s.arg(
                                     progId, describeHresult(hr)));
    }
    return hr;
}

} // namespace

QString describeHresult(HRESULT code)
{
    switch (code) {
    case REGDB_E_CLASSNOTREG:
        return u"Class not registered"_s;
    case CO_E_CLASSSTRING:
        return u"Invalid class string"_s;
    case CO_E_DLLNOTFOUND:
        return u"The class's library was not found"_s;
    case CO_E_ERRORINDLL:
        return u"The class's library is not a class server"_s;
    case CLASS_E_CLASSNOTAVAILABLE:
        return u"The library does not offer the class"_s;
    case E_NOINTERFACE:
        return u"No such interface supported"_s;
    case E_OUTOFMEMORY:
        return u"Out of memory"_s;
    case E_INVALIDARG:
        return u"Invalid argument"_s;
    case E_POINTER:
        return u"Invalid pointer"_s;
    case DISP_E_MEMBERNOTFOUND:
        return u"Member not found"_s;
    case DISP_E_UNKNOWNNAME:
        return u"Unknown name"_s;
    case DISP_E_TYPEMISMATCH:
        return u"Type mismatch"_s;
    case DISP_E_PARAMNOTFOUND:
        return u"Parameter not found"_s;
    case DISP_E_BADPARAMCOUNT:
        return u"Invalid number of parameters"_s;
    case DISP_E_PARAMNOTOPTIONAL:
        return u"Parameter not optional"_s;
    case DISP_E_OVERFLOW:
        return u"Overflow"_s;
    case DISP_E_EXCEPTION:
        return u"Exception occurred"_s;
    default:
        // Failure codes are negative as signed numbers; the unsigned cast keeps them to eight hex
        // digits, so E_FAIL shows as 0x80004005.
        return u"Error 0x%1"_s.arg(static_cast<std::uint32_t>(code), 8, 16, QLatin1Char('0'));
    }
}

ComError::ComError(HRESULT code, const QString& description)
    : std::runtime_error(description.toStdString()), m_code(code),
      m_description(description.isEmpty() ? describeHresult(code) : description)
{
}

ComPtr<IDispatch> createObject(const QString& progId)
{
    return createObject(progId, Registries::UserOverMachine);
}

// Both routes report through an HRESULT and the thread's error object. On failure the description
// found there becomes the exception's text; without one, the ProgID and the code's own description
// are used.
ComPtr<IDispatch> createObject(const QString& progId, Registries registries)
{
    ComPtr<IDispatch> object;
    const HRESULT hr =
        registries == Registries::MachineOnly
            ? createFromMachine(progId, object.put())
            : UlmaroCreateObject(reinterpret_cast<LPCOLESTR>(progId.utf16()), object.put());
    if (FAILED(hr)) {
        const std::optional<ErrorDescription> why = takeErrorInfo();
        throw ComError(hr, why && !why->description.isEmpty()
                               ? why->description
                               : u"%1: %2"_s.arg(progId, describeHresult(hr)));
    }
    return object;
}

} // namespace ulmaro::com

using namespace ulmaro::com;

// The context and flags arguments are ignored. Registering a class again adds a second entry with
// its own cookie, and each cookie must be revoked separately.
ULMARO_COM_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, std::uint32_t,
                                                std::uint32_t, std::uint32_t* cookie)
{
    if (!factory || !cookie)
        return E_INVALIDARG;
    ProcessClasses& p = processClasses();
    QMutexLocker locker(&p.mutex);
    *cookie = p.nextCookie++;
    p.classes.push_back({*cookie, clsid, factory});
    return S_OK;
}

ULMARO_COM_EXPORT HRESULT CoRevokeClassObject(std::uint32_t cookie)
{
    ProcessClasses& p = processClasses();
    QMutexLocker locker(&p.mutex);
    const auto gone =
        std::erase_if(p.classes, [&](const ProcessClass& c) { return c.cookie == cookie; });
    // An unknown or already revoked cookie erases nothing and is reported as an invalid argument.
    return gone ? S_OK : E_INVALIDARG;
}

ULMARO_COM_EXPORT HRESULT UlmaroRegisterProgID(LPCOLESTR progId, REFCLSID clsid)
{
    if (!progId)
        return E_INVALIDARG;
    ProcessClasses& p = processClasses();
    QMutexLocker locker(&p.mutex);
    // Registering a name again, in whatever letter case, replaces its earlier class.
    p.progIds.insert(QString::fromUtf16(progId).toLower(), clsid);
    return S_OK;
}

// A ProgID registered in this process wins over the files. The files are read afresh on each call
// that reaches them, so a changed registration is seen without a restart.
ULMARO_COM_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    const QString name = QString::fromUtf16(progId);
    {
        // The inner block ends the lock before the registry files are read, so slow file access
        // does not hold up other threads.
        ProcessClasses& p = processClasses();
        QMutexLocker locker(&p.mutex);
        const auto found = p.progIds.constFind(name.toLower());
        if (found != p.progIds.constEnd()) {
            *clsid = *found;
            return S_OK;
        }
    }
    QString error;
    const std::optional<ClassRegistry> registry = ClassRegistry::loadMerged(&error);
    if (!registry)
        return failure(REGDB_E_CLASSNOTREG, error);
    return clsidFromRegistry(*registry, name,
                             u"%1 or %2"_s.arg(ClassRegistry::path(), ClassRegistry::machinePath()),
                             clsid);
}

ULMARO_COM_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, std::uint32_t context, void*,
                                           REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // Only in-process servers exist here; a context without that bit fails before any lookup.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // QueryInterface gives the caller its own reference, since the table's pointer carries none.
    if (IUnknown* factory = processClassObject(clsid))
        return factory->QueryInterface(riid, object);
    QString error;
    const std::optional<ClassRegistry> registry = ClassRegistry::loadMerged(&error);
    if (!registry)
        return failure(REGDB_E_CLASSNOTREG, error);
    return classObjectFromRegistry(*registry, clsid, riid, object);
}

ULMARO_COM_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, std::uint32_t context,
                                           REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.putVoid());
    // Returns before the error object is cleared below, so the reason set by the lookup still
    // reaches the caller.
    if (FAILED(hr))
        return hr;
    SetErrorInfo(0, nullptr);
    const HRESULT created = factory->CreateInstance(outer, riid, object);
    if (FAILED(created)) {
        // The server's own reason when it gave one.
        const std::optional<ErrorDescription> why = takeErrorInfo();
        return why ? (setErrorInfo(why->source, why->description), created)
                   : failure(created, u"The class %1 could not be created: %2"_s.arg(
                                          guidText(clsid), describeHresult(created)));
    }
    return created;
}

// Joins the two lookups: ProgID to class id, then class id to object. A null ProgID is turned down
// by CLSIDFromProgID, and the output is already null by then.
ULMARO_COM_EXPORT HRESULT UlmaroCreateObject(LPCOLESTR progId, IDispatch** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(object));
}

// Gives one shared object per class and thread: the first call creates it, later calls on that
// thread query the same one. Another thread gets an object of its own.
ULMARO_COM_EXPORT HRESULT UlmaroGetAppObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    struct Less
    {
        bool operator()(const CLSID& a, const CLSID& b) const
        {
            // The order of the bytes has no meaning; the map only needs it to be consistent.
            return std::memcmp(&a, &b, sizeof(CLSID)) < 0;
        }
    };
    // Released when the thread ends, as the client's runtime would at its exit.
    struct Objects
    {
        std::map<CLSID, ComPtr<IUnknown>, Less> byClass;
    };
    thread_local Objects objects;
    // Makes an empty slot for a new class. A std::map reference stays valid if creating the object
    // adds other classes to the map meanwhile.
    ComPtr<IUnknown>& held = objects.byClass[clsid];
    if (!held) {
        const HRESULT hr =
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, held.putVoid());
        if (FAILED(hr)) {
            // Drops the empty slot. The reference to it is dead from here on, so the function must
            // return without touching it.
            objects.byClass.erase(clsid);
            return hr;
        }
    }
    return held->QueryInterface(riid, object);
}
