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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// A shared-memory image the server reads from.
struct ShmImage
{
    XShmSegmentInfo segment{};
    XImage *ximage = nullptr;
    bool attached = true;   // the server holds it
    bool lent = false;      // a QImage over its memory is alive

    QSize size() const { return QSize(ximage->width, ximage->height); }
};

// Made on the window's connection; the server side already detached.
void freeShmImage(ShmImage *image)
{
    image->ximage->data = nullptr;
    XDestroyImage(image->ximage);
    shmdt(image->segment.shmaddr);
    delete image;
}

// The images frames are converted straight into. The console keeps its last picture after the
// window that made it (full screen makes a new one): an image is freed by whichever of the two
// lets it go last.
struct ShmImageStore
{
    std::mutex mutex;
    std::vector<ShmImage *> images;
};

struct Loan
{
    std::shared_ptr<ShmImageStore> store;
    ShmImage *image;
};

void endLoan(void *info)
{
    const std::unique_ptr<Loan> loan(static_cast<Loan *>(info));
    std::lock_guard<std::mutex> lock(loan->store->mutex);
    loan->image->lent = false;
    if (!loan->image->attached) {
        auto &images = loan->store->images;
        images.erase(std::find(images.begin(), images.end(), loan->image));
        freeShmImage(loan->image);
    }
}

// At most this many frames' images are out at once: the one being converted, the console's last
// picture, and one on its way to it.
constexpr size_t kLentImages = 3;

// The window has a connection of its own, used under one lock from whichever thread draws; the
// store's lock is taken after it, never before.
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
        {
            std::lock_guard<std::mutex> storeLock(store->mutex);
            for (auto it = store->images.begin(); it != store->images.end();)
                it = detach(*it) ? store->images.erase(it) : it + 1;
        }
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

    QImage frameImage(const QSize &wanted) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!shm || (depth != 24 && depth != 32) || wanted.isEmpty())
            return QImage();
        size_t lent = 0;
        ShmImage *image = lendFreeImage(wanted, &lent);
        if (!image) {
            if (lent >= kLentImages || !(image = makeShmImage(wanted)))
                return QImage();
            std::lock_guard<std::mutex> storeLock(store->mutex);
            image->lent = true;
            store->images.push_back(image);
        }
        return QImage(reinterpret_cast<uchar *>(image->ximage->data), wanted.width(), wanted.height(),
                      image->ximage->bytes_per_line, QImage::Format_RGB32, endLoan, new Loan{store, image});
    }

    bool present(const QImage &frame, const QRect &target) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (depth != 24 && depth != 32)
            return false;
        XImage *source = lentImageOver(frame);
        if (!source) {
            const QImage image = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
                ? frame
                : frame.convertToFormat(QImage::Format_RGB32);
            if (!ensureImage(image.size()))
                return false;
            source = copyImage();
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(source->data + qsizetype(y) * source->bytes_per_line, image.constScanLine(y),
                            size_t(image.width()) * 4);
        }
        if (target != lastTarget) {
            XClearWindow(display, window);   // the black around the picture
            lastTarget = target;
        }
        const uint w = uint(qMin(source->width, target.width())), h = uint(qMin(source->height, target.height()));
        if (source != plainImage)
            XShmPutImage(display, window, gc, source, 0, 0, target.x(), target.y(), w, h, False);
        else
            XPutImage(display, window, gc, source, 0, 0, target.x(), target.y(), w, h);
        // The memory is written again for a later frame: the server must have read this one.
        XSync(display, False);
        return true;
    }

    quintptr parentWindow() const override { return quintptr(parent); }

