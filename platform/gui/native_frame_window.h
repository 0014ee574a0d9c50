#pragma once
// A window of the platform's own inside a widget's top-level window that shows finished frames
// from any thread: on X11 a child window drawn with shared-memory images (XShmPutImage; plain
// XPutImage where the server has no MIT-SHM), with no copy through Qt's backing store and no paint
// event on the GUI thread. The host's own child widgets show through holes cut in its shape.
// Elsewhere (offscreen, Wayland) there is none and the widget paints its frames itself.

#include <QImage>
#include <QList>
#include <QRect>

#include <memory>

class QWidget;

class NativeFrameWindow
{
public:
    virtual ~NativeFrameWindow() = default;

    // GUI thread. geometry in the top-level window's coordinates; holes in the window's own.
    virtual void setGeometry(const QRect &geometry) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setHoles(const QList<QRect> &holes) = 0;
    // Any thread, one at a time or not: the frame at target (in the window's coordinates), black
    // around it. False when it could not be drawn.
    virtual bool present(const QImage &frame, const QRect &target) = 0;
    // Any thread: an RGB32 image of the given size in memory the window draws from as it is, for a
    // frame converted straight into it and then presented with no copy. It stays valid after the
    // window, as long as any copy of it. Null when none is free (present copies then).
    virtual QImage frameImage(const QSize &size) = 0;
    // The top-level window it was made in.
    virtual quintptr parentWindow() const = 0;
};

// Null where the platform has no such window (not X11, no display).
std::shared_ptr<NativeFrameWindow> createNativeFrameWindow(QWidget *host);
