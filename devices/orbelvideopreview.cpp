#include "devices/orbelvideopreview.h"
#include "devices/devices_log.h"

#include "capture/camera_format.h"
#include "capture/frame_convert.h"
#include "platform/media/capturepipeline.h"
#include "devices/preview_rules.h"
#include "platform/core/log_text.h"

#include <QCamera>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

// The tile as the pool job reaches it: cleared by the tile's destructor, so that a job finishing
// later posts nothing.
struct PreviewConversionLink
{
    QMutex mutex;
    OrbelVideoPreview *tile = nullptr;
};

namespace {

constexpr qint64 kRenderIntervalMs = 100;
constexpr int kFlashStepMs = 90;
constexpr int kFlashLastTick = 5;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Maps the frame read-only and converts it to the size it is painted at; a null image when it
// cannot be mapped or its pixel format is not converted on the CPU.
QImage convertMappedFrame(QVideoFrame frame, const QSize &outSize)
{
    if (!canConvertVideoFrame(frame.pixelFormat()) || !frame.map(QVideoFrame::ReadOnly))
        return QImage();
    QImage image = convertVideoFrame(frame, outSize);
    frame.unmap();
    return image;
}

// Qt 6.4's GStreamer sink hands every frame to the GUI thread and waits there for it, up to
// 300 ms: the frames already waiting are handed over before a close, so that it does not wait
// for them while the other tiles' frames queue up the same way.
void handOverWaitingFrames()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// The tiles' own pool: their small jobs never wait behind other work of the process.
QThreadPool &conversionPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 2, 4));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

QString surfaceStyle(const QString &surfaceName, const char *border)
{
    return QStringLiteral("QFrame#%1 { background-color: black; border: 3px solid %2; }")
        .arg(surfaceName, QLatin1String(border));
}

}   // namespace