private:
    // A free image of that size, now lent; free ones of another size are dropped. lent: how many
    // images are out.
    ShmImage *lendFreeImage(const QSize &wanted, size_t *lent)
    {
        std::lock_guard<std::mutex> storeLock(store->mutex);
        ShmImage *found = nullptr;
        for (auto it = store->images.begin(); it != store->images.end();) {
            ShmImage *image = *it;
            if (!image->lent && image->size() == wanted && !found) {
                found = image;
                found->lent = true;
            } else if (!image->lent && image->size() != wanted && detach(image)) {
                it = store->images.erase(it);
                continue;
            }
            *lent += image->lent ? 1 : 0;
            ++it;
        }
        return found;
    }

    // The X image of a lent image the frame lies in as it is.
    XImage *lentImageOver(const QImage &frame)
    {
        std::lock_guard<std::mutex> storeLock(store->mutex);
        for (ShmImage *image : store->images)
            if (image->lent && image->ximage->data == reinterpret_cast<const char *>(frame.constBits())
                && image->size() == frame.size() && frame.format() == QImage::Format_RGB32)
                return image->ximage;
        return nullptr;
    }

    // Detaches from the server; true when it was freed too (not lent).
    bool detach(ShmImage *image)
    {
        XShmDetach(display, &image->segment);
        XSync(display, False);
        image->attached = false;
        if (image->lent)
            return false;
        freeShmImage(image);
        return true;
    }

    XImage *copyImage() const { return ownImage ? ownImage->ximage : plainImage; }

    bool ensureImage(const QSize &wanted)
    {
        const XImage *current = copyImage();
        if (current && QSize(current->width, current->height) == wanted)
            return true;
        dropImage();
        if (shm && (ownImage = makeShmImage(wanted)))
            return true;
        char *data = static_cast<char *>(std::malloc(size_t(wanted.width()) * wanted.height() * 4));
        plainImage = XCreateImage(display, visual, uint(depth), ZPixmap, 0, data, uint(wanted.width()),
                                  uint(wanted.height()), 32, 0);
        if (!plainImage) {
            std::free(data);
            return false;
        }
        return true;
    }

    // Null, and no more tries, when the server refuses shared memory to this client.
    ShmImage *makeShmImage(const QSize &wanted)
    {
        auto image = std::make_unique<ShmImage>();
        image->ximage = XShmCreateImage(display, visual, uint(depth), ZPixmap, nullptr, &image->segment,
                                        uint(wanted.width()), uint(wanted.height()));
        if (!image->ximage)
            return nullptr;
        XShmSegmentInfo &segment = image->segment;
        segment.shmid = shmget(IPC_PRIVATE, size_t(image->ximage->bytes_per_line) * image->ximage->height,
                               IPC_CREAT | 0600);
        segment.shmaddr = segment.shmid < 0 ? reinterpret_cast<char *>(-1)
                                            : static_cast<char *>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char *>(-1)) {
            if (segment.shmid >= 0)
                shmctl(segment.shmid, IPC_RMID, nullptr);
            XDestroyImage(image->ximage);
            shm = false;
            return nullptr;
        }
        image->ximage->data = segment.shmaddr;
        segment.readOnly = False;
        xErrorSeen = false;
        XErrorHandler previous = XSetErrorHandler(noteXError);
        XShmAttach(display, &segment);
        XSync(display, False);
        XSetErrorHandler(previous);
        shmctl(segment.shmid, IPC_RMID, nullptr);   // gone once both sides detach
        if (xErrorSeen) {
            qCWarning(zvPlatform) << "[NativeFrameWindow] 共享内存图像不可用，改用 XPutImage";
            freeShmImage(image.release());
            shm = false;
            return nullptr;
        }
        return image.release();
    }

    void dropImage()
    {
        if (ownImage)
            detach(ownImage);
        else if (plainImage)
            XDestroyImage(plainImage);   // frees the data too
        ownImage = nullptr;
        plainImage = nullptr;
    }

    std::mutex mutex;
    Display *display;
    Window parent;
    Window window = 0;
    GC gc = nullptr;
    int depth = 0;
    Visual *visual = nullptr;
    bool shm = false;
    ShmImage *ownImage = nullptr;   // frames that are not in a lent image are copied here
    XImage *plainImage = nullptr;   // or here, without shared memory
    std::shared_ptr<ShmImageStore> store = std::make_shared<ShmImageStore>();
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
