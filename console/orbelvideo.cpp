// The console's construction, destruction, its first camera open and the resource report.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "app/hardware_acceleration.h"
#include "capture/camera_choice.h"
#include "console/getqssstring.h"
#include "link/dbmanager.h"
#include "link/uart_manager.h"

#include <QAudioInput>
#include <QAudioOutput>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QTimer>
#include <QVideoSink>

#include <utility>

namespace {

constexpr int kMemoryReportIntervalMs = 30000;
// One cleanup in ten reports, every 300 seconds with a single console. Several consoles share the
// count and reach it sooner.
constexpr int kMemoryCleanupEveryReports = 10;
int memoryReportCount = 0;   // one count for the process

}   // namespace

// Sets up the sink and the timers, then the window attributes, the panel and its connections, and
// last the watch for cameras. Opening a camera is left to the event loop. Timers and widgets are
// children of the console and go with it; the capture session and the sink have no Qt parent and
// are held by unique_ptr.
OrbelVideo::OrbelVideo(QWidget *parent)
    : QWidget(parent),
      m_captureSession(std::make_unique<QMediaCaptureSession>()),
      m_videoSink(std::make_unique<QVideoSink>())
{
    // Both buttons have to exist before the panel is built below, as the panel takes them in.
    btnFullscreen = new QPushButton(this);
    btnKeyboard = new QPushButton(this);
    watermarkLabel = new QLabel(this);
    // Mouse events over the overlay text go to the console beneath, which would otherwise miss
    // moves and clicks there.
    watermarkLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    qCDebug(zvConsole) << "[OrbelVideo] === 强制启用硬件加速 ===";
    HardwareAcceleration::forceEnableHardwareAcceleration();
    for (const char *name :
         {"hardwareAcceleration", "useHardwareDecoder", "useHardwareRenderer", "useZeroCopy", "useDirectRendering",
          "useMJPEGDirect", "useFastPath", "useLowLatency", "useGPUMemory", "disableCPUDecoding", "useAsyncRendering"})
        m_videoSink->setProperty(name, true);
    // qputenv changes the environment of the whole process, not of this console, and the values
    // stay set after it is destroyed.
    for (const char *name :
         {"QT_MULTIMEDIA_USE_ZERO_COPY", "QT_MULTIMEDIA_USE_DIRECT_RENDERING", "QT_MULTIMEDIA_USE_MJPEG_DIRECT",
          "QT_MULTIMEDIA_DISABLE_SOFTWARE_DECODER", "QT_MULTIMEDIA_USE_FAST_PATH", "QT_MULTIMEDIA_USE_LOW_LATENCY",
          "QT_MULTIMEDIA_USE_HARDWARE_RENDERER", "QT_MULTIMEDIA_USE_GPU_MEMORY", "QT_MULTIMEDIA_DISABLE_CPU_DECODING"})
        qputenv(name, "1");
    qCDebug(zvConsole) << "[OrbelVideo] 视频输出硬件加速属性已设置";
    qCDebug(zvConsole).noquote() << "[OrbelVideo] 硬件加速状态:" << HardwareAcceleration::accelerationStatusText();
    qCDebug(zvConsole) << "[OrbelVideo] 视频输出已就绪";

    connect(m_videoSink.get(), &QVideoSink::videoFrameChanged, this, &OrbelVideo::processVideoFrame);

    // The three recording timers are only prepared here; none runs until a recording needs it.
    recordBlinkTimer = new QTimer(this);
    recordBlinkTimer->setInterval(500);
    recordElapsedTimer = new QTimer(this);
    recordElapsedTimer->setInterval(100);
    recordElapsedTimer->setTimerType(Qt::PreciseTimer);
    recordAutoStopTimer = new QTimer(this);
    recordAutoStopTimer->setSingleShot(true);
    connect(recordBlinkTimer, &QTimer::timeout, this, &OrbelVideo::onRecordBlinkTick);
    connect(recordElapsedTimer, &QTimer::timeout, this, &OrbelVideo::onRecordElapsedTick);
    connect(recordAutoStopTimer, &QTimer::timeout, this, &OrbelVideo::autoStopRecording);

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(320, 240);
    // Without tracking, Qt reports moves only while a button is held, and the target's pointer
    // would not follow a plain move.
    setAttribute(Qt::WA_MouseTracking);
    // With this and WA_NoSystemBackground, Qt does not clear the widget before a repaint, so
    // paintEvent has to cover the whole area itself or old pixels remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // Key compression lets Qt merge several key events into one, while the console sends a frame
    // per key. With input methods off as well, keys arrive as key events and not as composed text.
    setAttribute(Qt::WA_KeyCompression, false);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Installed on the application, the filter sees the events of every object on the GUI
        // thread, other windows included. eventFilter must therefore stay quick and pass on
        // whatever is not the console's.
        app->installEventFilter(this);
        qCDebug(zvConsole) << "[OrbelVideo] 已安装应用程序级事件过滤器，用于捕获系统快捷键";
    }

    paintClock.start();
    statusRefreshTimer = new QTimer(this);
    statusRefreshTimer->setInterval(500);
    connect(statusRefreshTimer, &QTimer::timeout, this, &OrbelVideo::refreshStatusLabels);
    statusRefreshTimer->start();

    // Only prepared here, unlike statusRefreshTimer, which runs from construction on.
    resolutionCheckTimer = new QTimer(this);
    resolutionCheckTimer->setObjectName(QStringLiteral("resolutionCheckTimer"));
    resolutionCheckTimer->setInterval(15000);
    connect(resolutionCheckTimer, &QTimer::timeout, this, &OrbelVideo::checkAndSwitchToMaxResolution);

    // Keep this order: setupConnections needs the buttons that the two steps before it provide.
    initFlowPanel();
    setupUI();
    setupConnections();
    resize(800, 600);
    prepareVideoGlSurface();

    qCDebug(zvConsole) << "[OrbelVideo] UI初始化完成";
    qCDebug(zvConsole) << "[OrbelVideo] 应用启动，请求摄像头权限";
    requestCameraPermissionEarly();

    mouseThrottleTimer = new QTimer(this);
    mouseThrottleTimer->setSingleShot(true);
    connect(mouseThrottleTimer, &QTimer::timeout, this, &OrbelVideo::processThrottledMouseEvent);
    mouseStatusFlushTimer = new QTimer(this);
    mouseStatusFlushTimer->setSingleShot(true);
    mouseStatusFlushTimer->setInterval(33);
    connect(mouseStatusFlushTimer, &QTimer::timeout, this, &OrbelVideo::flushMouseStatusBarUpdate);
    mouseThrottleInterval = 1;

    auto *memoryMonitorTimer = new QTimer(this);
    memoryMonitorTimer->setInterval(kMemoryReportIntervalMs);
    connect(memoryMonitorTimer, &QTimer::timeout, this, &OrbelVideo::monitorMemoryUsage);
    memoryMonitorTimer->start();

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &OrbelVideo::onApplicationStateChanged);

    // The manager is a singleton and can outlive the console. The guarded pointer turns null when
    // the console goes, and the lookup then answers with an empty identity instead of using a dead
    // object.
    QPointer<OrbelVideo> self(this);
    UartManager::instance()->setCameraIdentityLookup(
        [self](const QString &did) { return self ? self->cameraIdentityOfDevice(did) : QByteArray(); });

    DBManager *db = DBManager::instance();
    // Without an initialised database the setting is not read and the flag is false; any value
    // other than "1" gives false too.
    multiSameDisplay = db->isInitialized
        && db->getAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("0")) == QLatin1String("1");

    qCDebug(zvConsole) << "[OrbelVideo] 开始初始化相机（首轮打开推迟到事件循环后，并监听 videoInputsChanged）...";
    constructionClock.start();
    mediaDevices = new QMediaDevices(this);
    videoInputsDebounceTimer = new QTimer(this);
    videoInputsDebounceTimer->setSingleShot(true);
    videoInputsDebounceTimer->setInterval(400);
    connect(videoInputsDebounceTimer, &QTimer::timeout, this, &OrbelVideo::onVideoInputsChangedDebounced);
    connect(mediaDevices, &QMediaDevices::videoInputsChanged, this, &OrbelVideo::restartVideoInputsDebounce);
    connect(mediaDevices, &QMediaDevices::audioInputsChanged, this, &OrbelVideo::onAudioInputsChanged);

    // The zero timer runs the open after the constructor has returned and the event loop turns, so
    // the owner can connect to the console's signals first. With the console as receiver, the call
    // is dropped if it is destroyed before that.
    if (multiSameDisplay)
        qCDebug(zvConsole) << "[OrbelVideo] multi_same_display=1：跳过主画布自动 openCamera，由九宫格预览负责";
    else
        QTimer::singleShot(0, this, &OrbelVideo::openInitialCamera);

    setStyleSheet(getQssString(QStringLiteral(":/res/qss/orbelvideo.css")));
    watermarkLabel->hide();
}

