#pragma once
// The keyboard event tap under the system keyboard hook. While a tap is enabled, the keys of the
// session reach the console's window before the desktop's own shortcuts can take them; the hook
// then reads them as Qt delivers them to that window. Under X11 the tap is a keyboard grab of
// the window; where the platform offers no grab (offscreen, Wayland) the window gets only the
// keys the platform hands it, as usual.
// GUI thread only.

#include <QString>

#include <memory>

class QWindow;

// Accessibility page of the system settings.
inline constexpr char kAccessibilityPrivacyPane[] =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

class KeyboardTapBackend
{
public:
    virtual ~KeyboardTapBackend() = default;
    virtual QString name() const = 0;
    // Whether the process may tap the keyboard. This desktop asks no permission for it.
    virtual bool isTrusted() const { return true; }
    // Asks for that permission, letting the system show its own prompt.
    virtual bool requestTrust() { return isTrusted(); }
    // Makes a disabled tap for window; false when none can be made.
    virtual bool create(QWindow *window) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Disables and forgets the tap; harmless without one.
    virtual void release() = 0;
};

// The tap of the platform Qt runs on: a keyboard grab for "xcb", Qt's own delivery elsewhere.
std::unique_ptr<KeyboardTapBackend> createKeyboardTapBackend(const QString &platformName);
