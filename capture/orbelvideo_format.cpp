// Capture side of the console: applying the negotiated capture format, the capture status report,
// and the periodic resolution check. The choices themselves are the format and resolution rules.
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "capture/camera_choice.h"
#include "capture/camera_format.h"
#include "capture/format_rules.h"
#include "capture/resolution_rules.h"
#include "platform/media/capturepipeline.h"

#include <QCamera>
#include <QCameraFormat>
#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

namespace {

const char *const kNeg = "[openCamera]";

QString describe(const QCameraFormat &f)
{
    const QSize size = f.resolution();
    return QStringLiteral("%1 %2x%3 @ %4 FPS")
        .arg(getPixelFormatString(f.pixelFormat()))
        .arg(size.width())
        .arg(size.height())
        .arg(f.maxFrameRate());
}

}   // namespace

// ---- capture format negotiation ----

QCameraFormat OrbelVideo::findBestSupportedFormat(const QCameraDevice &device)
{
    const QList<QCameraFormat> formats = device.videoFormats();
    // The index that comes back is used on formats, so the converted list must keep its order and
    // length.
    const int index = FormatRules::findBestSupportedFormat(toCameraFormats(formats), device.description());
    // A negative index means no choice and becomes a null QCameraFormat, which callers can test
    // with isNull().
    return index < 0 ? QCameraFormat() : formats.at(index);
}

// Applies the format the rules pick to m_camera, then reads back what the camera reports. The
// read-back value, not the chosen one, goes into videoResolution and videoFps, so a camera that
// settles on something else is still described by what it reports. A mismatch is logged and does
// not stop the opening.
void OrbelVideo::negotiateCaptureFormat(const QCameraDevice &device)
{
    const QList<QCameraFormat> formats = device.videoFormats();
    const int index = FormatRules::negotiateCaptureFormat(toCameraFormats(formats), device.description());
    // Without a usable format or a camera, videoResolution and videoFps keep their earlier values
    // and no report is written.
    if (index < 0 || !m_camera)
        return;
    const QCameraFormat chosen = formats.at(index);
    qCDebug(zvCapture).noquote() << kNeg << "========== 设置相机格式 ==========";
    qCDebug(zvCapture).noquote() << kNeg << "尝试设置格式:" << describe(chosen);
    setCameraFormatAtItsRate(*m_camera, chosen);
    const QCameraFormat actual = m_camera->cameraFormat();
    qCDebug(zvCapture).noquote() << kNeg << "实际生效格式:" << describe(actual);

    if (FormatRules::formatMatches(toCameraFormat(chosen), toCameraFormat(actual))) {
        qCDebug(zvCapture).noquote() << "[openCamera] ✓✓✓ 格式设置成功 ✓✓✓";
        if (actual.pixelFormat() == QVideoFrameFormat::Format_Jpeg)
            qCDebug(zvCapture).noquote() << "[openCamera] ✓✓✓ 已成功选择MJPEG格式 ✓✓✓";
    } else {
        qCWarning(zvCapture).noquote() << "[openCamera] ⚠⚠⚠ 警告: 设置格式失败！⚠⚠⚠";
        qCWarning(zvCapture).noquote() << "[openCamera]   期望格式:" << getPixelFormatString(chosen.pixelFormat())
                                       << sizeText(chosen.resolution());
        qCWarning(zvCapture).noquote() << "[openCamera]   实际格式:" << getPixelFormatString(actual.pixelFormat())
                                       << sizeText(actual.resolution());
        if (actual.pixelFormat() != QVideoFrameFormat::Format_Jpeg)
            qCWarning(zvCapture).noquote() << "[openCamera] ⚠ 实际格式不是MJPEG，可能是设备不支持或格式设置失败";
    }
    // A null format has no usable size or rate, so it must not overwrite the stored ones.
    if (!actual.isNull()) {
        videoResolution = actual.resolution();
        videoFps = actual.maxFrameRate();
        qCDebug(zvCapture).noquote() << kNeg << "协商分辨率/帧率已更新:" << sizeText(videoResolution) << "@" << videoFps
                                     << "FPS";
        // Comes after both assignments, because the report reads its values from these fields.
        writeCaptureStatusReport();
    }
    qCDebug(zvCapture).noquote() << "[openCamera] ========== 设备格式分析结束 ==========";
}

void OrbelVideo::writeCaptureStatusReport()
{
    // The rate is rounded to one decimal: 30 gives "30.0fps", and 29.97 gives "30.0fps" as well.
    writeMainWindowStatusLabels(sizeText(videoResolution), QStringLiteral("%1fps").arg(videoFps, 0, 'f', 1));
}

// ---- resolution upgrade check ----

