/*
 * Finds the largest usable camera size by passes over index lists, then weighs it against the
 * running size. getMaxSupportedResolution hands the lists to one Search in order of preference,
 * and a later group is searched only when the earlier ones gave nothing. The lists hold positions
 * in the caller's format list, not copies. The size (-1, -1) stands for no result, and
 * resolutionCheckDecision tests for it before comparing pixels.
 */
#include "capture/resolution_rules.h"
#include "capture/capture_log.h"

#include "capture/camera_choice.h"
#include "capture/format_rules.h"

#include <QDebug>

#include <vector>

namespace ResolutionRules {

namespace {

using Pf = QVideoFrameFormat;
using FormatRules::isLandscape;
using FormatRules::isWithinFormatLimits;

const char *const kMax = "[获取最大分辨率]";

// Holds a reference, so the format list must outlive the search. best starts at 0, so a format
// without area is never taken.
struct Search
{
    const QList<CameraFormat> &formats;
    QSize result{-1, -1};
    qint64 best = 0;

    // One pass over `list`; true when it improved the result.
    bool pass(const std::vector<int> &list, bool landscapeOnly, bool withName)
    {
        bool found = false;
        for (int i : list) {
            const CameraFormat &f = formats[i];
            if (f.maxFrameRate < 15.0f || !isWithinFormatLimits(f) || (landscapeOnly && !isLandscape(f)))
                continue;
            const qint64 pixels = FormatRules::formatArea(f);
            if (pixels <= best)
                continue;
            best = pixels;
            result = f.resolution();
            found = true;
            // Built by hand instead of with qCDebug so that the pixel format can be appended on
            // demand; the message goes out when line is destroyed at the end of the iteration.
            QDebug line =
                QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC).debug(zvCapture()).noquote();
            line << kMax << "  更大分辨率:" << QStringLiteral("%1x%2").arg(f.width).arg(f.height) << "@"
                 << f.maxFrameRate << "FPS";
            if (withName)
                line << getPixelFormatString(f.pixelFormat);
        }
        return found;
    }

    bool landscapeThenAny(const std::vector<int> &list)
    {
        qCDebug(zvCapture).noquote() << kMax << "  横屏搜索";
        // Any landscape hit ends the search: 640x480 wins over a portrait 1080x1920 in the same
        // list.
        if (pass(list, true, false))
            return true;
        qCDebug(zvCapture).noquote() << kMax << "  未找到横屏格式，搜索任意方向";
        return pass(list, false, false);
    }
};

// Applies the same limit and frame rate tests as Search::pass, so an empty result lets the caller
// skip a group.
std::vector<int> usable(const QList<CameraFormat> &formats, const std::vector<int> &from, Pf::PixelFormat pf)
{
    std::vector<int> out;
    for (int i : from)
        if (formats[i].pixelFormat == pf && isWithinFormatLimits(formats[i]) && formats[i].maxFrameRate >= 15.0f)
            out.push_back(i);
    return out;
}

}   // namespace

QSize getMaxSupportedResolution(const QList<CameraFormat> &formats)
{
    if (formats.isEmpty())
        return QSize(-1, -1);
    std::vector<int> mjpeg, other;
    FormatRules::splitMjpegWithinLimits(formats, mjpeg, other);
    Search search{formats};
    bool found = false;
    if (!mjpeg.empty()) {
        qCDebug(zvCapture).noquote() << kMax << "搜索MJPEG格式, 数量:" << mjpeg.size();
        found = search.landscapeThenAny(mjpeg);
    }
    // Raw formats are tried only without an MJPEG result: MJPEG at 1280x720 wins over NV12 at
    // 1920x1080.
    if (!found) {
        const std::vector<int> nv12 = usable(formats, other, Pf::Format_NV12);
        const std::vector<int> yuyv = usable(formats, other, Pf::Format_YUYV);
        if (!nv12.empty()) {
            qCDebug(zvCapture).noquote() << kMax << "搜索NV12格式, 数量:" << nv12.size();
            found = search.landscapeThenAny(nv12);
        }
        if (!found && !yuyv.empty()) {
            qCDebug(zvCapture).noquote() << kMax << "搜索YUYV格式, 数量:" << yuyv.size();
            found = search.landscapeThenAny(yuyv);
        }
    }
    if (!found) {
        qCDebug(zvCapture).noquote() << kMax << "搜索其他格式, 数量:" << other.size();
        // The whole non-MJPEG list in one pass, without the landscape preference.
        search.pass(other, false, true);
    }
    const QSize &result = search.result;
    if (result.width() >= 0 && result.height() >= 0)
        qCDebug(zvCapture).noquote() << kMax << "最大分辨率:" << sizeText(result) << "像素:" << search.best;
    else
        qCDebug(zvCapture).noquote() << "[获取最大分辨率] 未找到有效的最大分辨率";
    return result;
}

ResolutionCheckDecision resolutionCheckDecision(const QSize &current, const QSize &max)
{
    if (max.width() < 0 || max.height() < 0) {
        qCDebug(zvCapture).noquote() << "[分辨率检查] 无法获取最大支持分辨率";
        return ResolutionCheckDecision::NoMaximum;
    }
    qCDebug(zvCapture).noquote() << "[分辨率检查] 当前分辨率:" << sizeText(current)
                                 << "最大支持分辨率:" << sizeText(max);
    // Widened before multiplying, so large sizes cannot overflow int.
    const qint64 curPixels = qint64(current.width()) * current.height();
    const qint64 maxPixels = qint64(max.width()) * max.height();
    // At 1280x720 with a maximum of 1920x1080, 921600 * 1.2 = 1105920 is below 2073600: a switch
    // is requested with a gain of 125.0%.
    if (double(curPixels) * 1.2 < double(maxPixels)) {
        const double gain = double(maxPixels - curPixels) / double(curPixels) * 100.0;
        qCDebug(zvCapture).noquote() << "[分辨率检查] 发现更高分辨率可用: 当前像素" << curPixels << "最大像素"
                                     << maxPixels << "提升" << QString::number(gain, 'f', 1) + QLatin1Char('%');
        return ResolutionCheckDecision::RequestSwitch;
    }
    qCDebug(zvCapture).noquote() << "[分辨率检查] 当前分辨率已是最佳或接近最佳";
    // For a maximum of 1000000 pixels, 950000 or more slows the check, while 900000 is too near
    // for a switch and too far for this, so it gives Keep.
    if (double(maxPixels) * 0.95 <= double(curPixels)) {
        qCDebug(zvCapture).noquote() << "[分辨率检查] 当前分辨率已接近最佳，延长检查间隔到30秒";
        return ResolutionCheckDecision::SlowDown;
    }
    return ResolutionCheckDecision::Keep;
}

}   // namespace ResolutionRules
