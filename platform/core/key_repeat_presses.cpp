#include "platform/core/key_repeat_presses.h"

KeyRepeatPresses::Outcome KeyRepeatPresses::take(const HostKeyEvent &event)
{
    if (event.scanCode == 0)
        return Outcome::Deliver;
    if (!event.press) {
        m_down.remove(event.scanCode);
        return Outcome::Deliver;
    }
    if (m_down.contains(event.scanCode))
        return Outcome::Repeat;
    m_down.insert(event.scanCode);
    return Outcome::Deliver;
}
