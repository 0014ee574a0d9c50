// Frame path of the console: every frame of the video sink, its presentation by the OpenGL
// surface or by the painter after a conversion on the thread pool (scaled to the size it is
// drawn at, so that the GUI thread only copies the finished picture), and the rate of painted
// frames.
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "capture/camera_choice.h"
#include "capture/frame_convert.h"
#include "capture/frame_rules.h"
#include "capture/videogl_surface.h"
#include "platform/core/log_text.h"
#include "platform/gui/native_frame_window.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <utility>

// The current decode generation as the pool jobs see it; written on the GUI thread only.
struct FrameDecodeState
{
    std::atomic<int> generation{0};
};

namespace {

// Process-wide, shared by every console and never reset.
quint64 borderCheckFrameCounter = 0;
int renderReportCounter = 0;
int framesLogged = 0;
int paintCallsLogged = 0;
int drawsLogged = 0;
int skippedPaintsLogged = 0;
int inactivePaintersLogged = 0;

bool gpuVideoRequested()
{
    return qEnvironmentVariableIsSet("ZAVRION_GPU_VIDEO");
}

// The painter path's frames go to the screen through the platform's frame window, from the pool
// thread that converted them, where the platform has one (X11); ZAVRION_PAINTED_VIDEO keeps them
// painted by the widget (as tests that grab the widget need).
bool nativeFrameWindowRequested()
{
    return !qEnvironmentVariableIsSet("ZAVRION_PAINTED_VIDEO");
}

bool takesGlPath(const QVideoFrame &frame)
{
    return gpuVideoRequested() && VideoGlSurface::canFastUpload(frame.pixelFormat());
}

// Runs on a pool thread and reads nothing of the console but the shared generation. False when
// the job is to end without handing anything back (a close or a newer job came in meanwhile).
// Formats the converter does not know fall back to Qt's conversion at the frame's own size.
// With a frame window shown, the frame is converted straight into memory it draws from.
bool decodeFrameJob(QVideoFrame frame, QSize target, int generation, const FrameDecodeState &state, QImage &image,
                    NativeFrameWindow *window)
{
    if (state.generation.load() != generation)
        return false;
    if (frame.isValid() && frame.map(QVideoFrame::ReadOnly)) {
        if (window) {
            image = window->frameImage(target);
            if (!image.isNull() && !convertVideoFrameInto(frame, image))
                image = QImage();
        }
        if (image.isNull())
            image = canConvertVideoFrame(frame.pixelFormat()) ? convertVideoFrame(frame, target) : frame.toImage();
        frame.unmap();
        return state.generation.load() == generation;
    }
    return true;
}

// The size a frame is drawn at in a console of the given size; the frame's own size while the
// console has none.
QSize drawnSize(const QSize &frame, const QSize &console)
{
    const QSize fitted = fitVideoDisplayRect(frame, console).size();
    return fitted.width() >= 1 && fitted.height() >= 1 ? fitted : frame;
}

// Repaints of the picture come at most twice per frame time of the screen: frames at the screen's
// rate are all painted despite their jitter, faster ones are coalesced.
int repaintSpacingMs(const QWidget *widget)
{
    const QScreen *screen = widget->screen();
    const double hz = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60.0;
    return int(500.0 / hz);
}

}   // namespace

