// Capture side of the console: the camera open sequence, from the reopen guard to the format
// negotiation, with the start-up serial connection of the device's link.
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "link/dbmanager.h"
#include "link/device_key.h"
#include "link/uart_manager.h"
#include "platform/core/log_text.h"
#include "platform/media/camera_identity.h"
#include "platform/media/capturepipeline.h"

#include <QCamera>
#include <QDateTime>
#include <QDebug>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoSink>

namespace {

constexpr qint64 kFreshStreamLimitMs = 1800;
const char *const kTag = "[OrbelVideo::openCamera]";

void warnCameraDenied()
{
    qCWarning(zvCapture) << "[OrbelVideo::openCamera] 相机权限被拒绝，无法启动相机";
    qCWarning(zvCapture) << "[OrbelVideo::openCamera] 请前往 系统设置 > 隐私与安全性 > 相机 中授予权限";
}

}   // namespace

QCameraDevice OrbelVideo::findVideoInput(const QByteArray &id)
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &candidate : inputs) {
        if (candidate.id() == id)
            return candidate;
    }
    return QCameraDevice();
}

void OrbelVideo::openCamera(const QByteArray &id)
{
    qCDebug(zvCapture) << "[DEBUG] openCamera called, cameraId:" << id;
    qCDebug(zvCapture) << kTag << "开始打开相机，ID:" << id;
    if (isHealthyStreamOf(id)) {
        // The picture needs nothing; a link that went down still does.
        if (!isDeviceUartConnected())
            connectStartupSerialLink(id);
        return;
    }

    const QByteArray left = m_currentDeviceId.isEmpty() ? m_awaitedDeviceIdentity : cameraIdentity(m_currentDeviceId);
    closeCamera(true);
    lastVideoFrame = QVideoFrame();
    avfImage = QImage();
    videoResolution = QSize(-1, -1);
    // Borders measured on the earlier picture: a picture the check never measures (portrait, or
    // too small) would otherwise keep them and place the mouse with them.
    image_info = image_blank_info{};
    qCDebug(zvCapture) << kTag << "已清空上一路视频帧与图像";
    qCDebug(zvCapture) << kTag << "分辨率已重置，等待格式协商";
    qCDebug(zvCapture) << "[OrbelVideo::openCamera] Black border detection has been removed.";

    m_currentDeviceId = id;
    m_awaitedDeviceIdentity.clear();
    forgetLostPortOfDeviceLeft(left);
    takeOverEarlierDeviceRow(id);
    loadCursorCorrectionSettingForCurrentDevice();
    useAvfCapture = false;

    const QCameraDevice device = findVideoInput(id);
    if (device.isNull()) {
        // Gone since it was chosen (it left during a switch's wait, or a list not yet updated
        // still showed it): the console waits for it as for a device lost while shown.
        qCWarning(zvCapture) << "[OrbelVideo::openCamera] 未找到ID为" << id << "的相机设备";
        if (!id.isEmpty())
            awaitLostDevice(cameraIdentity(id));
        return;
    }
    qCDebug(zvCapture).noquote() << kTag << "找到设备:" << logSafe(device.description());
    wireNewCamera(device);

    switch (PlatformConsent::check(PlatformConsent::Resource::Camera)) {
    case PlatformConsent::Status::Undetermined:
        qCDebug(zvCapture) << "[OrbelVideo::openCamera] 相机权限未确定，正在请求权限...";
        requestCameraPermissionForOpen();
        return;
    case PlatformConsent::Status::Denied:
        warnCameraDenied();
        emit cameraPermissionDenied();
        return;
    case PlatformConsent::Status::Granted:
        qCDebug(zvCapture) << "[OrbelVideo::openCamera] 相机权限已授予，启动相机";
        startCameraWithPermission();
        break;
    }
    connectStartupSerialLink(id);
    ensureUartInfoSignalConnected();
    negotiateCaptureFormat(device);
    attachStartedCamera();
}

// On the GStreamer backend a camera streams from the moment it is in the session, so it joins
// only once started and in its negotiated format: a format change while it streams makes it
// renegotiate through the preview sink, which cannot answer before its first frame is shown, and
// a close in that moment would wait for it for ever.
void OrbelVideo::attachStartedCamera()
{
    if (m_camera && m_captureSession->camera() != m_camera.get())
        m_captureSession->setCamera(m_camera.get());
}

// Its link would come back by itself, unseen, and its reports would stand for the device shown
// (the device-information cache is shared), as for a port the user chose away from.
void OrbelVideo::forgetLostPortOfDeviceLeft(const QByteArray &identity)
{
    if (identity.isEmpty() || identity == cameraIdentity(m_currentDeviceId))
        return;
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(deviceKeyOf(identity));
    if (!uart->hasLostPort())
        return;
    qCDebug(zvCapture) << "[OrbelVideo::openCamera] 已离开的设备串口不再自动重开:" << identity;
    uart->closeSerialPort();
}

bool OrbelVideo::isHealthyStreamOf(const QByteArray &id) const
{
    if (!m_camera || id != m_currentDeviceId || !m_camera->isActive())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (lastFrameMs > 0 && now - lastFrameMs <= kFreshStreamLimitMs) {
        qCDebug(zvCapture) << "[OrbelVideo::openCamera] 目标设备已在前台激活且帧流正常，跳过重复打开";
        return true;
    }
    qCWarning(zvCapture) << "[OrbelVideo::openCamera] 同设备处于 active 但帧流超时，执行强制重开:"
                         << "lastFrameAgoMs=" << (lastFrameMs > 0 ? now - lastFrameMs : qint64(-1));
    return false;
}

