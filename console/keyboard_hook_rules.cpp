/*
 * Decides what happens to each key event. hookKeyEventFromQt puts a Qt event into the hook's
 * terms, and routeHookKeyEvent consults decideHookKeyEvent for new presses only, answering repeats
 * and releases from the press it recorded. The caller owns that record and must pass the same one
 * for a press and its release.
 */
#include "console/keyboard_hook_rules.h"

namespace {

constexpr int kSpaceCode = 0x20;
constexpr int kVerticalBarCode = 0x7C;

HookDecision forward(const HookKeyEvent &event, int key)
{
    // The tap never sees an auto-repeated key up; one that Qt reports goes nowhere.
    if (!event.pressed && event.autoRepeat)
        return {HookVerdict::Swallow, 0, 0};
    return {HookVerdict::Forward, key, event.pressed ? 0 : 1};
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock: return true;
    default: return false;
    }
}

}   // namespace

HookDecision decideHookKeyEvent(const HookKeyEvent &event, bool appInForeground)
{
    if (event.flagsChanged)
        return {};
    const unsigned m = event.modifiers;
    const bool space = event.key == Qt::Key_Space;
    const bool tab = event.key == Qt::Key_Tab;
    // The order decides overlaps: Control+Command+Space meets the Control test first and is
    // forwarded, not swallowed.
    if ((m & HOOK_MOD_FN) && space)
        return forward(event, kSpaceCode);
    if ((m & HOOK_MOD_FN) && event.key == Qt::Key_Escape)
        return forward(event, kVerticalBarCode);
    if ((m & HOOK_MOD_CONTROL) && space)
        return forward(event, kSpaceCode);
    if ((m & HOOK_MOD_COMMAND) && space)
        return {HookVerdict::Swallow, 0, 0};
    if ((m & HOOK_MOD_OPTION) && tab)
        return {HookVerdict::Swallow, 0, 0};
    // Shift is left out of the mask, so Shift+Tab is forwarded as Tab too.
    if (tab && !(m & (HOOK_MOD_CONTROL | HOOK_MOD_OPTION | HOOK_MOD_COMMAND)) && appInForeground)
        return forward(event, Qt::Key_Tab);
    return {};
}

HookDecision routeHookKeyEvent(const HookKeyEvent &event, bool appInForeground, HookTakenPresses &taken)
{
    if (event.flagsChanged)
        return {};
    const auto found = taken.find(event.key);
    // A fresh press is decided anew even when an old entry remains, for instance after a release
    // that never arrived.
    if (found == taken.end() || (event.pressed && !event.autoRepeat)) {
        if (!event.pressed)
            return {};
        const HookDecision decision = decideHookKeyEvent(event, appInForeground);
        if (decision.verdict == HookVerdict::Pass)
            taken.erase(event.key);
        else
            taken[event.key] = decision;
        return decision;
    }
    // Copied because the erase below invalidates found. If Control is lifted before Space, the
    // release no longer matches a combination, but this record still forwards it as 0x20 with
    // action 1.
    const HookDecision press = found->second;
    if (!event.pressed && !event.autoRepeat)
        taken.erase(found);
    if (press.verdict == HookVerdict::Swallow)
        return press;
    return forward(event, press.key);
}

HookKeyEvent hookKeyEventFromQt(int qtKey, Qt::KeyboardModifiers modifiers, bool pressed, bool autoRepeat,
                                HostKeyLayout host)
{
    // After this, ControlModifier is Command and MetaModifier is Control, as on a Mac.
    const Qt::KeyboardModifiers mac = normalizeModifiersForTarget(modifiers, host);
    HookKeyEvent event;
    // Qt reports Shift+Tab as Key_Backtab. Folding it into Tab lets press and release share one
    // entry even if Shift is lifted in between.
    event.key = qtKey == Qt::Key_Backtab ? int(Qt::Key_Tab) : qtKey;
    event.pressed = pressed;
    event.flagsChanged = isModifierKey(qtKey);
    event.autoRepeat = autoRepeat;
    if (mac & Qt::ShiftModifier)
        event.modifiers |= HOOK_MOD_SHIFT;
    if (mac & Qt::MetaModifier)
        event.modifiers |= HOOK_MOD_CONTROL;
    if (mac & Qt::AltModifier)
        event.modifiers |= HOOK_MOD_OPTION;
    if (mac & Qt::ControlModifier)
        event.modifiers |= HOOK_MOD_COMMAND;
    return event;
}