void OrbelVideo::processVideoFrame(const QVideoFrame &frame)
{
    if (!cameraActive || !frame.isValid())
        return;
    markValidVideoFrameForAudio();
    lastFrameMs = QDateTime::currentMSecsSinceEpoch();

    const QSize size = frame.size();
    if (framesLogged < 10) {
        ++framesLogged;
        if (framesLogged == 1) {
            qCDebug(zvCapture) << "[第一帧] ========================================";
            qCDebug(zvCapture) << "[第一帧] 收到第一帧视频数据";
        }
        qCDebug(zvCapture).noquote() << "[OrbelVideo::processVideoFrame] 帧" << framesLogged << "尺寸:" << size
                                     << "像素格式:" << getPixelFormatString(frame.pixelFormat())
                                     << "设备:" << logSafe(m_currentDeviceId);
    }

    followFrameSize(size);

    const bool borderKnown = isBorderKnown(image_info.top, image_info.left, image_info.bottom, image_info.right);
    const BorderCheckCadenceStep cadence = advanceBorderCheckCadence(borderCheckFrameCounter, size, borderKnown,
                                                                     cursorCorrectionEnabled, forceBorderCheck);
    if (cadence.requestCheck && scheduleJpegBorderCheckAsync(frame))
        forceBorderCheck = false;

    lastVideoFrame = frame;
    frameSerial += 1;

    if (takesGlPath(frame)) {
        presentVideoFrame(frame);
    } else {
        // The surface would otherwise keep covering the console with its last picture.
        hideVideoGlSurface();
        kickAsyncFrameDecode(frame);
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 elapsed = fpsWindowStart.msecsTo(now);
    if (elapsed >= 1000) {
        measuredFps = fpsFrameCount / (elapsed / 1000.0);
        fpsFrameCount = 0;
        fpsWindowStart = now;
        renderReportCounter += 1;
        if (renderReportCounter % 60 == 0)
            logRenderReport(frame);
    }
}

// A camera opens at the size its format names, so that its first frame is no new size to
// videoResolution: the shape is told whenever a frame's size is not the one last told, which may
// have been the earlier camera's.
void OrbelVideo::followFrameSize(const QSize &size)
{
    if (size != videoResolution) {
        qCDebug(zvCapture) << "[OrbelVideo::processVideoFrame] 实际帧尺寸更新: 从" << videoResolution << "到" << size;
        videoResolution = size;
        displayRectCacheValid = false;
    }
    if (size != toldFrameSize && size.width() >= 1 && size.height() >= 1) {
        toldFrameSize = size;
        const double aspect = double(size.width()) / double(size.height());
        emit aspectRatioChanged(aspect);
        qCDebug(zvCapture) << "[OrbelVideo] 已自动调整窗口比例为:" << aspect;
    }
}

void OrbelVideo::logRenderReport(const QVideoFrame &frame) const
{
    const bool gpu = gpuVideoRequested() && videoGlSurface && VideoGlSurface::canFastUpload(frame.pixelFormat());
    qCDebug(zvCapture) << "[视频渲染] === 渲染报告 ===";
    qCDebug(zvCapture) << "  实测FPS:" << measuredFps << "  协商FPS:" << videoFps;
    qCDebug(zvCapture).noquote() << "  分辨率:" << QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
    qCDebug(zvCapture).noquote() << "  像素格式:" << getPixelFormatString(frame.pixelFormat());
    qCDebug(zvCapture).noquote() << "  渲染路径:" << (gpu ? "GPU(VideoGlSurface)" : "CPU异步解码(QPainter)");
    qCDebug(zvCapture).noquote() << "  MJPEG:" << (frame.pixelFormat() == QVideoFrameFormat::Format_Jpeg ? "是" : "否");
    qCDebug(zvCapture).noquote() << QString(42, QLatin1Char('='));
}

void OrbelVideo::markValidVideoFrameForAudio()
{
    lastFrameTimer.restart();
    if (!audioPassthroughActive)
        syncAudioPassthroughState();
}

// ---- OpenGL path ----

void OrbelVideo::presentVideoFrame(const QVideoFrame &frame)
{
    if (!avfImage.isNull()) {
        releaseVideoGlSurface();
        scheduleVideoPaintUpdate();
        return;
    }
    if (!takesGlPath(frame)) {
        hideVideoGlSurface();
        scheduleVideoPaintUpdate();
        return;
    }
    ensureVideoGlSurface();
    glSurfaceShown = true;
    if (videoGlSurface->geometry() != rect())
        videoGlSurface->setGeometry(rect());
    videoGlSurface->setVideoFrame(frame);
    if (!videoGlSurface->isVisible()) {
        videoGlSurface->lower();
        videoGlSurface->show();
        raiseVideoChrome();
    }
}

void OrbelVideo::ensureVideoGlSurface()
{
    if (videoGlSurface)
        return;
    videoGlSurface = new VideoGlSurface(this);
    videoGlSurface->setFramePaintedHandler([this] { countPaintedFrame(); });
    videoGlSurface->setGeometry(rect());
    videoGlSurface->hide();
    qCDebug(zvCapture) << "[OrbelVideo] 已创建 VideoGlSurface（GPU 渲染 NV12/YUYV/UYVY）";
}

void OrbelVideo::prepareVideoGlSurface()
{
    if (gpuVideoRequested())
        ensureVideoGlSurface();
}

void OrbelVideo::hideVideoGlSurface()
{
    if (videoGlSurface)
        videoGlSurface->hide();
    glSurfaceShown = false;
}

void OrbelVideo::releaseVideoGlSurface()
{
    if (!videoGlSurface)
        return;
    VideoGlSurface *surface = std::exchange(videoGlSurface, nullptr);
    glSurfaceShown = false;
    surface->hide();
    surface->deleteLater();
}

// ---- painter path ----

void OrbelVideo::kickAsyncFrameDecode(const QVideoFrame &frame)
{
    if (!frame.isValid()) {
        scheduleVideoPaintUpdate();
        return;
    }
    pendingDecodeFrame = frame;
    if (!decodeBusy)
        startAsyncFrameDecodeWorker();
}

void OrbelVideo::advanceDecodeGeneration()
{
    if (!decodeState)
        decodeState = std::make_shared<FrameDecodeState>();
    decodeGeneration += 1;
    decodeState->generation.store(decodeGeneration);
}

void OrbelVideo::startAsyncFrameDecodeWorker()
{
    const QVideoFrame frame = pendingDecodeFrame;
    if (!frame.isValid()) {
        decodeBusy = false;
        return;
    }
    decodeBusy = true;
    const int serial = frameSerial;
    advanceDecodeGeneration();
    // The result comes back through the application object, which lives on the GUI thread; the
    // guard is only dereferenced there, so a console destroyed meanwhile drops it.
    QPointer<OrbelVideo> console(this);
    const int generation = decodeGeneration;
    const std::shared_ptr<FrameDecodeState> state = decodeState;
    const QSize target = drawnSize(frame.size(), size());
    const std::shared_ptr<NativeFrameWindow> window = nativeFrameWindow();
    const QRect drawAt = window ? fitVideoDisplayRect(frame.size(), size()) : QRect();
    (void)QtConcurrent::run(QThreadPool::globalInstance(),
                            [frame, target, serial, generation, state, console, window, drawAt] {
                                QImage image;
                                if (!decodeFrameJob(frame, target, generation, *state, image, window.get()))
                                    return;
                                const bool presented = window && !image.isNull() && window->present(image, drawAt);
                                QMetaObject::invokeMethod(
                                    QCoreApplication::instance(),
                                    [console, image, frameSize = frame.size(), serial, generation, presented] {
                                        if (console)
                                            console->onFrameDecoded(image, frameSize, serial, generation, presented);
                                    },
                                    Qt::QueuedConnection);
                            });
}

void OrbelVideo::onFrameDecoded(const QImage &image, const QSize &frameSize, int serial, int generation, bool presented)
{
    if (generation != decodeGeneration)
        return;
    if (!image.isNull()) {
        decodedImage = image;
        decodedFrameSize = frameSize;
        decodedFrameSerial = serial;
        // The first picture since the camera opened shows the frame window (it is hidden without
        // one), which from then on covers the widget: the picture goes there too.
        if (frameWindow && !frameWindowShown) {
            syncNativeFrameWindow();
            if (frameWindowShown && !presented)
                presented = frameWindow->present(image, fitVideoDisplayRect(frameSize, size()));
        }
        if (!presented) {
            scheduleVideoPaintUpdate();
        } else if (decodedFrameSerial != paintedFrameSerial) {
            paintedFrameSerial = decodedFrameSerial;
            countPaintedFrame();
        }
    }
    if (frameWindow)
        syncNativeFrameWindow();
    if (serial < frameSerial && pendingDecodeFrame.isValid())
        startAsyncFrameDecodeWorker();
    else
        decodeBusy = false;
}

std::shared_ptr<NativeFrameWindow> OrbelVideo::nativeFrameWindow()
{
    if (!nativeFrameWindowRequested() || frameWindowUnavailable || !isVisible())
        return frameWindowShown ? frameWindow : nullptr;
    if (frameWindow && frameWindow->parentWindow() != quintptr(window()->winId())) {
        frameWindow.reset();   // the console went into another window (full screen)
        frameWindowShown = false;
    }
    if (!frameWindow) {
        frameWindow = createNativeFrameWindow(this);
        frameWindowUnavailable = !frameWindow;
        if (!frameWindow)
            return nullptr;
        frameWindowGeometry = QRect();
        frameWindowHoles.clear();
        syncNativeFrameWindow();
    }
    return frameWindowShown ? frameWindow : nullptr;
}

// The window covers the console; the console's own child widgets (tool panel, buttons, labels)
// show through holes in it.
void OrbelVideo::syncNativeFrameWindow()
{
    const QRect geometry(mapTo(window(), QPoint(0, 0)), size());
    if (geometry != frameWindowGeometry) {
        frameWindowGeometry = geometry;
        frameWindow->setGeometry(geometry);
        frameWindowHoles = {QRect()};   // the shape follows the new size
    }
    QList<QRect> holes;
    for (QObject *child : children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isWindow() && w->isVisible() && w != videoGlSurface)
            holes.append(w->geometry());
    }
    if (holes != frameWindowHoles) {
        frameWindowHoles = holes;
        frameWindow->setHoles(holes);
    }
    // Without a picture (closed, parked or lost camera) the widget paints its place, and its text.
    const bool shown = isVisible() && !glSurfaceShown && !decodedImage.isNull();
    if (shown != frameWindowShown) {
        frameWindowShown = shown;
        frameWindow->setVisible(shown);
    }
}

