#pragma once
// Keyboard tap of X11: an active keyboard grab of the console's window, so that the keys the
// window manager or an input-method switcher hold passive grabs on (Alt+Tab, Ctrl+Space) come
// to the window instead. X tells a client nothing when its grab is taken over, so isEnabled()
// reports the outcome of the last grab request.

#include "platform/gui/keyboard_tap.h"

#include <QPointer>
#include <QWindow>

class X11KeyboardGrabTap : public KeyboardTapBackend
{
public:
    QString name() const override { return QStringLiteral("x11-grab"); }
    bool create(QWindow *window) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void release() override;

private:
    QPointer<QWindow> m_window;
    bool m_grabbed = false;
};
