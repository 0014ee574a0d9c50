/*
 * Records each event, passes presses to the sink and queues releases for releaseHeld().
 */
#include "platform/gui/key_layer_fake.h"

#include <utility>

HostKeyLayer::Result FakeKeyLayer::keyEvent(const HostKeyEvent &event)
{
    seen << event;
    if (!event.press) {
        held << event;
        return Result::Held;
    }
    return deliver(event) ? Result::Sent : Result::NotSent;
}

int FakeKeyLayer::releaseHeld()
{
    int sent = 0;
    // Emptied before delivery, so a release the sink feeds back waits for the next call.
    const QList<HostKeyEvent> events = std::exchange(held, {});
    for (const HostKeyEvent &event : events)
        sent += deliver(event) ? 1 : 0;
    return sent;
}
