// Capture side of the console: camera choice, start and close, camera consent.
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "capture/camera_choice.h"
#include "link/uart_manager.h"
#include "platform/core/log_text.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/platformcameras.h"
#include "platform/gui/settingspane.h"
#include "platform/media/camera_identity.h"

#include <QAudioInput>
#include <QCamera>
#include <QCameraFormat>
#include <QDebug>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QVideoSink>

namespace {

// Purely diagnostic: each entry is a pair holding the ID first and the description second, and
// nothing of it reaches the camera choice, which works on Qt's own list.
void logPlatformCameraList()
{
    const auto devices = getAllVideoDevices();
    if (devices.empty()) {
        qCDebug(zvCapture) << "[OrbelVideo::enumerateCameras] No AVFoundation camera devices found.";
        return;
    }
    qCDebug(zvCapture) << "[OrbelVideo::enumerateCameras] Found" << devices.size() << "AVFoundation camera devices.";
    for (size_t i = 0; i < devices.size(); ++i)
        qCDebug(zvCapture) << "  AVF Device" << i << ": Description=" << QString::fromStdString(devices[i].second)
                           << ", ID=" << QString::fromStdString(devices[i].first);
}

// Knows two outcomes only: whatever is not Granted reads as refused, Undetermined included, so it
// suits the answer to a request and not a plain status check (consentText is used for those).
const char *answerText(PlatformConsent::Status status)
{
    return status == PlatformConsent::Status::Granted ? "已授予" : "被拒绝";
}

}   // namespace

// ---- camera choice ----

QList<QCameraDevice> OrbelVideo::getUvcDeviceList()
{
    QList<QCameraDevice> cameras;
    enumerateCameras(cameras);
    return cameras;
}

// Replaces whatever the caller's list held with Qt's current video inputs. The platform's list is
// logged next to it so that the two can be compared when a camera is missing from one of them.
void OrbelVideo::enumerateCameras(QList<QCameraDevice> &cameras)
{
    logPlatformCameraList();
    cameras = QMediaDevices::videoInputs();
    logCameraList(cameraInfos(cameras));
}

bool OrbelVideo::isUsbVideoLikeDevice(const QCameraDevice &camera)
{
    // The leading :: reaches the free function; without it the lookup would stop at this member of
    // the same name. The same goes for pickPreferredInitialCameraId below.
    return ::isUsbVideoLikeDevice(cameraInfo(camera));
}

QByteArray OrbelVideo::pickPreferredInitialCameraId(const QList<QCameraDevice> &cameras)
{
    return ::pickPreferredInitialCameraId(cameraInfos(cameras));
}

void OrbelVideo::onVideoInputsChangedDebounced()
{
    qCDebug(zvCapture) << "[OrbelVideo] UVC 设备枚举变化，通知 device 同步列表与预览";
    // Goes out before the preferred camera is considered, so directly connected listeners have
    // already run when the switch below reads m_currentDeviceId.
    emit uvcInputsChanged();
    onVideoInputsChangedForPreferred();
}

void OrbelVideo::onVideoInputsChangedForPreferred()
{
    // Whether a switch is allowed depends on the time since construction and on the camera now
    // open. It is asked first, so a refused switch costs no enumeration.
    if (!isPreferredCameraSwitchAllowed(constructionClock.elapsed(), m_currentDeviceId))
        return;
    QList<QCameraDevice> cameras;
    enumerateCameras(cameras);
    if (cameras.isEmpty())
        return;
    // An empty target means that the present camera stays; openCamera is never called with an
    // empty ID from here.
    const QByteArray target = preferredCameraSwitchTarget(cameraInfos(cameras), m_currentDeviceId);
    if (!target.isEmpty())
        openCamera(target);
}

// ---- camera start and close ----

