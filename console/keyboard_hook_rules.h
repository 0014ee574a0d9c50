#pragma once
// The rules of the system keyboard hook: which key events it forwards to the target, which it
// swallows and which it lets pass, over a key event described by the keys' meaning on a Mac
// keyboard. No I/O; the only state is the presses the hook took, which its caller keeps.

#include "platform/core/keynormalize.h"

#include <QtCore/qnamespace.h>

#include <map>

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

// The presses the hook swallowed or forwarded and whose releases it has not seen, by key.
using HookTakenPresses = std::map<int, HookDecision>;

// A key event as the hook handles it in a run of events. A press is decided by
// decideHookKeyEvent; its release goes the way the press went, whatever modifiers went down or
// up in between: a press swallowed or forwarded has its release swallowed or forwarded the same
// way, and the release of a press that went to the console goes there too. A repeated press of
// a key the hook took goes as the first press went. Updates taken.
HookDecision routeHookKeyEvent(const HookKeyEvent &event, bool appInForeground, HookTakenPresses &taken);

// A Qt key event as the hook sees it. Backtab counts as Tab (Shift is a modifier of its own).
HookKeyEvent hookKeyEventFromQt(int qtKey, Qt::KeyboardModifiers modifiers, bool pressed, bool autoRepeat,
                                HostKeyLayout host = kHostKeyLayout);
