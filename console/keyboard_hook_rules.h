#pragma once
// The rules of the system keyboard hook: which key events it forwards to the target, which it
// swallows and which it lets pass, over a key event described by the keys' meaning on a Mac
// keyboard. No state, no I/O.

#include "platform/core/keynormalize.h"

#include <QtCore/qnamespace.h>

// Held modifiers, named after the keys of a Mac keyboard (Option is Alt, Command is the
// GUI key: Super or Windows elsewhere).
enum HookModifier : unsigned {
    HOOK_MOD_SHIFT = 0x01,
    HOOK_MOD_CONTROL = 0x02,
    HOOK_MOD_OPTION = 0x04,
    HOOK_MOD_COMMAND = 0x08,
    HOOK_MOD_FN = 0x10,
};

struct HookKeyEvent
{
    int key = 0;                 // Qt key code of the key itself (Qt::Key_Tab, Qt::Key_Space, ...)
    bool pressed = true;         // key down; false for key up
    bool flagsChanged = false;   // a modifier key alone went down or up
    bool autoRepeat = false;
    unsigned modifiers = 0;   // HookModifier bits
};

enum class HookVerdict { Pass, Swallow, Forward };

struct HookDecision
{
    HookVerdict verdict = HookVerdict::Pass;
    int key = 0;      // for Forward: the key for the console's key path
    int action = 0;   // for Forward: 0 press, 1 release
};

// appInForeground: the application is active and the console holds the input.
HookDecision decideHookKeyEvent(const HookKeyEvent &event, bool appInForeground);

// A Qt key event as the hook sees it. Backtab counts as Tab (Shift is a modifier of its own).
HookKeyEvent hookKeyEventFromQt(int qtKey, Qt::KeyboardModifiers modifiers, bool pressed, bool autoRepeat,
                                HostKeyLayout host = kHostKeyLayout);
