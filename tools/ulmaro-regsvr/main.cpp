// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-regsvr [--machine] [-u] LIBRARY: registers a class server library in the user's
// class registry, or with --machine in the machine's for every user (root only), or
// removes it with -u, by calling the library's own entry point, as regsvr32 does.
#include <ulmaro/ClassRegistry.h>
#include <ulmaro/Com.h>

#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace {
int usage(FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: ulmaro-regsvr [--machine] [-u] LIBRARY\n"
                 "Registers a class server library in the user's class registry (with\n"
                 "--machine, as root, in the machine's); -u removes it. See ulmaro-regsvr(1).\n");
    return to == stderr ? 2 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    bool machine = false, unregister = false;
    const char* given = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return usage(stdout);
        if (std::strcmp(argv[i], "--machine") == 0)
            machine = true;
        else if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (argv[i][0] == '-' || given)
            return usage();
        else
            given = argv[i];
    }
    if (!given)
        return usage();
    if (machine) {
        if (geteuid() != 0) {
            std::fprintf(stderr,
                         "ulmaro-regsvr: --machine registers for every user of this "
                         "computer in %s and needs root (run it with sudo)\n",
                         QFile::encodeName(ulmaro::com::ClassRegistry::machinePath()).constData());
            return 1;
        }
        // The library's own registration writes where the runtime is told to.
        setenv("ULMARO_CLASS_REGISTRY",
               QFile::encodeName(ulmaro::com::ClassRegistry::machinePath()).constData(), 1);
    }
    // An absolute path, so the registration names the file wherever the client runs.
    const QByteArray library =
        QFile::encodeName(QFileInfo(QFile::decodeName(given)).absoluteFilePath());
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
