// SPDX-License-Identifier: LGPL-2.1-or-later
// The library as an in-process class server: its class factory, the four entry points
// a client or a registration tool calls, and the keys it registers.
#include "ServerLocks.h"
#include "clsCurrentUser.h"

#include <ulmaro/ClassRegistry.h>
#include <ulmaro/ComSupport.h>

#include <QFileInfo>
#include <QtDebug>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace ulmaro::automation {

namespace {

class ClassFactory final : public IClassFactory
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
    // The factory is one static object; a client's reference to it holds the library.
    ULONG AddRef() override
    {
        ++ServerLocks::otherObjects;
        return 2;
    }
    ULONG Release() override
    {
        --ServerLocks::otherObjects;
        return 1;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        try {
            clsCurrentUser* instance = clsCurrentUser::create();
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
        ServerLocks::locks += lock ? 1 : -1;
        return S_OK;
    }
};

ClassFactory factory;

const QString progId = QString::fromUtf16(CurrentUserProgID);
const QString typeLibraryVersion = u"2.3"_s;

QString libraryPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&libraryPath), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

HRESULT report(bool written, const QString& error)
{
    if (!written)
        qWarning().noquote() << error;
    return written ? S_OK : SELFREG_E_CLASS;
}

} // namespace

} // namespace ulmaro::automation

using namespace ulmaro;
using namespace ulmaro::automation;

ULMARO_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_clsCurrentUser))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}

ULMARO_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return ServerLocks::canUnload() ? S_OK : S_FALSE;
}

ULMARO_COM_EXPORT HRESULT DllRegisterServer()
{
    const QString library = libraryPath();
    if (library.isEmpty())
        return E_UNEXPECTED;
    const QString clsid = com::guidText(CLSID_clsCurrentUser);
    const QString libid = com::guidText(LIBID_Ulmaro_User);
    const QString iid = com::guidText(IID__clsCurrentUser);
    QString error;
    const bool written = com::ClassRegistry::update(
        [&](com::ClassRegistry& keys) {
            keys.setValue(progId, {}, progId);
            keys.setValue(progId + u"\\CLSID"_s, {}, clsid);
            const QString cls = u"CLSID\\"_s + clsid;
            keys.setValue(cls, {}, progId);
            keys.setValue(cls + u"\\ProgID"_s, {}, progId);
            keys.setValue(cls + u"\\InprocServer32"_s, {}, library);
            keys.setValue(cls + u"\\InprocServer32"_s, u"ThreadingModel"_s, u"Apartment"_s);
            keys.setValue(cls + u"\\TypeLib"_s, {}, libid);
            keys.setValue(cls + u"\\VERSION"_s, {}, typeLibraryVersion);
            const QString lib = u"TypeLib\\%1\\%2"_s.arg(libid, typeLibraryVersion);
            keys.setValue(lib, {}, u"Ulmaro_User"_s);
            keys.setValue(lib + u"\\0\\win32"_s, {}, library);
            keys.setValue(lib + u"\\FLAGS"_s, {}, u"0"_s);
            keys.setValue(lib + u"\\HELPDIR"_s, {}, QFileInfo(library).absolutePath());
            const QString itf = u"Interface\\"_s + iid;
            keys.setValue(itf, {}, u"_clsCurrentUser"_s);
            keys.setValue(itf + u"\\ProxyStubClsid32"_s, {}, com::guidText(CLSID_PSOAInterface));
            keys.setValue(itf + u"\\TypeLib"_s, {}, libid);
            keys.setValue(itf + u"\\TypeLib"_s, u"Version"_s, typeLibraryVersion);
        },
        &error);
    return report(written, error);
}

ULMARO_COM_EXPORT HRESULT DllUnregisterServer()
{
    const QString libid = com::guidText(LIBID_Ulmaro_User);
    QString error;
    const bool written = com::ClassRegistry::update(
        [&](com::ClassRegistry& keys) {
            keys.removeTree(progId);
            keys.removeTree(u"CLSID\\"_s + com::guidText(CLSID_clsCurrentUser));
            keys.removeTree(u"Interface\\"_s + com::guidText(IID__clsCurrentUser));
            keys.removeTree(u"TypeLib\\%1\\%2"_s.arg(libid, typeLibraryVersion));
            // The library's key goes only when no other version is registered under it.
            if (!keys.hasSubkeys(u"TypeLib\\"_s + libid))
                keys.removeTree(u"TypeLib\\"_s + libid);
        },
        &error);
    return report(written, error);
}