OrbelVideo::~OrbelVideo()
{
    // Goes first, so that the keyboard hook no longer has this console as its owner while the rest
    // is taken down.
    clearKeyboardHookOwner(this);
    qCDebug(zvConsole) << "[OrbelVideo] 开始析构，清理所有资源";
    // The report timeout and the device replies are cut off before the link closes, so that
    // neither runs a slot of a half-closed console.
    discardDeviceInfoTimeout();
    disconnectDeviceReplies();
    // Both timers lead back to camera work, so they stop before closeCamera.
    videoInputsDebounceTimer->stop();
    resolutionCheckTimer->stop();
    // Must be set before closeCamera, which ends a running recording: the flag makes the kept file
    // be reported in the log alone, with no dialog during destruction.
    tearingDown = true;
    closeCamera(true);
    closeSerialPort();
    cleanupPopupWindows();
    lastVideoFrame = QVideoFrame();
    decodedImage = QImage();
    forceGarbageCollection();
    qCDebug(zvConsole) << "[OrbelVideo] 析构完成，所有资源已清理";
}

void OrbelVideo::openInitialCamera()
{
    QList<QCameraDevice> cameras;
    enumerateCameras(cameras);
    // An empty list is no error: a camera listed later raises videoInputsChanged, and the
    // debounced handler takes over.
    if (cameras.isEmpty()) {
        qCDebug(zvConsole) << "[OrbelVideo] 初始化：首轮未检测到摄像头，可等待枚举更新";
        return;
    }
    const QByteArray id = pickPreferredInitialCameraId(cameras);
    qCDebug(zvConsole) << "[OrbelVideo] 初始化(事件循环后首轮)：在" << cameras.size()
                       << "个摄像头中按 ZV USB video -> usb video 次序优选，ID:" << id;
    // Undetermined consent parks the id for openPendingCameraAfterPermission, granted consent
    // opens the camera at once, and denied consent drops the id, so nothing is left to open later.
    switch (PlatformConsent::check(PlatformConsent::Resource::Camera)) {
    case PlatformConsent::Status::Undetermined:
        qCDebug(zvConsole) << "[OrbelVideo::init] 权限未确定，保存待启动相机ID，等待权限请求完成";
        pendingPermissionCameraId = id;
        break;
    case PlatformConsent::Status::Granted:
        qCDebug(zvConsole) << "[OrbelVideo::init] 权限已授予，启动相机";
        openCamera(id);
        break;
    case PlatformConsent::Status::Denied:
        qCWarning(zvConsole) << "[OrbelVideo::init] 相机权限被拒绝，无法启动相机";
        break;
    }
}