void OrbelVideo::scheduleVideoPaintUpdate()
{
    if (paintUpdateScheduled)
        return;
    paintUpdateScheduled = true;
    const qint64 since = lastVideoPaint.isValid() ? lastVideoPaint.elapsed() : qint64(1) << 30;
    const int delay = int(qMax<qint64>(0, repaintSpacingMs(this) - since));
    // Painted at once: an update waits as a low-priority request behind every other event, and
    // the next frame, come meanwhile, would take this one's place unpainted.
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] {
        paintUpdateScheduled = false;
        lastVideoPaint.start();
        repaint();
    });
}

void OrbelVideo::countPaintedFrame()
{
    paintedFrames += 1;
    fpsFrameCount += 1;
    paintedWindow.framePainted(paintClock.elapsed(), videoResolution);
}

void OrbelVideo::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (glSurfaceShown && videoGlSurface && videoGlSurface->isVisible())
        return;
    if (frameWindowShown)
        return;   // the frame window draws the picture
    if (paintCallsLogged < 10) {
        ++paintCallsLogged;
        qCDebug(zvCapture) << "[OrbelVideo::paintEvent] 调用" << paintCallsLogged << "visible:" << isVisible()
                           << "size:" << size() << "hasFrame:" << (lastVideoFrame.isValid() || !avfImage.isNull());
    }
    if (!isVisible() || width() < 1 || height() < 1) {
        if (skippedPaintsLogged < 3) {
            ++skippedPaintsLogged;
            qCDebug(zvCapture) << "[OrbelVideo::paintEvent] 跳过绘制 - visible:" << isVisible() << "size:" << size();
        }
        return;
    }
    QPainter painter(this);
    if (!painter.isActive()) {
        if (inactivePaintersLogged < 3) {
            ++inactivePaintersLogged;
            qCDebug(zvCapture) << "[OrbelVideo::paintEvent] QPainter 初始化失败，跳过绘制（OpenGL 上下文可能尚未就绪）";
        }
        QTimer::singleShot(16, this, [this] { update(); });
        return;
    }
    const QImage &image = avfImage.isNull() ? decodedImage : avfImage;
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        painter.fillRect(rect(), Qt::black);
        if (!m_awaitedDeviceIdentity.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter, tr("视频设备已断开"));
        }
        return;
    }
    const QSize source = avfImage.isNull() && !decodedFrameSize.isEmpty() ? decodedFrameSize : image.size();
    const QRect target = fitVideoDisplayRect(source, size());
    // Black where the picture does not cover; a picture converted at its drawn size is copied as it is.
    if (image.hasAlphaChannel())
        painter.fillRect(rect(), Qt::black);
    else
        for (const QRect &bar : QRegion(rect()).subtracted(QRegion(target)))
            painter.fillRect(bar, Qt::black);
    if (image.size() == target.size())
        painter.drawImage(target.topLeft(), image);
    else
        painter.drawImage(QRectF(target), image, QRectF(0, 0, image.width(), image.height()));
    if (avfImage.isNull() && decodedFrameSerial != paintedFrameSerial) {
        paintedFrameSerial = decodedFrameSerial;
        countPaintedFrame();
    }
    if (drawsLogged < 5) {
        ++drawsLogged;
        qCDebug(zvCapture) << "[OrbelVideo::paintEvent] 绘制帧" << image.size() << "控件" << size() << "目标" << target;
    }
}

// ---- picture geometry ----

QSize OrbelVideo::videoContentSizeForLayout() const
{
    return ::videoContentSizeForLayout(avfImage.size(), videoResolution, decodedImage.size(),
                                       lastVideoFrame.isValid() ? lastVideoFrame.size() : QSize());
}

// The cache holds for the picture size it was made for: a camera starts at the size its format
// names, so its first frame brings no change of frame size after the previous camera's picture.
QRect OrbelVideo::getActualVideoDisplayRect() const
{
    const QSize content = videoContentSizeForLayout();
    if (content != displayRectCacheContent) {
        displayRectCacheContent = content;
        displayRectCacheValid = false;
    }
    return cachedVideoDisplayRect(displayRectCache, displayRectCacheValid, content, size());
}

void OrbelVideo::invalidateActualVideoDisplayRect()
{
    displayRectCacheValid = false;
}
