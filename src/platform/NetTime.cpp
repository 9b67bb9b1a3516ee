// SPDX-License-Identifier: LGPL-2.1-or-later
#include "NetTime.h"

#include "DeploymentSettings.h"

#include <QMutex>
#include <QString>

#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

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

constexpr quint32 notAvailable = 1003; // what libnetapi answers for any failure to connect

// One query on a thread of its own, so that the caller waits no longer than its time-out;
// a query given up on frees its own buffer when Samba at last returns.
struct Query
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    quint32 status = notAvailable;
    quint8* buffer = nullptr;
};

} // namespace

quint32 SambaNetTime::NetRemoteTOD(const char16_t* serverName, quint8** buffer)
{
    *buffer = nullptr;
    QByteArray name;
    if (serverName) {
        QString text = QString::fromUtf16(serverName);
        if (text.startsWith(u"\\\\"))
            text.remove(0, 2); // Samba takes the bare name
        name = text.toUtf8();
    }
    const int timeout = DeploymentSettings::current()->timeSyncTimeout();
    auto query = std::make_shared<Query>();
    std::thread([query, name, local = serverName == nullptr] {
        quint32 status = notAvailable;
        quint8* result = nullptr;
        {
            QMutexLocker locker(&netApiMutex);
            NetApi& api = netApi();
            if (api.ready)
                status = api.remoteTod(local ? nullptr : name.constData(), &result);
        }
        std::lock_guard lock(query->mutex);
        if (query->abandoned) {
            QMutexLocker locker(&netApiMutex);
            if (result)
                netApi().bufferFree(result);
            return;
        }
        query->status = status;
        query->buffer = result;
        query->finished = true;
        query->done.notify_one();
    }).detach();

    std::unique_lock lock(query->mutex);
    const auto finished = [&] { return query->finished; };
    if (timeout > 0)
        query->done.wait_for(lock, std::chrono::seconds(timeout), finished);
    else
        query->done.wait(lock, finished);
    if (!query->finished) {
        query->abandoned = true;
        return notAvailable;
    }
    *buffer = query->buffer;
    return query->status;
}

void SambaNetTime::NetApiBufferFree(void* buffer)
{
    if (!buffer)
        return; // nothing to free, and a query given up on may still hold libnetapi
    QMutexLocker locker(&netApiMutex);
    if (netApi().ready)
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
