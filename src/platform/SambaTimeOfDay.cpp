// SPDX-License-Identifier: LGPL-2.1-or-later
// libnetapi itself, called in the process that asks: the helper ulmaro-nettime, so that
// Samba's printing and its waits stay out of the component's host.
#include "SambaTimeOfDay.h"

#include <QMutex>

#include <dlfcn.h>

#include <cstring>

namespace ulmaro {

namespace {

// The few libnetapi entry points used; Samba's own headers clash with each other.
struct NetApi
{
    int (*init)(void** context) = nullptr;
    int (*setCredentials)(void* context, void* credentials) = nullptr;
    int (*setDebugLevel)(void* context, const char* level) = nullptr;
    int (*setLogFile)(void* context, const char* path) = nullptr;
    void* (*anonymousCredentials)(void* memoryContext) = nullptr;
    quint32 (*remoteTod)(const char* server, quint8** buffer) = nullptr;
    quint32 (*bufferFree)(void* buffer) = nullptr;
    bool ready = false;

    NetApi()
    {
        void* netapi = dlopen("libnetapi.so.1", RTLD_NOW | RTLD_LOCAL);
        void* credentials = dlopen("libsamba-credentials.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!netapi || !credentials)
            return;
        init = reinterpret_cast<decltype(init)>(dlsym(netapi, "libnetapi_init"));
        setCredentials =
            reinterpret_cast<decltype(setCredentials)>(dlsym(netapi, "libnetapi_set_creds"));
        setDebugLevel =
            reinterpret_cast<decltype(setDebugLevel)>(dlsym(netapi, "libnetapi_set_debuglevel"));
        setLogFile = reinterpret_cast<decltype(setLogFile)>(dlsym(netapi, "libnetapi_set_logfile"));
        remoteTod = reinterpret_cast<decltype(remoteTod)>(dlsym(netapi, "NetRemoteTOD"));
        bufferFree = reinterpret_cast<decltype(bufferFree)>(dlsym(netapi, "NetApiBufferFree"));
        anonymousCredentials = reinterpret_cast<decltype(anonymousCredentials)>(
            dlsym(credentials, "cli_credentials_init_anon"));
        void* context = nullptr;
        if (!init || !setCredentials || !remoteTod || !bufferFree || !anonymousCredentials ||
            init(&context) != 0 || !context)
            return;
        // A guest never writes to its host's output: Samba's own notes go nowhere.
        if (setLogFile)
            setLogFile(context, "/dev/null");
        if (setDebugLevel)
            setDebugLevel(context, "0");
        void* anonymous = anonymousCredentials(nullptr);
        ready = anonymous && setCredentials(context, anonymous) == 0;
    }
};

// libnetapi has one context for the process and is not thread-safe.
QMutex netApiMutex;

NetApi& netApi()
{
    static NetApi api;
    return api;
}

} // namespace

quint32 sambaRemoteTimeOfDay(const char* serverName, TIME_OF_DAY_INFO* record)
{
    QMutexLocker locker(&netApiMutex);
    NetApi& api = netApi();
    if (!api.ready)
        return netTimeNotAvailable;
    quint8* buffer = nullptr;
    const quint32 status = api.remoteTod(serverName, &buffer);
    if (status == 0 && buffer)
        std::memcpy(record, buffer, sizeof *record);
    if (buffer)
        api.bufferFree(buffer);
    return status == 0 && !buffer ? netTimeNotAvailable : status;
}

} // namespace ulmaro
