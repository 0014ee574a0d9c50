#include "platform/gui/native_frame_window.h"
#include "platform/core/platform_log.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// An X error on the window's own connection (a server that refuses shared memory to this
// client, as across a network) is noted, not fatal.
std::atomic<bool> xErrorSeen{false};
int noteXError(Display *, XErrorEvent *)
{
    xErrorSeen = true;
    return 0;
}

// The window has a connection of its own, used under one lock from whichever thread draws.
class X11FrameWindow final : public NativeFrameWindow
{
public:
    X11FrameWindow(Display *display, Window parent)
        : display(display),
          parent(parent)
    {
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display, screen);
        window = XCreateWindow(display, parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel,
                               &attributes);
        gc = XCreateGC(display, window, 0, nullptr);
        // The window takes its parent's visual: Qt may have given the top level another than the
        // screen's default (32 bits with alpha, or one OpenGL asked for).
        XWindowAttributes parentAttributes{};
        XGetWindowAttributes(display, parent, &parentAttributes);
        depth = parentAttributes.depth;
        visual = parentAttributes.visual;
        shm = XShmQueryExtension(display);
        XLowerWindow(display, window);
        XFlush(display);
    }

    ~X11FrameWindow() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropImage();
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    void setGeometry(const QRect &geometry) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        XMoveResizeWindow(display, window, geometry.x(), geometry.y(), uint(qMax(1, geometry.width())),
                          uint(qMax(1, geometry.height())));
        size = geometry.size();
        lastTarget = QRect();
        XClearWindow(display, window);
        XFlush(display);
    }

    void setVisible(bool visible) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (visible)
            XMapWindow(display, window);
        else
            XUnmapWindow(display, window);
        XFlush(display);
    }

    void setHoles(const QList<QRect> &holes) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        XRectangle whole{0, 0, ushort(qMax(1, size.width())), ushort(qMax(1, size.height()))};
        XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, &whole, 1, ShapeSet, Unsorted);
        std::vector<XRectangle> cut;
        for (const QRect &r : holes)
            cut.push_back({short(r.x()), short(r.y()), ushort(r.width()), ushort(r.height())});
        if (!cut.empty())
            XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, cut.data(), int(cut.size()), ShapeSubtract,
                                    Unsorted);
        XFlush(display);
    }

    bool present(const QImage &frame, const QRect &target) override
    {
        const QImage image = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
            ? frame
            : frame.convertToFormat(QImage::Format_RGB32);
        std::lock_guard<std::mutex> lock(mutex);
        if (depth != 24 && depth != 32)
            return false;
        if (!ensureImage(image.size()))
            return false;
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(ximage->data + qsizetype(y) * ximage->bytes_per_line, image.constScanLine(y),
                        size_t(image.width()) * 4);
        if (target != lastTarget) {
            XClearWindow(display, window);   // the black around the picture
            lastTarget = target;
        }
        const int w = qMin(image.width(), target.width()), h = qMin(image.height(), target.height());
        if (shmImage)
            XShmPutImage(display, window, gc, ximage, 0, 0, target.x(), target.y(), uint(w), uint(h), False);
        else
            XPutImage(display, window, gc, ximage, 0, 0, target.x(), target.y(), uint(w), uint(h));
        // The next frame is copied into the same memory: the server must have read this one.
        XSync(display, False);
        return true;
    }

    quintptr parentWindow() const override { return quintptr(parent); }

private:
    bool ensureImage(const QSize &wanted)
    {
        if (ximage && imageSize == wanted)
            return true;
        dropImage();
        if (shm && makeShmImage(wanted))
            return true;
        char *data = static_cast<char *>(std::malloc(size_t(wanted.width()) * wanted.height() * 4));
        ximage = XCreateImage(display, visual, uint(depth), ZPixmap, 0, data, uint(wanted.width()),
                              uint(wanted.height()), 32, 0);
        if (!ximage) {
            std::free(data);
            return false;
        }
        imageSize = wanted;
        return true;
    }

    bool makeShmImage(const QSize &wanted)
    {
        ximage = XShmCreateImage(display, visual, uint(depth), ZPixmap, nullptr, &segment, uint(wanted.width()),
                                 uint(wanted.height()));
        if (!ximage)
            return false;
        segment.shmid = shmget(IPC_PRIVATE, size_t(ximage->bytes_per_line) * ximage->height, IPC_CREAT | 0600);
        segment.shmaddr = segment.shmid < 0 ? reinterpret_cast<char *>(-1)
                                            : static_cast<char *>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char *>(-1)) {
            if (segment.shmid >= 0)
                shmctl(segment.shmid, IPC_RMID, nullptr);
            XDestroyImage(ximage);
            ximage = nullptr;
            shm = false;
            return false;
        }
        ximage->data = segment.shmaddr;
        segment.readOnly = False;
        xErrorSeen = false;
        XErrorHandler previous = XSetErrorHandler(noteXError);
        XShmAttach(display, &segment);
        XSync(display, False);
        XSetErrorHandler(previous);
        shmctl(segment.shmid, IPC_RMID, nullptr);   // gone once both sides detach
        if (xErrorSeen) {
            qCWarning(zvPlatform) << "[NativeFrameWindow] 共享内存图像不可用，改用 XPutImage";
            ximage->data = nullptr;
            XDestroyImage(ximage);
            shmdt(segment.shmaddr);
            ximage = nullptr;
            shm = false;
            return false;
        }
        shmImage = true;
        imageSize = wanted;
        return true;
    }

    void dropImage()
    {
        if (!ximage)
            return;
        if (shmImage) {
            XShmDetach(display, &segment);
            XSync(display, False);
            ximage->data = nullptr;
            XDestroyImage(ximage);
            shmdt(segment.shmaddr);
        } else {
            XDestroyImage(ximage);   // frees the data too
        }
        ximage = nullptr;
        shmImage = false;
    }

    std::mutex mutex;
    Display *display;
    Window parent;
    Window window = 0;
    GC gc = nullptr;
    int depth = 0;
    Visual *visual = nullptr;
    bool shm = false;
    bool shmImage = false;
    XShmSegmentInfo segment{};
    XImage *ximage = nullptr;
    QSize imageSize;
    QSize size;
    QRect lastTarget;
};

}   // namespace

std::shared_ptr<NativeFrameWindow> createNativeFrameWindow(QWidget *host)
{
    if (!host || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const WId parent = host->window()->winId();
    Display *display = XOpenDisplay(nullptr);
    if (!display || !parent) {
        if (display)
            XCloseDisplay(display);
        return nullptr;
    }
    qCDebug(zvPlatform) << "[NativeFrameWindow] X11 画面窗口, MIT-SHM:" << bool(XShmQueryExtension(display));
    return std::make_shared<X11FrameWindow>(display, Window(parent));
}