void OrbelVideo::startCameraWithPermission()
{
    if (!m_camera) {
        qCWarning(zvCapture) << "[OrbelVideo::startCameraWithPermission] 相机实例为空，无法启动";
        return;
    }
    m_camera->setActive(true);
    // A failed start leaves through here before cameraActive is set and before cameraStarted is
    // emitted, so listeners hear nothing of it; only the log tells.
    if (!m_camera->isActive()) {
        qCWarning(zvCapture) << "[OrbelVideo::startCameraWithPermission] Qt原生相机启动失败";
        return;
    }
    // The sound gate (isVideoStreamActiveForAudio) and the border check results both depend on
    // this flag, so it is set only once the camera reports itself active.
    cameraActive = true;
    const QCameraDevice device = m_camera->cameraDevice();
    qCDebug(zvCapture).noquote() << "[OrbelVideo::startCameraWithPermission] 相机已启动，设备:"
                                 << logSafe(device.description()) << "ID:" << logSafe(device.id());
    // A mismatch is logged but not corrected: m_currentDeviceId keeps the requested ID. While the
    // two differ, setupUvcAudioPlayback turns down a request for the actual camera as outdated.
    if (!m_currentDeviceId.isEmpty() && m_currentDeviceId != device.id()) {
        qCWarning(zvCapture) << "[OrbelVideo::startCameraWithPermission] 警告：QCamera 实际设备 ID 与 "
                                "m_currentDeviceId 不一致（系统/驱动可能改绑）";
        qCWarning(zvCapture).noquote() << "  请求 ID:" << logSafe(m_currentDeviceId);
        qCWarning(zvCapture).noquote() << "  实际 ID:" << logSafe(device.id());
    }
    // Does nothing unless an audio input exists and Qt's recorder is in use, and an input already
    // attached is not set again, so calling it at each start does no harm.
    attachSessionAudioInput();

    const QCameraFormat format = m_camera->cameraFormat();
    if (!format.isNull()) {
        videoResolution = format.resolution();
        videoFps = format.maxFrameRate();
        qCDebug(zvCapture) << "[OrbelVideo::startCameraWithPermission] 当前格式:" << videoResolution << videoFps
                           << "fps";
    } else {
        // An assumed size, not a measured one. While it stands, onBorderCheckFinished accepts only
        // results of 1920x1080: one from a 1280x720 frame is dropped as outdated.
        videoResolution = QSize(1920, 1080);
        videoFps = 30.0;
        qCDebug(zvCapture) << "[OrbelVideo::startCameraWithPermission] 格式未设置，按默认 1920x1080 @ 30fps";
    }
    qCDebug(zvCapture) << "[OrbelVideo::startCameraWithPermission] 等待首帧";
    update();
    emit cameraStarted();
}

// Takes the console down in a fixed order: signals and recording first, then sound, camera, frames
// and serial port. With closeUart false the port and the GL surface are kept for further use.
// m_currentDeviceId is not cleared here; a caller that gives the device up does that itself, as
// awaitLostDevice does.
void OrbelVideo::closeCamera(bool closeUart)
{
    qCDebug(zvCapture) << "[OrbelVideo::closeCamera] 开始关闭相机，closeUart =" << closeUart;
    cameraActive = false;
    // Kept in a member because finishCloseCameraTeardown reads it from the event loop, after this
    // call has returned.
    releaseGlOnClose = closeUart;
    // Sound callbacks carry the generation they were set up with. Moving it on turns those still
    // queued, such as a pending releaseDeadSoundInputLater, into no-ops.
    audioSetupGeneration += 1;

    disconnect(m_videoSink.get(), nullptr, this, nullptr);
    // The recording ends while the camera, the session and the sound streams it draws on still
    // exist, so this has to stay ahead of the releases below.
    stopRecordingForCameraClose();

    // Also stops the input watch and forgets the paired input, so the timer does not start the
    // sound again for a closed camera.
    releaseAudioForCameraClose();

    // Cut off before the camera is stopped, so that its own state changes during the stop do not
    // come back into this object.
    if (m_camera)
        disconnect(m_camera.get(), nullptr, this, nullptr);
    // The session does not own the camera: it is detached here before m_camera is reset below.
    m_captureSession->setCamera(nullptr);
    m_captureSession->setVideoOutput(nullptr);
    if (m_camera && m_camera->isActive()) {
        m_camera->setActive(false);
        qCDebug(zvCapture) << "[OrbelVideo::closeCamera] 相机已停止";
    }
    m_camera.reset();

    // Frames: a conversion still in flight is dropped when it comes back.
    lastVideoFrame = QVideoFrame();
    lastFrameMs = 0;
    paintedWindow.clear();
    decodedImage = QImage();
    decodeBusy = false;
    pendingDecodeFrame = QVideoFrame();
    // decodeBusy is cleared although a conversion may still be running; the new generation is what
    // lets its late result be told from one of the next camera.
    advanceDecodeGeneration();
    paintUpdateScheduled = false;
    glSurfaceShown = false;
    avfImage = QImage();
    if (frameWindow)
        syncNativeFrameWindow();

    if (closeUart) {
        // What this device got pressed goes up on it while its port is still open: no other
        // device's frames carry it and nothing stays down on this machine.
        releaseHeldInputOnTarget();
        const QString did = getCurrentDeviceDid();
        // Without a DID there is no manager to ask, and the null pointer leads to the branch that
        // leaves the serial port alone.
        DeviceUartManager *uart = did.isEmpty() ? nullptr : UartManager::instance()->getDeviceUartManager(did);
        // A port lost or awaited is no longer waited for either: it would open for a device not shown.
        if (uart && ((uart->serialPort && uart->serialPort->isOpen()) || uart->hasLostPort())) {
            qCDebug(zvCapture).noquote() << "[OrbelVideo::closeCamera] 关闭设备串口:" << logSafe(uart->portName);
            closeSerialPort();
        } else {
            qCDebug(zvCapture) << "[OrbelVideo::closeCamera] 无需关闭串口（设备DID为空或串口未打开）";
        }
    } else {
        qCDebug(zvCapture) << "[OrbelVideo::closeCamera] 保持串口打开";
    }

    // An invalid size equals that of no real frame, so a border result arriving after the close
    // cannot match it.
    videoResolution = QSize(-1, -1);
    videoFps = 0.0;
    qCDebug(zvCapture) << "[OrbelVideo::closeCamera] 相机关闭完成";
    // Queued, so the GL surface is released and cameraClosed emitted only after the caller of
    // closeCamera has finished its own work.
    QMetaObject::invokeMethod(this, &OrbelVideo::finishCloseCameraTeardown, Qt::QueuedConnection);
}

