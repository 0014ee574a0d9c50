/*
 * Keeps at most one release in m_held: take() settles the earlier one before it holds another, and
 * expire() hands it out when its wait ends.
 */
#include "platform/core/key_release_holdback.h"

KeyReleaseHoldback::Step KeyReleaseHoldback::take(const HostKeyEvent &event)
{
    Step step;
    if (m_held) {
        const bool repeat = event.press && event.key == m_held->key && event.timestamp != 0
            && event.timestamp == m_held->timestamp;
        if (repeat) {
            m_held.reset();
            step.outcome = Outcome::Repeat;
            return step;
        }
        // With two releases in a row, the first leaves through heldFirst and the second takes its
        // place in m_held.
        step.heldFirst = m_held;
        m_held.reset();
    }
    if (!event.press) {
        m_held = event;
        step.outcome = Outcome::Hold;
    }
    return step;
}

std::optional<HostKeyEvent> KeyReleaseHoldback::expire()
{
    std::optional<HostKeyEvent> held;
    held.swap(m_held);
    return held;
}
