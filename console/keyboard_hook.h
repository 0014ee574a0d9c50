#pragma once
// The system keyboard hook. While the console has the user's attention, a few key combinations
// that the desktop would otherwise take (Control+Space, Alt+Tab, ...) are forwarded to the target
// through the console's key path or kept from the desktop, by the rules of
// console/keyboard_hook_rules.h; every other key passes to the console as usual. One hook per
// process, serving the console that started it last. A watchdog (every 5000 ms) re-enables a
// tap that the platform disabled and, when that fails, makes a new one 1000 ms later, but only
// while the console still wants the hook and the program is in front.
// GUI thread only.

#include <memory>

class KeyboardTapBackend;
class QWidget;
struct HookKeyEvent;

// What the hook needs of the console. A client that goes is forgotten by the hook (its hook is
// stopped and a restart pending for it dropped), so the hook never calls a destroyed console.
class KeyboardHookClient
{
public:
    virtual ~KeyboardHookClient();

    // The console's key path: a key in the frame module's terms, 0 press, 1 release.
    virtual bool key_pass(int key, int action) = 0;
    // The application is active and the console holds the input.
    virtual bool isAppReallyInForeground() const = 0;
    // The console has started the hook and not stopped it since.
    virtual bool keyboardHookWanted() const = 0;
    // The console widget; the hook watches the keys sent to its window.
    virtual QWidget *keyboardHookWidget() = 0;
    // Re-entry guard of the accessibility box.
    virtual bool &accessibilityDialogGuard() = 0;
};

// Starts the hook for owner (any hook that exists is stopped first).
void startSystemKeyboardHook(KeyboardHookClient *owner);
// Stops the hook and forgets its owner; without a hook it does nothing at all.
void stopSystemKeyboardHook();
// Forgets client: stops its hook and drops a restart pending for it. Other clients are left alone.
void clearKeyboardHookOwner(KeyboardHookClient *client);

// One key event reaching the console's window while the hook runs; false swallows it.
bool keyboardEventCallback(const HookKeyEvent &event);
// The watchdog's check.
void monitorHookStatus();

void showAccessibilityPermissionDialog();
bool checkAccessibilityPermission();
bool requestAccessibilityPermission();

KeyboardHookClient *keyboardHookOwner();
bool keyboardHookTapActive();
bool keyboardHookWatchdogActive();
// The platform's tap, made on first use for the running Qt platform.
KeyboardTapBackend &keyboardTapBackend();
// Replaces the tap (for tests); a running hook is stopped first.
void setKeyboardTapBackend(std::unique_ptr<KeyboardTapBackend> backend);
