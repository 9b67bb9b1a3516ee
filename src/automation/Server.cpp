// SPDX-License-Identifier: LGPL-2.1-or-later
// The library as an in-process class server: its class factory, the four entry points
// a client or a registration tool calls, and the keys it registers.
#include "ServerLocks.h"
#include "clsCurrentUser.h"
#include "platform/Logging.h"

#include <ulmaro/ClassRegistry.h>
#include <ulmaro/ClassServer.h>
#include <ulmaro/ComSupport.h>

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace ulmaro::automation {

namespace {

// Its references and locks keep the library loaded, as live objects do.
com::ClassFactory<clsCurrentUser> factory;

// While the library is loaded its class is served from here, whatever the class
// registry names: the dialogs' own objects (the fingerprint bridge makes one) must share
// this copy's current-user record.
struct ProcessRegistration
{
    std::uint32_t cookie = 0;
    ProcessRegistration()
    {
        CoRegisterClassObject(CLSID_clsCurrentUser, &factory, CLSCTX_INPROC_SERVER, 0, &cookie);
        UlmaroRegisterProgID(CurrentUserProgID, CLSID_clsCurrentUser);
    }
    ~ProcessRegistration() { CoRevokeClassObject(cookie); }
} processRegistration;

const QString progId = QString::fromUtf16(CurrentUserProgID);
const QString typeLibraryVersion = u"2.3"_s;

QString libraryPath()
{
    return com::libraryOf(reinterpret_cast<const void*>(&libraryPath));
}

HRESULT report(bool written, const QString& error)
{
    if (!written)
        qCWarning(componentLog).noquote() << error;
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
    return ServerLocks::canUnload() && factory.canUnload() ? S_OK : S_FALSE;
}

namespace {
template <typename F> HRESULT guardedEntry(F&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT registerServer()
{
    const QString library = libraryPath();
    if (library.isEmpty())
        return E_UNEXPECTED;
    const QString clsid = com::guidText(CLSID_clsCurrentUser);
    const QString libid = com::guidText(LIBID_Ulmaro_User);
    const QString iid = com::guidText(IID__clsCurrentUser);
    QString error;
    if (!com::registerInprocServer(progId, CLSID_clsCurrentUser, library, &error))
        return report(false, error);
    const bool written = com::ClassRegistry::update(
        [&](com::ClassRegistry& keys) {
            const QString cls = u"CLSID\\"_s + clsid;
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

HRESULT unregisterServer()
{
    const QString libid = com::guidText(LIBID_Ulmaro_User);
    QString error;
    if (!com::unregisterInprocServer(progId, CLSID_clsCurrentUser, &error))
        return report(false, error);
    const bool written = com::ClassRegistry::update(
        [&](com::ClassRegistry& keys) {
            keys.removeTree(u"Interface\\"_s + com::guidText(IID__clsCurrentUser));
            keys.removeTree(u"TypeLib\\%1\\%2"_s.arg(libid, typeLibraryVersion));
            // The library's key goes only when no other version is registered under it.
            if (!keys.hasSubkeys(u"TypeLib\\"_s + libid))
                keys.removeTree(u"TypeLib\\"_s + libid);
        },
        &error);
    return report(written, error);
}
} // namespace

ULMARO_COM_EXPORT HRESULT DllRegisterServer()
{
    return guardedEntry(registerServer);
}

ULMARO_COM_EXPORT HRESULT DllUnregisterServer()
{
    return guardedEntry(unregisterServer);
}
