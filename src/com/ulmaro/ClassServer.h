// SPDX-License-Identifier: LGPL-2.1-or-later
// What a small in-process server library needs besides its class: a class factory and
// the registration of its class under a ProgID.
#pragma once

#include <ulmaro/Com.h>

#include <QString>

#include <atomic>
#include <new>

namespace ulmaro::com {

// Writes (or removes) the keys of one class: <ProgID>\CLSID, CLSID\{clsid} with its
// ProgID and InprocServer32 (the library, apartment threading). False with *error set
// when the class registry cannot be read or written.
ULMARO_EXPORT bool registerInprocServer(const QString& progId, REFCLSID clsid,
                                        const QString& library, QString* error);
ULMARO_EXPORT bool unregisterInprocServer(const QString& progId, REFCLSID clsid, QString* error);

// The absolute path of the library that holds the given address. Give the address of a
// function with internal linkage: an exported name may resolve to another library's.
ULMARO_EXPORT QString libraryOf(const void* address);

// A factory for class T (made with T::create()); its references and locks keep the
// library loaded, which canUnload() tells.
template <typename T> class ClassFactory final : public IClassFactory
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_holds; }
    ULONG Release() override { return --m_holds; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        try {
            T* instance = T::create();
            const HRESULT hr = instance->QueryInterface(riid, object);
            instance->Release();
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT LockServer(std::int32_t lock) override
    {
        m_holds += lock ? 1 : -1;
        return S_OK;
    }
    bool canUnload() const { return m_holds == 0; }

private:
    std::atomic<long> m_holds{0};
};

// What the four exported entry points of a library serving one class do; the library's
// DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer call these.
// library is the library's own path (see libraryOf).
template <typename T> class SingleClassServer
{
public:
    SingleClassServer(const CLSID& clsid, QString progId)
        : m_clsid(clsid), m_progId(std::move(progId))
    {
    }

    HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object)
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return clsid == m_clsid ? m_factory.QueryInterface(riid, object)
                                : CLASS_E_CLASSNOTAVAILABLE;
    }
    HRESULT canUnloadNow(bool objectsAlive) const
    {
        return m_factory.canUnload() && !objectsAlive ? S_OK : S_FALSE;
    }
    HRESULT registerServer(const QString& library) const
    {
        QString error;
        return registerInprocServer(m_progId, m_clsid, library, &error) ? S_OK : SELFREG_E_CLASS;
    }
    HRESULT unregisterServer() const
    {
        QString error;
        return unregisterInprocServer(m_progId, m_clsid, &error) ? S_OK : SELFREG_E_CLASS;
    }

private:
    CLSID m_clsid;
    QString m_progId;
    ClassFactory<T> m_factory;
};

} // namespace ulmaro::com

// The four entry points of a library that serves one class through a SingleClassServer
// named server; objectsAlive is an expression that is true while objects of the class live.
#define ULMARO_SINGLE_CLASS_SERVER_ENTRY_POINTS(server, objectsAlive)                              \
    namespace {                                                                                    \
    /* An address inside this library: an exported name may resolve to another's. */               \
    void ulmaroServerAnchor() {}                                                                   \
    }                                                                                              \
    ULMARO_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)        \
    {                                                                                              \
        return (server).getClassObject(clsid, riid, object);                                       \
    }                                                                                              \
    ULMARO_COM_EXPORT HRESULT DllCanUnloadNow()                                                    \
    {                                                                                              \
        return (server).canUnloadNow(objectsAlive);                                                \
    }                                                                                              \
    ULMARO_COM_EXPORT HRESULT DllRegisterServer()                                                  \
    {                                                                                              \
        return (server).registerServer(                                                            \
            ::ulmaro::com::libraryOf(reinterpret_cast<const void*>(&ulmaroServerAnchor)));         \
    }                                                                                              \
    ULMARO_COM_EXPORT HRESULT DllUnregisterServer()                                                \
    {                                                                                              \
        return (server).unregisterServer();                                                        \
    }
