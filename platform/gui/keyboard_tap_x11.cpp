#include "platform/gui/keyboard_tap_x11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace {

// A round trip to the X server that delivers no Qt event (QGuiApplication::sync() would deliver
// the window system's pending events, such as the release of the very click that moved the focus
// here, before its press has reached its widget).
void syncWithServer()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (Display *display = x11 ? x11->display() : nullptr)
        XSync(display, False);
}

}   // namespace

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
        syncWithServer();   // the ungrab reaches the server before the next key does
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
