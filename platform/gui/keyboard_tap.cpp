/*
 * Chooses the keyboard tap by the platform's name and supplies the one that grabs nothing. That
 * one only remembers a window and an on/off state, so its callers can use the same calls as with a
 * real grab.
 */
#include "platform/gui/keyboard_tap.h"

#include "platform/gui/keyboard_tap_x11.h"

#include <QPointer>
#include <QWindow>

namespace {

// No grab: the window receives the keys that the platform gives it.
class DeliveredKeysTap : public KeyboardTapBackend
{
public:
    QString name() const override { return QStringLiteral("qt-delivery"); }
    bool create(QWindow *window) override
    {
        m_window = window;
        return window != nullptr;
    }
    // Enabling before create() or after release() leaves the tap off.
    void setEnabled(bool enabled) override { m_enabled = enabled && m_window; }
    bool isEnabled() const override { return m_enabled && m_window; }
    void release() override
    {
        m_enabled = false;
        m_window = nullptr;
    }

private:
    // Becomes null when the window is destroyed, which turns isEnabled() false without a
    // release().
    QPointer<QWindow> m_window;
    bool m_enabled = false;
};

}   // namespace

std::unique_ptr<KeyboardTapBackend> createKeyboardTapBackend(const QString &platformName)
{
    if (platformName == QLatin1String("xcb"))
        return std::make_unique<X11KeyboardGrabTap>();
    return std::make_unique<DeliveredKeysTap>();
}
