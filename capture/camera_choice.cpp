/*
 * Recognises capture devices by the text of their description and id, and ranks them to choose the
 * camera to start with. cameraInfo reduces Qt's device objects to id and description, and the
 * matching works on those alone. Every ranking rests on isZvUsbVideoDevice and
 * isUsbVideoLikeDevice: pickPreferredInitialCameraId applies them to a list, and
 * preferredCameraSwitchTarget compares its pick with the current camera when the list has changed.
 * The rest writes the list to the log and names pixel formats.
 */
#include "capture/camera_choice.h"
#include "capture/capture_log.h"

#include "platform/core/log_text.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

QString idText(const CameraInfo &camera)
{
    return QString::fromUtf8(camera.id);
}

bool idHasVidPid(const CameraInfo &camera, const char *pid)
{
    // Both parts must be in the id; the description is not looked at, so a renamed device is still
    // recognised.
    const QString id = idText(camera);
    return id.contains(QLatin1String("vid_6c3d"), Qt::CaseInsensitive)
        && id.contains(QLatin1String(pid), Qt::CaseInsensitive);
}

bool hasVideoOrCamera(const QString &text)
{
    return text.contains(QLatin1String("video")) || text.contains(QLatin1String("camera"));
}

const QRegularExpression &usbVideoNamePattern()
{
    // Static, so the pattern is compiled once, on the first call, and not for each camera checked.
    static const QRegularExpression re(
        QStringLiteral("(?:usb\\s*3|usb3)\\s*video|usb\\s*video|(?:usb\\s*3|usb3)\\s*camera|usb\\s*camera|uvc"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &usbAndVideoPattern()
{
    // Takes the two words in either order with anything between them, where usbVideoNamePattern
    // needs them side by side.
    static const QRegularExpression re(QStringLiteral(".*usb.*(?:video|camera).*|.*(?:video|camera).*usb.*"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The pointer is into the caller's list and holds only while that list lives unchanged.
const CameraInfo *findById(const QList<CameraInfo> &cameras, const QByteArray &id)
{
    for (const CameraInfo &c : cameras) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

}   // namespace

CameraInfo cameraInfo(const QCameraDevice &camera)
{
    return CameraInfo{camera.id(), camera.description()};
}

QList<CameraInfo> cameraInfos(const QList<QCameraDevice> &cameras)
{
    QList<CameraInfo> infos;
    infos.reserve(cameras.size());
    for (const QCameraDevice &c : cameras)
        infos.append(cameraInfo(c));
    return infos;
}

bool hasUsb3(const QString &lowerText)
{
    // Case-sensitive, so callers pass lower-case text such as that of cameraMatchText.
    return lowerText.contains(QLatin1String("usb3")) || lowerText.contains(QLatin1String("usb 3"));
}

QString cameraMatchText(const CameraInfo &camera)
{
    return (camera.description + QLatin1Char(' ') + idText(camera)).toLower();
}

bool isZvUsbVideoDevice(const CameraInfo &camera)
{
    if (idHasVidPid(camera, "pid_2132"))
        return true;
    const QString text = cameraMatchText(camera);
    return text.contains(QLatin1String("zv")) && text.contains(QLatin1String("usb"))
        && text.contains(QLatin1String("video"));
}

bool isZvAltPidDevice(const CameraInfo &camera)
{
    return idHasVidPid(camera, "pid_2131");
}

bool isUsbVideoLikeDevice(const CameraInfo &camera)
{
    const QString text = cameraMatchText(camera);
    const QString id = idText(camera);
    // This test and the name pattern below accept before the webcam exclusion is considered, so a
    // "UVC Webcam" counts as a USB video device.
    if (id.contains(QLatin1String("usb#vid_"), Qt::CaseInsensitive)
        && id.contains(QLatin1String("&mi_"), Qt::CaseInsensitive) && hasVideoOrCamera(text))
        return true;
    if (usbVideoNamePattern().match(text).hasMatch())
        return true;
    // A "USB Webcam" with id "/dev/video0" has both "usb" and "video" in its text but is rejected
    // here as a plain webcam; a "USB3 Webcam" with the same id is accepted.
    const bool webcamOnly = text.contains(QLatin1String("webcam")) && !hasUsb3(text);
    if (usbAndVideoPattern().match(camera.description).hasMatch() || usbAndVideoPattern().match(id).hasMatch())
        return !webcamOnly;
    return text.contains(QLatin1String("usb")) && hasVideoOrCamera(text) && !webcamOnly;
}

int cameraPreferenceTier(const CameraInfo &camera)
{
    // Tier 1 is tested first because such a device can also pass the tier 2 test.
    // pickPreferredInitialCameraId repeats this order with its own loops, so a change here has to
    // be made there too.
    if (isZvUsbVideoDevice(camera))
        return 1;
    return isUsbVideoLikeDevice(camera) ? 2 : 3;
}

QByteArray pickPreferredInitialCameraId(const QList<CameraInfo> &cameras)
{
    // A full pass of its own, so that a ZV USB device at the end of the list still beats a generic
    // one at its start.
    for (const CameraInfo &c : cameras) {
        if (isZvUsbVideoDevice(c))
            return c.id;
    }
    const CameraInfo *candidate = nullptr;
    for (const CameraInfo &c : cameras) {
        if (!isUsbVideoLikeDevice(c))
            continue;
        // The first USB video device is held until one with the alternative product id turns up,
        // and that one then stays. From generic A, alternative B, alternative C the pick is B.
        if (!candidate || (!isZvAltPidDevice(*candidate) && isZvAltPidDevice(c)))
            candidate = &c;
    }
    if (candidate)
        return candidate->id;
    // An empty id means there are no cameras, and preferredCameraSwitchTarget takes it as no
    // target.
    return cameras.isEmpty() ? QByteArray() : cameras.first().id;
}

bool isPreferredCameraSwitchAllowed(qint64 msSinceConstruction, const QByteArray &currentId)
{
    // The first five seconds, the limit included; with an empty current id there is no camera to
    // switch from.
    return msSinceConstruction <= 5000 && !currentId.isEmpty();
}

QByteArray preferredCameraSwitchTarget(const QList<CameraInfo> &cameras, const QByteArray &currentId)
{
    const QByteArray preferred = pickPreferredInitialCameraId(cameras);
    if (preferred.isEmpty() || preferred == currentId)
        return QByteArray();
    const CameraInfo *current = findById(cameras, currentId);
    const CameraInfo *target = findById(cameras, preferred);
    // Only a move from a listed camera that is not ZV USB to one that is counts as a switch. A
    // current camera gone from the list gives no target here, and neither does a merely generic
    // pick, so one generic camera is not exchanged for another.
    if (!current || !target || !isZvUsbVideoDevice(*target) || isZvUsbVideoDevice(*current))
        return QByteArray();
    qCDebug(zvCapture) << "[OrbelVideo] 摄像头枚举更新，从非 ZV USB 设备切换到优选 ZV USB 设备";
    return preferred;
}

void logCameraList(const QList<CameraInfo> &cameras)
{
    if (cameras.isEmpty()) {
        qCDebug(zvCapture) << "[OrbelVideo::enumerateCameras] No camera devices found.";
        return;
    }
    qCDebug(zvCapture) << "[OrbelVideo::enumerateCameras] 枚举到" << cameras.size()
                       << "个摄像头（列表展示全部；开机默认次序：ZV USB video -> usb video -> 首个）。";
    for (int i = 0; i < cameras.size(); ++i) {
        const CameraInfo &c = cameras.at(i);
        qCDebug(zvCapture).noquote() << "  Device" << i << ": Description=" << logSafe(c.description)
                                     << ", ID=" << logSafe(idText(c));
        // Tier 3 gets no extra line.
        const int tier = cameraPreferenceTier(c);
        if (tier == 1)
            qCDebug(zvCapture) << "    -> ZV USB video 特征（优选次序 1：名称或 VID_6c3d+PID_2132）";
        else if (tier == 2)
            qCDebug(zvCapture) << "    -> usb video 特征（优选次序 2）";
    }
}

QString getPixelFormatString(QVideoFrameFormat::PixelFormat format)
{
    // Switching on the number lets a format without a case be logged with its value, so 2 gives
    // "Unknown(2)". The numbers follow the order of Qt's PixelFormat enum and must be checked if
    // that changes.
    const int value = static_cast<int>(format);
    switch (value) {
    case 0: return QStringLiteral("Invalid");
    case 1: return QStringLiteral("ARGB8888");
    case 4: return QStringLiteral("BGRA8888");
    case 5: return QStringLiteral("BGRA8888_Premultiplied");
    case 6: return QStringLiteral("BGRX8888");
    case 7: return QStringLiteral("ABGR8888");
    case 9: return QStringLiteral("RGBA8888");
    case 10: return QStringLiteral("RGBX8888");
    case 11: return QStringLiteral("AYUV");
    case 12: return QStringLiteral("AYUV_Premultiplied");
    case 13: return QStringLiteral("YUV420P");
    case 14: return QStringLiteral("YUV422P");
    case 15: return QStringLiteral("YV12");
    case 16: return QStringLiteral("UYVY");
    case 17: return QStringLiteral("YUYV");
    case 18: return QStringLiteral("NV12");
    case 19: return QStringLiteral("NV21");
    case 20: return QStringLiteral("IMC1");
    case 21: return QStringLiteral("IMC2");
    case 22: return QStringLiteral("IMC3");
    case 23: return QStringLiteral("IMC4");
    case 24: return QStringLiteral("Y8");
    case 25: return QStringLiteral("Y16");
    case 29: return QStringLiteral("Jpeg");
    default: return QStringLiteral("Unknown(%1)").arg(value);
    }
}
