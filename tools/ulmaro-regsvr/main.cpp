// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-regsvr [-u] LIBRARY: registers a class server library in the per-user class
// registry (or removes it with -u) by calling its own entry point, as regsvr32 does.
#include <ulmaro/ClassRegistry.h>
#include <ulmaro/Com.h>

#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    if (argc != 2 + (unregister ? 1 : 0) || argv[argc - 1][0] == '-') {
        std::fprintf(stderr, "usage: ulmaro-regsvr [-u] LIBRARY\n");
        return 2;
    }
    // An absolute path, so the registration names the file wherever the client runs.
    const QByteArray library =
        QFile::encodeName(QFileInfo(QFile::decodeName(argv[argc - 1])).absoluteFilePath());
    void* handle = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "ulmaro-regsvr: cannot load %s: %s\n", library.constData(), dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<DllRegisterServerFunction>(dlsym(handle, entry));
    if (!function) {
        std::fprintf(stderr, "ulmaro-regsvr: %s has no %s: it is not a class server\n",
                     library.constData(), entry);
        return 1;
    }
    const HRESULT hr = function();
    const QByteArray registry = QFile::encodeName(ulmaro::com::ClassRegistry::path());
    if (FAILED(hr)) {
        std::fprintf(stderr, "ulmaro-regsvr: %s in %s failed with 0x%08X (class registry %s)\n",
                     entry, library.constData(), static_cast<unsigned>(hr), registry.constData());
        return 1;
    }
    std::printf("%s in %s succeeded (class registry %s).\n", entry, library.constData(),
                registry.constData());
    return 0;
}
