/*
 * Counts the calls made to the tap and lets a test's flags decide whether they succeed.
 */
#include "platform/gui/keyboard_tap_fake.h"

#include <algorithm>

bool FakeKeyboardTap::requestTrust()
{
    ++trustRequests;
    return trusted;
}

bool FakeKeyboardTap::create(QWindow *w)
{
    ++creates;
    if (!canCreate || !w)
        return false;
    window = w;
    ++live;
    // Passes 1 if a second tap is made before the first is released.
    maxLive = std::max(maxLive, live);
    return true;
}

void FakeKeyboardTap::setEnabled(bool on)
{
    if (on) {
        ++enables;
        enabled = canEnable;
        return;
    }
    enabled = false;
    // Runs last, so the callback already sees the tap disabled.
    if (onDisable)
        onDisable();
}

void FakeKeyboardTap::release()
{
    if (live == 0)
        return;
    ++releases;
    --live;
    enabled = false;
    window = nullptr;
}