void OrbelVideo::checkAndSwitchToMaxResolution()
{
    // The skips for a background application, a minimized window, disabled switching or a device
    // not found leave the timer as it is, so a later check can still go ahead. Only the switch
    // limit stops it.
    if (!isAppReallyInForeground()) {
        qCDebug(zvCapture) << "[分辨率检查] 应用在后台，跳过分辨率检查";
        return;
    }
    if (windowState() & Qt::WindowMinimized) {
        qCDebug(zvCapture) << "[分辨率检查] 窗口最小化，跳过分辨率检查";
        return;
    }
    if (!autoResolutionSwitch) {
        qCDebug(zvCapture) << "[分辨率检查] 自动切换已禁用，跳过检查";
        return;
    }
    // Only a switch that succeeded raises the count; a refused request does not use up the limit.
    if (resolutionSwitchCount >= maxResolutionSwitches) {
        qCDebug(zvCapture) << "[分辨率检查] 已达到最大切换次数限制，停止自动检查";
        stopResolutionCheck();
        return;
    }
    qCDebug(zvCapture) << "[分辨率检查] 开始检查当前设备的分辨率";
    if (findVideoInput(m_currentDeviceId).isNull()) {
        qCDebug(zvCapture) << "[分辨率检查] 无法找到当前设备，跳过检查";
        return;
    }
    const QSize max = getMaxSupportedResolution();
    // The rule compares the size now in use with the largest the device offers; this method only
    // carries out its decision.
    switch (ResolutionRules::resolutionCheckDecision(videoResolution, max)) {
    case ResolutionRules::ResolutionCheckDecision::RequestSwitch:
        if (!switchToResolution(max)) {
            qCDebug(zvCapture) << "[分辨率检查] 切换到更高分辨率失败";
            break;
        }
        ++resolutionSwitchCount;
        qCDebug(zvCapture) << "[分辨率检查] 已切换到更高分辨率，切换次数:" << resolutionSwitchCount;
        break;
    case ResolutionRules::ResolutionCheckDecision::SlowDown:
        // On a running timer setInterval also restarts the wait, so the next check comes a full
        // slow interval from now. startResolutionCheck calls start() without an interval, so the
        // slow one survives a stop and a restart.
        resolutionCheckTimer->setInterval(ResolutionRules::kSlowCheckIntervalMs);
        break;
    // Neither outcome touches the timer, so checks go on at the interval already set.
    case ResolutionRules::ResolutionCheckDecision::NoMaximum:
    case ResolutionRules::ResolutionCheckDecision::Keep: break;
    }
}

// Looks the device up again by its id, so one unplugged since the caller's own lookup is handled
// here. A missing device and one without formats both give QSize(-1, -1), which switchToResolution
// refuses as a target.
QSize OrbelVideo::getMaxSupportedResolution()
{
    const QCameraDevice device = findVideoInput(m_currentDeviceId);
    if (device.isNull() || device.videoFormats().isEmpty())
        return QSize(-1, -1);
    return ResolutionRules::getMaxSupportedResolution(toCameraFormats(device.videoFormats()));
}

// The platform offers no direct switch of a running camera's size: the request always fails
// and leaves the camera and its format as they are.
bool OrbelVideo::switchToResolution(const QSize &target)
{
    if (target.width() < 0 || target.height() < 0) {
        qCDebug(zvCapture) << "[分辨率切换] 目标分辨率无效";
        return false;
    }
    if (!m_camera || !m_camera->isActive()) {
        qCDebug(zvCapture) << "[分辨率切换] 相机未打开，无法切换分辨率";
        return false;
    }
    qCDebug(zvCapture) << "[分辨率切换] 准备切换到分辨率:" << target;
    qCDebug(zvCapture) << "[分辨率切换] 尝试直接切换分辨率";
    qCDebug(zvCapture) << "[分辨率切换] 当前平台不支持直接分辨率切换";
    return false;
}

// Applies the same foreground and minimized conditions as the check itself. A call turned away
// here is not remembered, so the caller has to ask again once the window is back.
void OrbelVideo::startResolutionCheck()
{
    if (!isAppReallyInForeground()) {
        qCDebug(zvCapture) << "[分辨率检查] 应用在后台，跳过启动定时检查";
        return;
    }
    if (windowState() & Qt::WindowMinimized) {
        qCDebug(zvCapture) << "[分辨率检查] 窗口最小化，跳过启动定时检查";
        return;
    }
    // Calling start() on a running timer would begin its interval anew, so repeated calls could
    // keep putting off the next check.
    if (resolutionCheckTimer->isActive())
        return;
    resolutionCheckTimer->start();
    qCDebug(zvCapture) << "[分辨率检查] 启动定时检查，间隔:" << resolutionCheckTimer->interval() << "ms";
}

// May be called with the timer already idle; the early return then keeps the log to real stops.
// The switch count is left alone, so stopping and starting again does not renew the limit.
void OrbelVideo::stopResolutionCheck()
{
    if (!resolutionCheckTimer->isActive())
        return;
    resolutionCheckTimer->stop();
    qCDebug(zvCapture) << "[分辨率检查] 已停止定时检查";
}
