#include "platform/gui/keyboard_tap_x11.h"

#include <QGuiApplication>

bool X11KeyboardGrabTap::create(QWindow *window)
{
    release();
    m_window = window;
    return window != nullptr;
}

void X11KeyboardGrabTap::setEnabled(bool enabled)
{
    if (enabled) {
        m_grabbed = m_window && m_window->setKeyboardGrabEnabled(true);
        return;
    }
    // The grab belongs to the whole X client: give it up only if this tap took it.
    if (m_grabbed && m_window) {
        m_window->setKeyboardGrabEnabled(false);
        QGuiApplication::sync();   // the ungrab reaches the server before the next key does
    }
    m_grabbed = false;
}

bool X11KeyboardGrabTap::isEnabled() const
{
    return m_grabbed && m_window;
}

void X11KeyboardGrabTap::release()
{
    setEnabled(false);
    m_window = nullptr;
}
