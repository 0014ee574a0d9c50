/*
 * Tells repeats from new presses by the set of scan codes now down and the span of release times
 * that letGo() noted ahead of the events.
 */
#include "platform/core/key_repeat_presses.h"

KeyRepeatPresses::Outcome KeyRepeatPresses::take(const HostKeyEvent &event)
{
    if (event.scanCode == 0)
        return Outcome::Deliver;
    const auto released = m_letGo.find(event.scanCode);
    // With releases told at 50 and 70, a press at 60 of a key still down is new and moves first up
    // to 70, so a press at 65 is a repeat again.
    const bool letGoBefore = released != m_letGo.end() && released->first < event.timestamp;
    if (event.press && m_down.contains(event.scanCode) && !letGoBefore)
        return Outcome::Repeat;
    // The releases told so far that came before this event are passed with it.
    if (released != m_letGo.end()
        && (event.press ? released->last < event.timestamp : released->last <= event.timestamp))
        m_letGo.erase(released);
    else if (letGoBefore)
        released->first = released->last;
    if (event.press)
        m_down.insert(event.scanCode);
    else
        m_down.remove(event.scanCode);
    return Outcome::Deliver;
}

void KeyRepeatPresses::letGo(quint32 scanCode, quint64 timestamp)
{
    if (scanCode == 0)
        return;
    const auto released = m_letGo.find(scanCode);
    if (released == m_letGo.end())
        m_letGo.insert(scanCode, {timestamp, timestamp});
    else
        released->last = timestamp;
}
