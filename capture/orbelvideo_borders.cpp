// Black-border measurement of the console: a frame saved as "stream.tmp" and scanned by
// jpeg_check on the thread pool, one check at a time, and the diagnostic crop "check.jpg".
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "capture/frame_rules.h"
#include "capture/jpeg_check.h"
#include "capture/picture_file.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

namespace {

constexpr int kCheckWidth = 256;
constexpr int kCheckHeight = 128;

struct BorderCheckResult
{
    image_blank_info info;
    int rc = 1;
    bool accepted = false;
};

QImage imageOfFrame(QVideoFrame frame)
{
    if (!frame.isValid())
        return QImage();
    if (!frame.map(QVideoFrame::ReadOnly))
        return QImage();
    QImage image = frame.toImage();
    frame.unmap();
    return image;
}

QImage imageOfFrameMappedIfPossible(QVideoFrame frame)
{
    const bool mapped = frame.map(QVideoFrame::ReadOnly);
    QImage image = frame.toImage();
    if (mapped)
        frame.unmap();
    return image;
}

// Runs on a pool thread. False when there is nothing to measure (no image, file not written).
bool borderCheckJob(const QVideoFrame &frame, BorderCheckResult &result)
{
    const QImage image = imageOfFrame(frame);
    if (image.isNull())
        return false;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/data");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/stream.tmp");
    if (!savePictureFile(image, path, "JPG"))
        return false;
    result.info = image_blank_info();
    result.rc = jpeg_check(path.toUtf8().constData(), &result.info);
    const image_blank_info &i = result.info;
    result.accepted = i.top <= kCheckHeight && i.left <= kCheckWidth && i.bottom <= kCheckHeight
        && i.right <= kCheckWidth;
    return true;
}

}   // namespace

// A check asked for while another runs is not started: its ask stays for a later frame.
bool OrbelVideo::scheduleJpegBorderCheckAsync(const QVideoFrame &frame)
{
    if (!shouldStartBorderCheck(cursorCorrectionEnabled, borderCheckBusy, frame.isValid()))
        return false;
    borderCheckBusy = true;
    QPointer<OrbelVideo> console(this);
    const QByteArray deviceId = m_currentDeviceId;
    QThreadPool::globalInstance()->start(
        [frame, console, deviceId] {
            BorderCheckResult result;
            const bool measured = borderCheckJob(frame, result);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [console, result, measured, deviceId] {
                    if (!console)
                        return;
                    if (measured)
                        console->onBorderCheckFinished(result.info, result.rc, result.accepted, deviceId);
                    else
                        console->borderCheckBusy = false;
                },
                Qt::QueuedConnection);
        },
        0);
    return true;
}

void OrbelVideo::onBorderCheckFinished(const image_blank_info &info, int rc, bool accepted, const QByteArray &deviceId)
{
    borderCheckBusy = false;
    if (rc != 0 || !accepted)
        return;
    // A result is only for the picture it was taken from: not after the camera was closed or
    // switched, nor for another capture size, nor once cursor correction is off again.
    if (!cameraActive || !cursorCorrectionEnabled || deviceId != m_currentDeviceId
        || QSize(info.width, info.height) != videoResolution) {
        qCDebug(zvCapture) << "[BlackBorder] 检测结果已过期，丢弃";
        return;
    }
    image_info = info;
    qCDebug(zvCapture) << "[BlackBorder] 更新成功"
                       << "T:" << info.top << "L:" << info.left << "B:" << info.bottom << "R:" << info.right;
    updateWatermark();   // the corrected size goes to the status bar now, not at the next mouse event
}

bool OrbelVideo::saveBlackBorderCheckImage()
{
    QImage image;
    if (useAvfCapture && !avfImage.isNull())
        image = avfImage;
    else if (lastVideoFrame.isValid())
        image = imageOfFrameMappedIfPossible(lastVideoFrame);
    if (image.isNull()) {
        emit statusBarMessageRequested(tr("保存 check.jpg 失败：当前无可用视频帧"));
        return false;
    }
    if (image.width() < 1 || image.height() < 1) {
        emit statusBarMessageRequested(tr("保存 check.jpg 失败：视频帧尺寸无效"));
        return false;
    }
    const QImage crop = image.copy(0, 0, qMin(image.width(), kCheckWidth), qMin(image.height(), kCheckHeight))
                            .convertToFormat(QImage::Format_RGB888);
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/check.jpg");
    const bool saved = savePictureFile(crop, path, "JPG", 95);
    emit statusBarMessageRequested(saved ? tr("检测区域像素已保存：%1").arg(path)
                                         : tr("保存 check.jpg 失败：%1").arg(path));
    return saved;
}
