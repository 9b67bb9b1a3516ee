// SPDX-License-Identifier: LGPL-2.1-or-later
#include "NetTime.h"

#include <QMutex>
#include <QString>

#include <dlfcn.h>

#include <cstring>

namespace ulmaro {

namespace {

// The few libnetapi entry points used; Samba's own headers clash with each other.
struct NetApi
{
    int (*init)(void** context) = nullptr;
    int (*setCredentials)(void* context, void* credentials) = nullptr;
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
        remoteTod = reinterpret_cast<decltype(remoteTod)>(dlsym(netapi, "NetRemoteTOD"));
        bufferFree = reinterpret_cast<decltype(bufferFree)>(dlsym(netapi, "NetApiBufferFree"));
        anonymousCredentials = reinterpret_cast<decltype(anonymousCredentials)>(
            dlsym(credentials, "cli_credentials_init_anon"));
        void* context = nullptr;
        if (!init || !setCredentials || !remoteTod || !bufferFree || !anonymousCredentials ||
            init(&context) != 0 || !context)
            return;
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

constexpr quint32 notAvailable = 1003; // what libnetapi answers for any failure to connect

} // namespace

quint32 SambaNetTime::NetRemoteTOD(const char16_t* serverName, quint8** buffer)
{
    *buffer = nullptr;
    QMutexLocker locker(&netApiMutex);
    NetApi& api = netApi();
    if (!api.ready)
        return notAvailable;
    QByteArray name;
    if (serverName) {
        QString text = QString::fromUtf16(serverName);
        if (text.startsWith(u"\\\\"))
            text.remove(0, 2); // Samba takes the bare name
        name = text.toUtf8();
    }
    return api.remoteTod(serverName ? name.constData() : nullptr, buffer);
}

void SambaNetTime::NetApiBufferFree(void* buffer)
{
    QMutexLocker locker(&netApiMutex);
    if (buffer && netApi().ready)
        netApi().bufferFree(buffer);
}

std::optional<TIME_OF_DAY_INFO> remoteTimeOfDay(NetTimePort& port, const char16_t* serverName)
{
    quint8* buffer = nullptr;
    std::optional<TIME_OF_DAY_INFO> record;
    if (port.NetRemoteTOD(serverName, &buffer) == 0 && buffer) {
        record.emplace();
        std::memcpy(&*record, buffer, sizeof(TIME_OF_DAY_INFO));
    }
    port.NetApiBufferFree(buffer);
    return record;
}

NetTimePort& systemNetTime()
{
    static SambaNetTime samba;
    return samba;
}

} // namespace ulmaro