void OrbelVideo::wireNewCamera(const QCameraDevice &device)
{
    installCapturePipelineTuning();
    m_camera.reset(new QCamera(device));
    connect(m_camera.get(), &QCamera::activeChanged, this, &OrbelVideo::onCameraActiveChanged);
    // The output goes in before the camera: on the GStreamer backend a sink added while a camera
    // streams can stay paused after its first frame. The camera joins later (attachStartedCamera).
    m_captureSession->setVideoOutput(m_videoSink.get());
    setupUvcAudioPlayback(device);
    if (m_videoSink) {
        connect(m_videoSink.get(), &QVideoSink::videoFrameChanged, this, &OrbelVideo::processVideoFrame);
        qCDebug(zvCapture) << kTag << "视频帧连接已重新建立";
    }
    qCDebug(zvCapture) << kTag << "会话:" << bool(m_captureSession) << "相机:" << bool(m_camera)
                       << "输出:" << bool(m_videoSink) << "设备格式数量:" << device.videoFormats().size();
}

// The answer belongs to the camera made by this open: when a later open or close has replaced it
// meanwhile, a grant starts nothing (that camera's own open decides about it).
void OrbelVideo::requestCameraPermissionForOpen()
{
    const QPointer<QCamera> requested = m_camera.get();
    PlatformConsent::request(
        PlatformConsent::Resource::Camera, this, [this, requested](PlatformConsent::Status status) {
            if (status == PlatformConsent::Status::Granted && (!requested || requested != m_camera.get())) {
                qCDebug(zvCapture) << kTag << "相机权限请求回调：请求所属的相机已被替换，不再启动";
                return;
            }
            onOpenCameraPermissionResult(status);
        });
}

void OrbelVideo::onOpenCameraPermissionResult(PlatformConsent::Status status)
{
    const bool granted = status == PlatformConsent::Status::Granted;
    qCDebug(zvCapture) << "[OrbelVideo::openCamera] 相机权限请求回调，状态:" << (granted ? "已授予" : "被拒绝");
    if (granted) {
        qCDebug(zvCapture) << "[OrbelVideo::openCamera] 相机权限已授予，立即启动相机";
        startCameraWithPermission();
        attachStartedCamera();
        return;
    }
    warnCameraDenied();
    emit cameraPermissionDenied();
}

void OrbelVideo::onCameraActiveChanged(bool active)
{
    cameraActive = active;
    qCDebug(zvCapture) << "[OrbelVideo] 相机状态变化:" << (active ? "激活" : "停止");
}

// One attempt, never retried: the stored port of the device, else the first "ZV CDC" port that no
// other device holds. A stored port not listed yet is opened when it is (openStoredPortAutomatically).
void OrbelVideo::connectStartupSerialLink(const QByteArray &id)
{
    qCDebug(zvCapture) << "[OrbelVideo::openCamera] 开机时开始加载数据库串口配置，UVC ID:" << id;
    if (!DBManager::instance()->isInitialized) {
        qCDebug(zvCapture) << "[OrbelVideo::openCamera] 数据库尚未初始化，跳过串口配置加载";
        return;
    }
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvCapture) << "[OrbelVideo::openCamera] 设备DID为空，跳过串口配置加载";
        return;
    }
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(did);
    const bool rowRead = uart->loadUartConfigFromDb();
    const QString port = uart->portName;
    const int rate = uart->baudRate;
    qCDebug(zvCapture).noquote() << kTag << "数据库串口配置:" << logSafe(port) << "波特率:" << rate;

    if (!port.isEmpty() && DeviceUartManager::isValidSerialPortName(port)) {
        const QString pure = UartManager::portNamePartOfDisplayItem(port);
        qCDebug(zvCapture) << kTag << "纯串口名:" << pure;
        if (uart->openStoredPortAutomatically(pure, rate))
            qCDebug(zvCapture) << kTag << "开机时UART连接成功:" << pure << "波特率:" << rate;
        else
            qCDebug(zvCapture) << "[OrbelVideo::openCamera] 开机时UART连接失败，不重试:" << pure;
        publishUartStatus();
        emit uartConfigLoaded(port, rate);
        return;
    }

    qCDebug(zvCapture) << "[OrbelVideo::openCamera] 开机时数据库无有效串口配置，尝试自动连接名称含 ZV CDC 的端口 @"
                       << DEFAULT_BAUD_RATE;
    const QString name = UartManager::instance()->findFreeZvCdcPortName(did, presentDeviceKeys());
    if (name.isEmpty()) {
        qCDebug(zvCapture) << "[OrbelVideo::openCamera] 未找到名称含 ZV CDC 的串口，等待用户手动设置";
        return;
    }
    if (uart->openSerialPortAutomatically(name, DEFAULT_BAUD_RATE)) {
        // A row that could not be read may hold the user's port: this choice is not written over it.
        if (rowRead)
            uart->saveUartConfigToDb(name, DEFAULT_BAUD_RATE);
        qCDebug(zvCapture).noquote() << "[OrbelVideo::openCamera] 已自动连接 ZV CDC 串口:" << logSafe(name)
                                     << "波特率:" << DEFAULT_BAUD_RATE;
    } else {
        qCDebug(zvCapture).noquote() << "[OrbelVideo::openCamera] 自动连接 ZV CDC 失败:" << logSafe(name);
    }
    publishUartStatus();
    emit uartConfigLoaded(name, DEFAULT_BAUD_RATE);
}
