#include "platform/media/pulse_reconnect.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// PulseAudio's own types (its headers are not a build dependency).
struct pa_context;
struct pa_mainloop_api;
struct pa_spawn_api;
using StateCallback = void (*)(pa_context *, void *);
using ContextNew = pa_context *(*)(pa_mainloop_api *, const char *);
using SetStateCallback = void (*)(pa_context *, StateCallback, void *);
using Connect = int (*)(pa_context *, const char *, unsigned, const pa_spawn_api *);
using EventCallback = void (*)(pa_context *, unsigned, uint32_t, void *);
using SetEventCallback = void (*)(pa_context *, EventCallback, void *);

// From PulseAudio's <pulse/def.h>: an event's facility and type.
constexpr unsigned kPaEventSink = 0x0000U;
constexpr unsigned kPaEventSource = 0x0001U;
constexpr unsigned kPaEventRemove = 0x0020U;
// Indexes swept when a client's list of a server that went is emptied: far more devices than a
// server makes in a session.
constexpr uint32_t kPaIndexSweep = 1U << 16;

template<typename Function> Function pulseFunction(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Qt's clients name their connections so, and give themselves as their state callback's data.
constexpr char kQtConnectionName[] = "QtPulseAudio:";

struct QtClient
{
    QPointer<QObject> engine;
    const pa_context *connection;   // its latest
    bool dropped;                   // that connection failed at once: Qt makes no further attempt
    EventCallback events;           // how the server tells it of its devices; null: not yet
};

struct QtClients
{
    std::mutex lock;
    std::vector<const pa_context *> unclaimed;   // Qt's connections whose client is not known yet
    std::vector<QtClient> clients;

    QtClient *byConnection(const pa_context *connection)
    {
        const auto found = std::find_if(clients.begin(), clients.end(),
                                        [connection](const QtClient &c) { return c.connection == connection; });
        return found == clients.end() ? nullptr : &*found;
    }
};

QtClients &qtClients()
{
    static QtClients clients;
    return clients;
}

}   // namespace

extern "C" __attribute__((visibility("default"))) pa_context *pa_context_new(pa_mainloop_api *api, const char *name)
{
    static const auto real = pulseFunction<ContextNew>("pa_context_new");
    pa_context *connection = real ? real(api, name) : nullptr;
    if (!connection)
        return nullptr;
    QtClients &qt = qtClients();
    const std::lock_guard<std::mutex> guard(qt.lock);
    // The memory of a connection let go may be another's now.
    qt.unclaimed.erase(std::remove(qt.unclaimed.begin(), qt.unclaimed.end(), connection), qt.unclaimed.end());
    if (QtClient *client = qt.byConnection(connection))
        client->connection = nullptr;
    if (name && QByteArray(name).startsWith(kQtConnectionName))
        qt.unclaimed.push_back(connection);
    return connection;
}

// Qt's clients keep, by index, the devices of a server they lost, and the next server numbers its
// devices anew: a client connecting again is told first that every device it had is gone.
void forgetDevices(QObject *engine, EventCallback events)
{
    for (uint32_t index = 0; index < kPaIndexSweep; ++index) {
        events(nullptr, kPaEventRemove | kPaEventSource, index, engine);
        events(nullptr, kPaEventRemove | kPaEventSink, index, engine);
    }
}

extern "C" __attribute__((visibility("default"))) void pa_context_set_state_callback(pa_context *connection,
                                                                                     StateCallback callback, void *data)
{
    static const auto real = pulseFunction<SetStateCallback>("pa_context_set_state_callback");
    EventCallback connectingAgain = nullptr;
    auto *engine = static_cast<QObject *>(data);
    {
        QtClients &qt = qtClients();
        const std::lock_guard<std::mutex> guard(qt.lock);
        const auto fresh = std::find(qt.unclaimed.begin(), qt.unclaimed.end(), connection);
        if (fresh != qt.unclaimed.end() && data) {
            qt.unclaimed.erase(fresh);
            const auto known = std::find_if(qt.clients.begin(), qt.clients.end(),
                                            [engine](const QtClient &c) { return c.engine == engine; });
            if (known == qt.clients.end()) {
                qt.clients.push_back({engine, connection, false, nullptr});
            } else {
                connectingAgain = known->events;
                *known = {engine, connection, false, known->events};
            }
        }
    }
    if (connectingAgain)
        forgetDevices(engine, connectingAgain);
    if (real)
        real(connection, callback, data);
}

extern "C" __attribute__((visibility("default"))) void pa_context_set_subscribe_callback(pa_context *connection,
                                                                                         EventCallback callback,
                                                                                         void *data)
{
    static const auto real = pulseFunction<SetEventCallback>("pa_context_set_subscribe_callback");
    {
        QtClients &qt = qtClients();
        const std::lock_guard<std::mutex> guard(qt.lock);
        if (QtClient *client = qt.byConnection(connection); client && client->engine == data)
            client->events = callback;
    }
    if (real)
        real(connection, callback, data);
}

extern "C" __attribute__((visibility("default"))) int pa_context_connect(pa_context *connection, const char *server,
                                                                         unsigned flags, const pa_spawn_api *api)
{
    static const auto real = pulseFunction<Connect>("pa_context_connect");
    const int result = real ? real(connection, server, flags, api) : -1;
    if (result < 0) {
        QtClients &qt = qtClients();
        const std::lock_guard<std::mutex> guard(qt.lock);
        if (QtClient *client = qt.byConnection(connection))
            client->dropped = true;
    }
    return result;
}

bool reconnectSoundServerIfDropped()
{
    std::vector<QPointer<QObject>> dropped;
    {
        QtClients &qt = qtClients();
        const std::lock_guard<std::mutex> guard(qt.lock);
        for (QtClient &client : qt.clients) {
            if (std::exchange(client.dropped, false))
                dropped.push_back(client.engine);
        }
    }
    bool asked = false;
    for (const QPointer<QObject> &engine : dropped) {
        if (!engine)
            continue;
        // Only the client this was written against: another Qt may keep its connection otherwise.
        const QMetaObject *meta = engine->metaObject();
        if (qstrcmp(meta->className(), "QPulseAudioEngine") == 0 && meta->indexOfMethod("prepare()") >= 0)
            asked = QMetaObject::invokeMethod(engine, "prepare", Qt::QueuedConnection) || asked;
    }
    return asked;
}