void OrbelVideo::finishCloseCameraTeardown()
{
    qCDebug(zvCapture) << "[OrbelVideo::finishCloseCameraTeardown] fullClose=" << (releaseGlOnClose ? "true" : "false");
    // After closeCamera(false) neither happens: the surface stays and cameraClosed is not emitted,
    // so listeners learn of full closes only.
    if (releaseGlOnClose) {
        releaseVideoGlSurface();
        emit cameraClosed();
    }
}

// Gives the camera free but keeps the serial port, the GL surface (hidden, not released) and
// m_currentDeviceId. With m_camera gone, isUvcOpenOnMainCanvas still answers false for that ID.
void OrbelVideo::parkMainCameraForGridLayout()
{
    cameraActive = false;
    hideVideoGlSurface();
    lastVideoFrame = QVideoFrame();
    decodedImage = QImage();
    decodeBusy = false;
    pendingDecodeFrame = QVideoFrame();
    advanceDecodeGeneration();
    closeCamera(false);
    update();
}

void OrbelVideo::loseMainCamera()
{
    // Taken first, because awaitLostDevice clears the ID from which it is derived.
    const QByteArray identity = cameraIdentity(m_currentDeviceId);
    qCWarning(zvCapture) << "[OrbelVideo::loseMainCamera] 视频设备已断开，等待其重新连接:" << identity;
    closeCamera(true);
    awaitLostDevice(identity);
}

void OrbelVideo::awaitLostDevice(const QByteArray &identity)
{
    // From here no ID counts as open on the main canvas. The status is published and the labels
    // refreshed only after both members have changed, so they show the waiting state.
    m_currentDeviceId.clear();
    m_awaitedDeviceIdentity = identity;
    publishUartStatus();
    refreshStatusLabels();
    emit statusBarMessageRequested(tr("视频设备已断开，等待重新连接"));
    update();
}

// True for a camera that exists here even if it is not running; isUvcHeldByExclusiveMainCanvas
// below also requires it to be active.
bool OrbelVideo::isUvcOpenOnMainCanvas(const QByteArray &id) const
{
    return !id.isEmpty() && id == m_currentDeviceId && m_camera;
}

bool OrbelVideo::isUvcHeldByExclusiveMainCanvas(const QByteArray &id) const
{
    return !id.isEmpty() && id == m_currentDeviceId && m_camera && m_camera->isActive();
}

// ---- consent ----