OrbelVideoPreview::OrbelVideoPreview(int index, QWidget *parent)
    : QWidget(parent),
      slotIndex(index),
      conversionLink(std::make_shared<PreviewConversionLink>())
{
    conversionLink->tile = this;
    setObjectName(QStringLiteral("orbelvideo_preview_%1").arg(index));
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip(tr("双击画面可切换到主画布全屏显示"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    previewSurface = new QFrame(this);
    previewSurface->setObjectName(QStringLiteral("preview_surface_%1").arg(index));
    previewSurface->setFrameShape(QFrame::NoFrame);
    previewSurface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    previewSurface->setAttribute(Qt::WA_StyledBackground, true);
    previewSurface->installEventFilter(this);

    videoSink = std::make_unique<QVideoSink>();
    connect(videoSink.get(), &QVideoSink::videoFrameChanged, this, &OrbelVideoPreview::onPreviewVideoFrame);

    videoLabel = new QLabel(previewSurface);
    videoLabel->setAlignment(Qt::AlignCenter);
    videoLabel->setStyleSheet(QStringLiteral("background-color: black;"));
    videoLabel->setFocusPolicy(Qt::NoFocus);
    videoLabel->setScaledContents(false);
    videoLabel->hide();
    videoLabel->installEventFilter(this);

    placeholderLabel = new QLabel(tr("主画面占用该设备"), previewSurface);
    placeholderLabel->setAlignment(Qt::AlignCenter);
    placeholderLabel->setStyleSheet(
        QStringLiteral("background-color: rgba(0,0,0,160); color: #e0e0e0; font-size: 12px; padding: 6px;"));
    placeholderLabel->hide();

    layout->addWidget(previewSurface, 1);
    applyNormalChrome();

    flashTimer = new QTimer(this);
    flashTimer->setTimerType(Qt::PreciseTimer);   // steps of exactly 90 ms, never early
    flashTimer->setInterval(kFlashStepMs);
    connect(flashTimer, &QTimer::timeout, this, &OrbelVideoPreview::onFlashTick);
}

OrbelVideoPreview::~OrbelVideoPreview()
{
    {
        const QMutexLocker lock(&conversionLink->mutex);
        conversionLink->tile = nullptr;
    }
    closeCamera();
    captureSession.reset();
    camera.reset();
    videoSink.reset();
}

// ---- camera ----

QCameraFormat OrbelVideoPreview::choosePreviewCameraFormat(const QCameraDevice &device)
{
    const QList<QCameraFormat> formats = device.videoFormats();
    const int index = choosePreviewFormat(toCameraFormats(formats));
    return index >= 0 ? formats.at(index) : QCameraFormat();
}

void OrbelVideoPreview::openCamera(const QCameraDevice &device, bool force)
{
    if (device.isNull() || device.id().isEmpty()) {
        closeCamera();
        return;
    }
    if (!force && camera && device.id() == boundId) {
        if (camera->isActive()) {
            // A label that has shown this stream's picture comes back; one still waiting for its
            // first frame stays hidden.
            if (videoLabel->isHidden() && !videoLabel->pixmap().isNull() && placeholderLabel->isHidden()) {
                videoLabel->setUpdatesEnabled(true);
                videoLabel->show();
            }
            return;
        }
        if (camera->cameraDevice().id() == device.id()) {
            startCamera(true, device);
            return;
        }
    }
    closeCamera();
    startCamera(false, device);
}

void OrbelVideoPreview::openCamera(const QByteArray &id, bool force)
{
    if (id.isEmpty()) {
        closeCamera();
        return;
    }
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &device : inputs) {
        if (device.id() == id) {
            openCamera(device, force);
            return;
        }
    }
    qCWarning(zvDevices) << "[OrbelVideoPreview] UVC not found:" << id;
    closeCamera();
}

// The format goes in before the camera joins the session: on the GStreamer backend it streams
// from then on, and the sink is attached first.
void OrbelVideoPreview::startCamera(bool restartOnly, const QCameraDevice &device)
{
    if (!restartOnly) {
        installCapturePipelineTuning();
        camera = std::make_unique<QCamera>(device);
    }
    const QCameraFormat format = choosePreviewCameraFormat(device);
    if (!format.isNull())
        setCameraFormatAtItsRate(*camera, format);
    if (!captureSession)
        captureSession = std::make_unique<QMediaCaptureSession>();
    attachPreviewSession();
    camera->setActive(true);
    boundId = device.id();
    qCDebug(zvDevices).noquote() << "[OrbelVideoPreview] 槽位" << slotIndex << (restartOnly ? "重启预览:" : "打开预览:")
                                 << logSafe(device.description()) << logSafe(boundId) << "格式:" << format.resolution()
                                 << format.maxFrameRate();
}

void OrbelVideoPreview::closeCamera()
{
    hideVideoLabel();
    boundId.clear();
    lastFrameMs = 0;
    lastRenderMs = 0;
    if (camera)
        camera->setActive(false);
    detachPreviewSession();
    captureSession.reset();
    camera.reset();
}

void OrbelVideoPreview::attachPreviewSession()
{
    if (!captureSession || !camera)
        return;
    if (videoSink)
        captureSession->setVideoSink(videoSink.get());
    captureSession->setCamera(camera.get());
}

// The camera leaves before the sink. A sink taken out first is replaced by one that must be fed
// a frame before its pipeline plays again; the camera, taken out next, waits for its own request
// to that sink, which waits for the pipeline, which no longer holds either: the GUI thread hung.
void OrbelVideoPreview::detachPreviewSession()
{
    if (!captureSession)
        return;
    handOverWaitingFrames();
    captureSession->setCamera(nullptr);
    captureSession->setVideoSink(nullptr);
    captureSession->setVideoOutput(nullptr);
}

void OrbelVideoPreview::suspendVideoSurface()
{
    hideVideoLabel();
}

QWidget *OrbelVideoPreview::videoInteractionTarget() const
{
    return videoLabel;
}

bool OrbelVideoPreview::isPreviewStreaming() const
{
    return camera && camera->isActive();
}

bool OrbelVideoPreview::isPreviewStreamHealthy(qint64 maxAgeMs) const
{
    return isPreviewStreaming() && lastFrameMs >= 1 && nowMs() - lastFrameMs <= maxAgeMs;
}

// Hidden, empty and frozen; a conversion still running for the old picture is dropped.
void OrbelVideoPreview::hideVideoLabel()
{
    ++frameGeneration;
    videoLabel->hide();
    videoLabel->clear();
    videoLabel->setUpdatesEnabled(false);
}

// ---- frames ----

void OrbelVideoPreview::onPreviewVideoFrame(const QVideoFrame &frame)
{
    if (!frame.isValid() || !camera || !camera->isActive())
        return;
    const qint64 now = nowMs();
    lastFrameMs = now;
    ++stampedFrames;
    if (lastRenderMs >= 1 && now - lastRenderMs < kRenderIntervalMs)
        return;
    if (conversionBusy)
        return;   // the next frame after the running conversion is tried
    lastRenderMs = now;
    startConversion(frame);
}

// The picture is made at the size the label shows it (the surface's, while the label is hidden).
void OrbelVideoPreview::startConversion(const QVideoFrame &frame)
{
    const QSize area = videoLabel->isVisible() ? videoLabel->size() : previewSurface->contentsRect().size();
    const QSize outSize = previewPaintSize(frame.size(), area);
    const quint64 generation = frameGeneration;
    if (!canConvertVideoFrame(frame.pixelFormat())) {
        const QImage image = frame.toImage();
        if (!image.isNull())
            showConvertedImage(image.scaled(outSize, Qt::KeepAspectRatio, Qt::FastTransformation), generation);
        return;
    }
    conversionBusy = true;
    conversionPool().start([link = conversionLink, frame, outSize, generation] {
        const QImage image = convertMappedFrame(frame, outSize);
        const QMutexLocker lock(&link->mutex);
        if (OrbelVideoPreview *tile = link->tile) {
            QMetaObject::invokeMethod(
                tile, [tile, image, generation] { tile->showConvertedImage(image, generation); }, Qt::QueuedConnection);
        }
    });
}

void OrbelVideoPreview::showConvertedImage(const QImage &image, quint64 generation)
{
    conversionBusy = false;
    if (generation != frameGeneration || image.isNull() || !placeholderLabel->isHidden())
        return;
    videoLabel->setPixmap(QPixmap::fromImage(image));
    ++paintedFrames;
    if (!videoLabel->isVisible()) {
        videoLabel->setUpdatesEnabled(true);
        videoLabel->show();
    }
}

// ---- placeholder, flash, events ----

void OrbelVideoPreview::setMainOccupiedPlaceholder(bool on)
{
    if (!placeholderLabel)
        return;
    if (!on) {
        placeholderLabel->hide();
        return;
    }
    hideVideoLabel();
    placeholderLabel->setGeometry(0, 0, previewSurface ? previewSurface->width() : width(),
                                  previewSurface ? previewSurface->height() : height());
    placeholderLabel->raise();
    placeholderLabel->show();
}

void OrbelVideoPreview::applyNormalChrome()
{
    previewSurface->setStyleSheet(surfaceStyle(previewSurface->objectName(), "transparent"));
}

void OrbelVideoPreview::flashGreenBorderHint()
{
    if (!flashTimer || !previewSurface)
        return;
    flashTimer->stop();
    flashTick = 0;
    previewSurface->setStyleSheet(surfaceStyle(previewSurface->objectName(), "#00c853"));
    flashTimer->start();
}

void OrbelVideoPreview::onFlashTick()
{
    if (flashTick >= kFlashLastTick) {
        flashTimer->stop();
        flashTick = 0;
        applyNormalChrome();
        return;
    }
    ++flashTick;
    if (flashTick % 2 == 0)
        previewSurface->setStyleSheet(surfaceStyle(previewSurface->objectName(), "#00c853"));
    else
        applyNormalChrome();
}

bool OrbelVideoPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == videoLabel && event->type() == QEvent::MouseButtonDblClick) {
        emit zoomRequested(slotIndex);
        return true;
    }
    // The picture is placed by hand, outside any layout: each new picture changes the label's
    // size hint, which in a layout would lay out the whole main window again.
    if (watched == previewSurface && videoLabel
        && (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange))
        videoLabel->setGeometry(previewSurface->contentsRect());
    return QWidget::eventFilter(watched, event);
}

void OrbelVideoPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (placeholderLabel && previewSurface)
        placeholderLabel->setGeometry(0, 0, previewSurface->width(), previewSurface->height());
}
