// SPDX-License-Identifier: LGPL-2.1-or-later
#include <ulmaro/ClassRegistry.h>
#include <ulmaro/ClassServer.h>
#include <ulmaro/ComSupport.h>

#include <QFileInfo>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace ulmaro::com {

// Writes and removes the registry entries that lead a client to an in-process server, and finds
// the library file that holds a given address. Both registry functions pass their edits to
// ClassRegistry::update in a single callback and return its result. The entries link both ways
// between ProgID and CLSID.
bool registerInprocServer(const QString& progId, REFCLSID clsid, const QString& library,
                          QString* error)
{
    const QString cls = u"CLSID\\"_s + guidText(clsid);
    return ClassRegistry::update(
        [&](ClassRegistry& keys) {
            keys.setValue(progId, {}, progId);
            keys.setValue(progId + u"\\CLSID"_s, {}, guidText(clsid));
            keys.setValue(cls, {}, progId);
            keys.setValue(cls + u"\\ProgID"_s, {}, progId);
            keys.setValue(cls + u"\\InprocServer32"_s, {}, library);
            keys.setValue(cls + u"\\InprocServer32"_s, u"ThreadingModel"_s, u"Apartment"_s);
        },
        error);
}

bool unregisterInprocServer(const QString& progId, REFCLSID clsid, QString* error)
{
    return ClassRegistry::update(
        [&](ClassRegistry& keys) {
            keys.removeTree(progId);
            keys.removeTree(u"CLSID\\"_s + guidText(clsid));
        },
        error);
}

QString libraryOf(const void* address)
{
    Dl_info info{};
    // dladdr names the shared object that contains the address; that name may be relative, so it
    // is made absolute below.
    if (!dladdr(address, &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

} // namespace ulmaro::com