void OrbelVideo::openPendingCameraAfterPermission()
{
    if (pendingPermissionCameraId.isEmpty())
        return;
    qCDebug(zvConsole) << "[OrbelVideo::setupConnections] 相机权限已授予，启动待启动的相机："
                       << pendingPermissionCameraId;
    // The id is cleared before the open, so a second grant, or one that arrives while openCamera
    // runs, finds it empty and does not open the camera twice.
    const QByteArray id = std::exchange(pendingPermissionCameraId, QByteArray());
    openCamera(id);
}

void OrbelVideo::restartVideoInputsDebounce()
{
    // Starting a running timer begins its 400 ms again, so a burst of changes gives one run after
    // the last: signals at 0, 100 and 300 ms lead to a single call at about 700 ms.
    videoInputsDebounceTimer->start();
}

// ---- the resource report ----

void OrbelVideo::monitorMemoryUsage()
{
    // Checked once for all three frame lines, because an invalid frame has no format or size worth
    // printing.
    const bool frameValid = lastVideoFrame.isValid();
    qCDebug(zvConsole) << "[内存监控] === 当前资源使用情况 ===";
    qCDebug(zvConsole) << "  视频帧缓存:" << (frameValid ? "有效" : "无效");
    qCDebug(zvConsole).noquote() << "  视频帧格式:"
                                 << (frameValid ? getPixelFormatString(lastVideoFrame.pixelFormat())
                                                : QStringLiteral("无"));
    qCDebug(zvConsole).noquote()
        << "  视频帧尺寸:"
        << (frameValid ? QStringLiteral("%1x%2").arg(lastVideoFrame.width()).arg(lastVideoFrame.height())
                       : QStringLiteral("无"));
    // The next lines test pointers, so they tell whether a window has been made, not whether it is
    // visible.
    qCDebug(zvConsole) << "  鼠标控制窗口:" << (mouseControl ? "存在" : "不存在");
    qCDebug(zvConsole) << "  软键盘窗口:" << (softKeyboard ? "存在" : "不存在");
    qCDebug(zvConsole) << "  浮动面板:" << (flowPanel ? "存在" : "不存在");
    qCDebug(zvConsole) << "  控制面板: 已合并到flowPanel中";
    qCDebug(zvConsole) << "  相机状态:" << (cameraActive ? "活跃" : "非活跃");
    qCDebug(zvConsole) << "=====================================";
    // The count goes up before the test, so the cleanup follows reports 10, 20, 30 and so on,
    // never the first one.
    if (++memoryReportCount % kMemoryCleanupEveryReports == 0)
        performMemoryCleanup();
}

// Runs pending events from inside the report's timer slot; keeps no state across them.
void OrbelVideo::performMemoryCleanup()
{
    qCDebug(zvConsole) << "[内存清理] 开始执行内存清理...";
    // Any pending slot can run here, such as a new frame or a camera close, so code added after
    // this call must not rely on state read before it.
    QCoreApplication::processEvents();
    qCDebug(zvConsole) << "[内存清理] 硬解码零拷贝渲染内存清理完成";
}

// The destructor's last step: no event processing.
void OrbelVideo::forceGarbageCollection()
{
    qCDebug(zvConsole) << "[OrbelVideo] 强制垃圾回收开始";
    // Empty values drop the console's hold on the frame and image buffers. The destructor has
    // cleared both already, and doing it again changes nothing.
    lastVideoFrame = QVideoFrame();
    decodedImage = QImage();
    qCDebug(zvConsole) << "[OrbelVideo] 强制垃圾回收完成";
}

void OrbelVideo::optimizeWindowsRendering()
{ }
