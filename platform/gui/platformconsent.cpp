/*
 * Keeps one status and one waiting list per resource for the whole process. A request is answered
 * from the current status, or waits while that is undetermined until answerForTesting takes the
 * list. Both ways end in deliver, which queues the callback on the event loop.
 */
#include "platform/gui/platformconsent.h"

#include <QList>
#include <QPointer>

namespace {

struct PendingRequest
{
    // Becomes null when the context is destroyed, so a waiting request does not keep a dangling
    // pointer.
    QPointer<QObject> context;
    PlatformConsent::Callback callback;
};

struct ResourceState
{
    PlatformConsent::Status status = PlatformConsent::Status::Granted;
    QList<PendingRequest> pending;
};

ResourceState &state(PlatformConsent::Resource resource)
{
    static ResourceState camera;
    static ResourceState microphone;
    return resource == PlatformConsent::Resource::Camera ? camera : microphone;
}

void deliver(const PendingRequest &request, PlatformConsent::Status status)
{
    if (!request.context)
        return;
    // With the context as receiver, Qt discards the queued call if the context dies first. The
    // lambda owns copies because the request may be gone by then, and it reports the status of
    // this moment even if that changes before it runs.
    QMetaObject::invokeMethod(
        request.context, [callback = request.callback, status] { callback(status); }, Qt::QueuedConnection);
}

}   // namespace

PlatformConsent::Status PlatformConsent::check(Resource resource)
{
    return state(resource).status;
}

void PlatformConsent::request(Resource resource, QObject *context, Callback callback)
{
    // An empty callback would throw when called, so such a request is dropped without an answer.
    if (!context || !callback)
        return;
    ResourceState &s = state(resource);
    const PendingRequest request{context, std::move(callback)};
    if (s.status == Status::Undetermined)
        s.pending.append(request);
    else
        deliver(request, s.status);
}

void PlatformConsent::setStatusForTesting(Resource resource, Status status)
{
    state(resource).status = status;
}

void PlatformConsent::answerForTesting(Resource resource, Status status)
{
    ResourceState &s = state(resource);
    s.status = status;
    if (status == Status::Undetermined)
        return;
    // Emptying the list before delivery means a second answer cannot reach the same requests
    // again.
    const QList<PendingRequest> pending = std::exchange(s.pending, {});
    for (const PendingRequest &request : pending)
        deliver(request, status);
}

int PlatformConsent::pendingRequestCountForTesting(Resource resource)
{
    return int(state(resource).pending.size());
}

void PlatformConsent::resetForTesting()
{
    for (Resource r : {Resource::Camera, Resource::Microphone}) {
        state(r).status = Status::Granted;
        state(r).pending.clear();
    }
}

const char *consentText(PlatformConsent::Status status)
{
    switch (status) {
    case PlatformConsent::Status::Undetermined: return "未确定";
    case PlatformConsent::Status::Granted: return "已授予";
    // Leaves the switch for the final return, which also covers a value outside the enum.
    case PlatformConsent::Status::Denied: break;
    }
    return "被拒绝";
}