void OrbelVideo::requestCameraPermissionEarly()
{
    qCDebug(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 检查摄像头权限";
    // A known status is answered within this call, an undetermined one later through the callback.
    // Either way the outcome goes out as cameraPermissionGranted or cameraPermissionDenied.
    const PlatformConsent::Status status = PlatformConsent::check(PlatformConsent::Resource::Camera);
    qCDebug(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 摄像头权限状态:" << consentText(status);
    switch (status) {
    case PlatformConsent::Status::Undetermined:
        qCDebug(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 权限未确定，请求摄像头权限";
        PlatformConsent::request(PlatformConsent::Resource::Camera, this, [this](PlatformConsent::Status answer) {
            qCDebug(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 权限申请完成，状态:"
                               << answerText(answer);
            if (answer == PlatformConsent::Status::Granted) {
                qCDebug(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 摄像头权限已授予";
                emit cameraPermissionGranted();
                return;
            }
            qCWarning(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 摄像头权限被拒绝";
            qCWarning(zvCapture) << "请前往 系统设置 > 隐私与安全性 > 相机 中授予权限";
            // The dialog is modal, so cameraPermissionDenied reaches its listeners only after the
            // user has closed it. The Denied case below keeps the same order.
            showCameraPermissionDialog();
            emit cameraPermissionDenied();
        });
        break;
    case PlatformConsent::Status::Granted:
        qCDebug(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 摄像头权限已授予";
        emit cameraPermissionGranted();
        break;
    case PlatformConsent::Status::Denied:
        qCDebug(zvCapture) << "[OrbelVideo::requestCameraPermissionEarly] 摄像头权限已被拒绝";
        qCWarning(zvCapture) << "请前往 系统设置 > 隐私与安全性 > 相机 中授予权限";
        showCameraPermissionDialog();
        emit cameraPermissionDenied();
        break;
    }
    // Does not wait for the answer to a camera request still pending, so both requests can be open
    // at once.
    requestMicrophonePermissionEarly();
}

// A refusal is only logged, with no dialog and no signal, as the picture works without sound.
// setupUvcAudioPlayback checks the consent again by itself.
void OrbelVideo::requestMicrophonePermissionEarly()
{
    const PlatformConsent::Status status = PlatformConsent::check(PlatformConsent::Resource::Microphone);
    qCDebug(zvCapture) << "[OrbelVideo::requestMicrophonePermissionEarly] 麦克风权限状态:" << consentText(status);
    switch (status) {
    case PlatformConsent::Status::Undetermined:
        PlatformConsent::request(PlatformConsent::Resource::Microphone, this, [](PlatformConsent::Status answer) {
            qCDebug(zvCapture) << "[OrbelVideo::requestMicrophonePermissionEarly] 权限申请完成，状态:"
                               << answerText(answer);
            if (answer != PlatformConsent::Status::Granted) {
                qCWarning(zvCapture) << "[OrbelVideo::requestMicrophonePermissionEarly] 麦克风权限被拒绝";
                qCWarning(zvCapture) << "请前往 系统设置 > 隐私与安全性 > 麦克风 中授予权限";
            }
        });
        break;
    case PlatformConsent::Status::Granted:
        qCDebug(zvCapture) << "[OrbelVideo::requestMicrophonePermissionEarly] 麦克风权限已授予";
        break;
    case PlatformConsent::Status::Denied:
        qCDebug(zvCapture) << "[OrbelVideo::requestMicrophonePermissionEarly] 麦克风权限已被拒绝";
        qCWarning(zvCapture) << "请前往 系统设置 > 隐私与安全性 > 麦克风 中授予权限";
        break;
    }
}

void OrbelVideo::showCameraPermissionDialog()
{
    // The modal box runs an event loop, in which another refusal can arrive; the flag keeps a
    // second box from opening over the first. It is cleared at the end, so a later refusal shows
    // the dialog again.
    if (cameraPermissionDialogVisible) {
        qCDebug(zvCapture) << "[showCameraPermissionDialog] 摄像头权限对话框已显示过，跳过重复显示";
        return;
    }
    cameraPermissionDialogVisible = true;
    qCDebug(zvCapture) << "[showCameraPermissionDialog] 显示摄像头权限对话框";

    QMessageBox box;
    box.setWindowTitle(tr("需要摄像头权限"));
    box.setIcon(QMessageBox::Information);
    box.setText(tr("应用需要摄像头权限以显示视频预览和进行视频通话。"));
    box.setInformativeText(tr("请按照以下步骤授权：\n\n"
                              "1. 点击下方的「打开系统设置」按钮\n"
                              "2. 在「隐私与安全性」→「相机」中\n"
                              "3. 在列表中找到本应用程序\n"
                              "4. 确保应用程序的权限开关处于启用状态\n"
                              "5. 重启应用程序使权限生效\n\n"
                              "注意：这是 macOS 系统的安全要求，我们不会滥用此权限。"));
    QPushButton *openSettings = box.addButton(tr("打开系统设置"), QMessageBox::ActionRole);
    box.addButton(tr("稍后设置"), QMessageBox::RejectRole);
    box.setDefaultButton(openSettings);
    runModalBox(box);
    // The box owns its buttons, so the pointer is compared while the box still lives. Dismissing
    // it in any other way opens nothing.
    if (box.clickedButton() == openSettings)
        openSystemSettingsPane(QString::fromLatin1(kCameraPrivacyPane));
    cameraPermissionDialogVisible = false;
}
