/*
 * Picks one capture format from the list a camera reports and logs each step of the choice.
 * Candidates travel as lists of indices into the caller's list, are filtered, sorted and reduced
 * to one index, so the result stays valid only for that same list in the same order.
 * negotiateCaptureFormat tries MJPEG, then NV12, then YUYV within the limits, and hands over to
 * findBestSupportedFormat when all three are missing. That function repeats the family search on
 * its own and then ranks what is left by pixel format. No state is kept between calls, and -1
 * means that nothing qualified.
 */
#include "capture/format_rules.h"
#include "capture/capture_log.h"

#include "capture/camera_choice.h"
#include "platform/core/log_text.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <vector>

namespace FormatRules {

namespace {

using Pf = QVideoFrameFormat;
using Indices = std::vector<int>;

// Prefixes of the debug lines, one for the negotiation and one for the ranked search. The warnings
// spell the same prefixes out in their own text, so a renamed prefix has to be changed there too.
const char *const kNeg = "[openCamera]";
const char *const kBest = "[OrbelVideo::findBestSupportedFormat]";

// "name WxH @ rate FPS", the way every choice is logged.
QString describe(const CameraFormat &f)
{
    // All three strings go into a single arg call, which replaces the markers in one pass, so a
    // percent sign inside a name cannot be taken for a marker.
    return QStringLiteral("%1 %2 @ %3 FPS")
        .arg(getPixelFormatString(f.pixelFormat), sizeText(f.resolution()), QString::number(f.maxFrameRate));
}

// Reorders the indices in place and leaves the formats untouched. The comparison must be a strict
// ordering, false for equal records, as std::sort requires. The sort is not stable, so formats
// that compare equal may end up in either order, whatever their order in the device's list.
void sortBy(Indices &list, const QList<CameraFormat> &formats, bool (*less)(const CameraFormat &, const CameraFormat &))
{
    std::sort(list.begin(), list.end(), [&](int a, int b) { return less(formats[a], formats[b]); });
}

// The list must not be empty, because front() is read when no entry is landscape. After a sort by
// familyOrderLess the landscape entries lead, so the scan stops at the first entry whenever there
// is one.
int firstLandscapeOrFirst(const Indices &sorted, const QList<CameraFormat> &formats)
{
    for (int i : sorted)
        if (isLandscape(formats[i]))
            return i;
    return sorted.front();
}

// Repeats the tests of isWithinFormatLimits one at a time to name each one that failed; a limit
// added there needs a line here as well.
void logLimitFailures(const CameraFormat &f)
{
    QStringList why;
    if (f.width > kMaxWidth)
        why << QStringLiteral("宽度>%1").arg(kMaxWidth);
    if (f.height > kMaxHeight)
        why << QStringLiteral("高度>%1").arg(kMaxHeight);
    if (formatArea(f) > kMaxArea)
        why << QStringLiteral("面积>%1").arg(kMaxArea);
    // Written as a negated <= so that a NaN rate, which isWithinFormatLimits turns down, is also
    // reported as the reason.
    if (!(roundedFrameRate(f.maxFrameRate) <= kMaxFrameRate))
        why << QStringLiteral("帧率>%1").arg(kMaxFrameRate);
    qCDebug(zvCapture).noquote() << kNeg << "  超出限制:" << why.join(QStringLiteral(", "));
}

void logDeviceFormats(const QList<CameraFormat> &formats)
{
    qCDebug(zvCapture).noquote() << kNeg << "========== 设备格式分析开始 ==========";
    qCDebug(zvCapture).noquote() << kNeg << "设备支持的格式数量:" << formats.size();
    int jpeg = 0, nv12 = 0, yuyv = 0;
    for (int i = 0; i < formats.size(); ++i) {
        const CameraFormat &f = formats[i];
        qCDebug(zvCapture).noquote() << kNeg << "  格式" << i << ":" << describe(f);
        // Each comparison adds 0 or 1. These counts cover the whole list, before any limit is
        // applied.
        jpeg += f.pixelFormat == Pf::Format_Jpeg;
        nv12 += f.pixelFormat == Pf::Format_NV12;
        yuyv += f.pixelFormat == Pf::Format_YUYV;
    }
    qCDebug(zvCapture).noquote() << kNeg << "Jpeg格式数量:" << jpeg << "NV12格式数量:" << nv12
                                 << "YUYV格式数量:" << yuyv;
    // The limits are written out as text here and in several later messages, so a change of the
    // kMax constants does not reach them.
    qCDebug(zvCapture).noquote() << kNeg << "格式限制: 分辨率≤3840x2160, 面积≤8294400, 帧率≤60FPS";
}

// The order of the device's list is kept here; ranking is left to chooseMjpeg.
Indices collectMjpeg(const QList<CameraFormat> &formats)
{
    Indices mjpeg;
    int filtered = 0;
    for (int i = 0; i < formats.size(); ++i) {
        const CameraFormat &f = formats[i];
        if (f.pixelFormat != Pf::Format_Jpeg)
            continue;
        if (isWithinFormatLimits(f)) {
            mjpeg.push_back(i);
            qCDebug(zvCapture).noquote() << kNeg << "✓ 接受MJPEG格式:" << describe(f);
        } else {
            ++filtered;
            qCDebug(zvCapture).noquote() << kNeg << "✗ 跳过MJPEG格式:" << describe(f);
            logLimitFailures(f);
        }
    }
    qCDebug(zvCapture).noquote() << kNeg << "MJPEG格式: 符合限制" << mjpeg.size() << "个, 已过滤" << filtered << "个";
    return mjpeg;
}

// Expects at least one index, which negotiateCaptureFormat checks first. Sorts the caller's list
// as a side effect.
int chooseMjpeg(Indices &mjpeg, const QList<CameraFormat> &formats)
{
    sortBy(mjpeg, formats, familyOrderLess);
    for (size_t n = 0; n < mjpeg.size() && n < 10; ++n) {
        const CameraFormat &f = formats[mjpeg[n]];
        qCDebug(zvCapture).noquote() << kNeg << QStringLiteral("  #%1").arg(n + 1) << sizeText(f.resolution())
                                     << "面积:" << formatArea(f) << "@" << f.maxFrameRate << "FPS MJPEG";
    }
    const int chosen = firstLandscapeOrFirst(mjpeg, formats);
    const CameraFormat &f = formats[chosen];
    // Square formats take the second branch too, since landscape means strictly wider than high.
    if (isLandscape(f))
        qCDebug(zvCapture).noquote() << kNeg << "✓✓✓ 选择横屏MJPEG格式（优先横屏、高分辨率、60fps）:" << describe(f);
    else
        qCDebug(zvCapture).noquote() << kNeg << "⚠⚠⚠ 未找到横屏MJPEG格式，使用竖屏格式:" << describe(f);
    qCDebug(zvCapture).noquote() << kNeg << "✓✓✓ 最终选择MJPEG格式:" << getPixelFormatString(f.pixelFormat)
                                 << sizeText(f.resolution()) << "面积:" << formatArea(f) << "@" << f.maxFrameRate
                                 << "FPS";
    return chosen;
}

// Needs a non-empty list. No separate landscape search is required: tierOrderLess puts landscape
// first, so the front entry is landscape if the list holds one.
int chooseByTier(Indices &list, const QList<CameraFormat> &formats, const char *found, const char *result)
{
    qCDebug(zvCapture).noquote() << kNeg << "✓ 发现" << list.size() << found;
    sortBy(list, formats, tierOrderLess);
    qCDebug(zvCapture).noquote() << kNeg << result << describe(formats[list.front()]);
    return list.front();
}

// Reached only when no MJPEG, NV12 or YUYV format is within the limits. The search called here
// applies the same limits, so it finds those three families empty as well and goes on to its
// ranking, or returns -1 at once for an empty list.
int negotiateFallback(const QList<CameraFormat> &formats, const QString &deviceDescription)
{
    qCWarning(zvCapture).noquote() << "[openCamera] ⚠⚠⚠⚠⚠ 严重警告：设备不支持MJPEG、NV12或YUY2格式！⚠⚠⚠⚠⚠";
    qCWarning(zvCapture).noquote() << "[openCamera] 要求：格式优先级 MJPEG > NV12 > YUY2，分辨率≤3840x2160，帧率≤60Hz";
    qCWarning(zvCapture).noquote() << "[openCamera] 但设备没有这些格式，将使用其他格式（可能不是最优选择）";
    qCDebug(zvCapture).noquote() << "[openCamera] 调用findBestSupportedFormat查找最佳格式...";
    const int chosen = findBestSupportedFormat(formats, deviceDescription);
    // A result of -1 must not be used as an index, so the log lines then describe a default record
    // instead.
    const CameraFormat f = chosen >= 0 ? formats[chosen] : CameraFormat{};
    qCDebug(zvCapture).noquote() << "[openCamera] findBestSupportedFormat返回:" << describe(f);
    qCWarning(zvCapture).noquote() << "[openCamera] ⚠ 警告：选择的格式不是MJPEG/NV12/YUY2，而是"
                                   << getPixelFormatString(f.pixelFormat);
    return chosen;
}

// The MJPEG, NV12 and YUYV steps of the fallback: first landscape entry by the family order.
int chooseFamily(Indices &list, const QList<CameraFormat> &formats, const char *family)
{
    qCDebug(zvCapture).noquote() << kBest << "Found" << list.size() << family << "formats within 3840x2160 @ 60Hz.";
    sortBy(list, formats, familyOrderLess);
    // Only the first five are logged; the choice below still looks at the whole list.
    for (size_t n = 0; n < list.size() && n < 5; ++n) {
        const CameraFormat &f = formats[list[n]];
        qCDebug(zvCapture).noquote() << kBest << QStringLiteral("  #%1:").arg(n + 1) << sizeText(f.resolution()) << "@"
                                     << f.maxFrameRate << "FPS" << (isLandscape(f) ? "(landscape)" : "(portrait)");
    }
    const int chosen = firstLandscapeOrFirst(list, formats);
    qCDebug(zvCapture).noquote() << kBest << "Selected" << family << "format:" << sizeText(formats[chosen].resolution())
                                 << "@" << formats[chosen].maxFrameRate << "FPS";
    return chosen;
}

void logRejected(int index, const CameraFormat &f)
{
    // Negative sizes, such as the -1 of a null format, have no meaningful ratio and are logged as
    // N/A.
    const bool validSize = f.width >= 0 && f.height >= 0;
    // The division is done in double, so a height of 0 gives infinity or NaN in the log instead of
    // an integer division by zero.
    const QString ratio = validSize ? QString::number(double(f.width) / double(f.height), 'g', 6)
                                    : QStringLiteral("N/A");
    qCDebug(zvCapture).noquote() << kBest << "  Rejected format" << index << ": maxFrameRate" << f.maxFrameRate
                                 << "validSize" << validSize << "aspect ratio" << ratio;
}

// The number logged for each format is its position in the filtered list, not in the device's
// list, whereas the returned candidates are indices into the device's list.
Indices landscapeCandidates(const Indices &rest, const QList<CameraFormat> &formats, const QString &description)
{
    Indices candidates;
    for (size_t n = 0; n < rest.size(); ++n) {
        const CameraFormat &f = formats[rest[n]];
        qCDebug(zvCapture).noquote() << kBest << "  Format" << n << ":" << sizeText(f.resolution()) << "min"
                                     << f.minFrameRate << "max" << f.maxFrameRate
                                     << "FPS, PixelFormat:" << getPixelFormatString(f.pixelFormat)
                                     << QStringLiteral("(%1)").arg(int(f.pixelFormat)) << "device:" << description;
        // The limits have no lower bounds, so slow and null formats are dropped here. A NaN rate
        // fails the comparison too, which keeps it out of the sort that follows.
        if (f.maxFrameRate >= 15.0 && f.width >= 0 && f.height >= 0 && isLandscape(f))
            candidates.push_back(rest[n]);
        else
            logRejected(int(n), f);
    }
    return candidates;
}

// Second attempt, fed with every non-MJPEG format, including those beyond the limits. Orientation
// and upper limits no longer count, only a real size and 15 FPS: an NV12 format of 1920x1080 at
// 120 FPS, turned down earlier for its rate, can be chosen here.
Indices relaxedCandidates(const Indices &other, const QList<CameraFormat> &formats)
{
    Indices candidates;
    for (int i : other) {
        const CameraFormat &f = formats[i];
        if (f.maxFrameRate >= 15.0 && f.width >= 1 && f.height >= 1)
            candidates.push_back(i);
    }
    return candidates;
}

// Expects the candidates sorted and not empty, and changes nothing about the choice. The 1280x720
// summary is taken from all non-MJPEG formats, so it can list rates that were filtered out.
void logFallbackDiagnostics(const Indices &candidates, const Indices &other, const QList<CameraFormat> &formats)
{
    const CameraFormat &best = formats[candidates.front()];
    qCDebug(zvCapture).noquote() << kBest << "Best candidate:" << describe(best);
    bool any4k = false;
    for (int i : candidates) {
        const CameraFormat &f = formats[i];
        if (f.width >= 3840 && f.height >= 2160) {
            any4k = true;
            qCDebug(zvCapture).noquote() << kBest << "  4K candidate:" << describe(f);
        }
    }
    if (!any4k)
        qCDebug(zvCapture).noquote() << kBest << "No 4K (3840x2160 or larger) candidates.";
    for (size_t n = 0; n < candidates.size() && n < 5; ++n) {
        const CameraFormat &f = formats[candidates[n]];
        // The size in megapixels is the area divided by a million with one decimal: 1920x1080 is
        // 2073600 pixels and prints as 2.1MP.
        qCDebug(zvCapture).noquote() << kBest
                                     << QStringLiteral("  #%1: %2x%3 (%4MP) @ %5FPS, PixelFormat: %6")
                                            .arg(n + 1)
                                            .arg(f.width)
                                            .arg(f.height)
                                            .arg(double(formatArea(f)) / 1000000.0, 0, 'f', 1)
                                            .arg(double(f.maxFrameRate), 0, 'f', 1)
                                            .arg(int(f.pixelFormat));
    }
    QList<float> rates720;
    for (int i : other)
        if (formats[i].width == 1280 && formats[i].height == 720)
            rates720 << formats[i].maxFrameRate;
    // The empty case is split off because max_element would return the end iterator, which must
    // not be dereferenced.
    if (rates720.isEmpty())
        qCDebug(zvCapture).noquote() << kBest << "No 1280x720 formats.";
    else
        qCDebug(zvCapture).noquote() << kBest << "1280x720 frame rates:" << rates720
                                     << "max:" << *std::max_element(rates720.begin(), rates720.end());
}

// The first list holds the formats within the limits that are not MJPEG, NV12 or YUYV; the second
// holds every non-MJPEG format and serves only the relaxed attempt and the diagnostics.
int rankedFallback(const Indices &rest, const Indices &other, const QList<CameraFormat> &formats,
                   const QString &description)
{
    qCDebug(zvCapture).noquote() << kBest << "Neither NV12 nor YUY2 found, ranking the other formats.";
    Indices candidates = landscapeCandidates(rest, formats, description);
    if (candidates.empty()) {
        qCWarning(zvCapture).noquote()
            << "[OrbelVideo::findBestSupportedFormat] No suitable landscape formats found after filtering.";
        qCWarning(zvCapture).noquote() << "[OrbelVideo::findBestSupportedFormat] Fallback: No landscape formats found. "
                                          "Relaxing constraints to allow any valid resolution.";
        candidates = relaxedCandidates(other, formats);
        if (candidates.empty()) {
            qCWarning(zvCapture).noquote()
                << "[OrbelVideo::findBestSupportedFormat] Fallback failed: Still no suitable formats found.";
            // MJPEG formats beyond the limits are in neither list, so a device that offers nothing
            // else ends here.
            return -1;
        }
    }
    qCDebug(zvCapture).noquote() << kBest << "Candidates:" << candidates.size();
    // Built once before the sort, since the comparison looks up two positions in it on every call.
    const QList<Pf::PixelFormat> preferences = preferenceList();
    std::sort(candidates.begin(), candidates.end(),
              [&](int a, int b) { return fallbackOrderLess(formats[a], formats[b], preferences); });
    logFallbackDiagnostics(candidates, other, formats);
    return candidates.front();
}

}   // namespace

// Lets broadcast rates count as their nominal value: 59.94 becomes 60.44 and is cut to 60, which
// is within the limit.
double roundedFrameRate(float rate)
{
    const double r = rate;
    return std::trunc(r < 0 ? r - 0.5 : r + 0.5);
}

// Width and height are tested as given, without regard to orientation: 1080x1920 passes, but
// 2160x3840 fails on its height. Only upper bounds are checked, so a caller that needs a minimum
// size or rate must test it itself.
bool isWithinFormatLimits(const CameraFormat &f)
{
    return f.width <= kMaxWidth && f.height <= kMaxHeight && formatArea(f) <= kMaxArea
        && roundedFrameRate(f.maxFrameRate) <= kMaxFrameRate;
}

bool isLandscape(const CameraFormat &f)
{
    return f.width > f.height;
}

qint64 formatArea(const CameraFormat &f)
{
    // Both sides are widened before multiplying, because an int product would already overflow at
    // 46341x46341.
    return qint64(f.width) * qint64(f.height);
}

// Appends to both lists without clearing them, so callers pass them in empty. An MJPEG format
// beyond the limits goes into neither.
void splitMjpegWithinLimits(const QList<CameraFormat> &formats, std::vector<int> &mjpeg, std::vector<int> &other)
{
    for (int i = 0; i < formats.size(); ++i) {
        if (formats[i].pixelFormat != Pf::Format_Jpeg)
            other.push_back(i);
        else if (isWithinFormatLimits(formats[i]))
            mjpeg.push_back(i);
    }
}

// Sizes must match exactly: 2560x1440 and 4096x2160 are both tier 4. Comparing the longer and
// shorter side gives 1080x1920 the same tier as 1920x1080.
int formatTier(const CameraFormat &f)
{
    const int longer = std::max(f.width, f.height);
    const int shorter = std::min(f.width, f.height);
    const float rate = f.maxFrameRate;
    // Rounded before the comparison, so 59.94 FPS counts as 60. fallbackOrderLess compares the
    // unrounded rate instead.
    const bool at60 = std::trunc(rate < 0 ? rate - 0.5f : rate + 0.5f) >= 60.0f;
    if (longer == 3840 && shorter == 2160)
        return at60 ? 0 : 1;
    if (longer == 1920 && shorter == 1080)
        return at60 ? 2 : 3;
    return 4;
}

// Orientation outweighs size and size outweighs rate: 1280x720 goes before the larger 1080x1920,
// and 3840x2160 at 30 FPS before 1920x1080 at 60.
bool familyOrderLess(const CameraFormat &a, const CameraFormat &b)
{
    if (isLandscape(a) != isLandscape(b))
        return isLandscape(a);
    if (formatArea(a) != formatArea(b))
        return formatArea(a) > formatArea(b);
    return a.maxFrameRate > b.maxFrameRate;
}

// Differs from the family order in placing the tier ahead of the area: 1920x1080 at 60 FPS (tier
// 2) goes before 2560x1440 at 60 FPS (tier 4), although it has fewer pixels.
bool tierOrderLess(const CameraFormat &a, const CameraFormat &b)
{
    if (isLandscape(a) != isLandscape(b))
        return isLandscape(a);
    if (formatTier(a) != formatTier(b))
        return formatTier(a) < formatTier(b);
    if (formatArea(a) != formatArea(b))
        return formatArea(a) > formatArea(b);
    return a.maxFrameRate > b.maxFrameRate;
}

QList<QVideoFrameFormat::PixelFormat> preferenceList()
{
    QList<Pf::PixelFormat> list(HARDWARE_ACCELERATED_FORMATS.begin(), HARDWARE_ACCELERATED_FORMATS.end());
    list.append(Pf::Format_RGBX8888);
    return list;
}

// The pixel format decides before anything else, so YUV420P at 640x480 goes before UYVY at
// 1920x1080. Size and rate only settle the order within one position.
bool fallbackOrderLess(const CameraFormat &a, const CameraFormat &b,
                       const QList<QVideoFrameFormat::PixelFormat> &preferences)
{
    // An unlisted format ranks after every listed one; all unlisted formats rank alike.
    const auto position = [&](QVideoFrameFormat::PixelFormat pf) {
        const qsizetype at = preferences.indexOf(pf);
        // indexOf gives -1 for a missing format, which would otherwise sort ahead of position 0;
        // the list's size places it behind the last entry.
        return at < 0 ? preferences.size() : at;
    };
    const qsizetype pa = position(a.pixelFormat);
    const qsizetype pb = position(b.pixelFormat);
    if (pa != pb)
        return pa < pb;
    // Matters only for the relaxed candidates, as the first attempt lets landscape formats through
    // alone.
    if (isLandscape(a) != isLandscape(b))
        return isLandscape(a);
    if (formatArea(a) != formatArea(b))
        return formatArea(a) > formatArea(b);
    if ((a.maxFrameRate >= 60.0f) != (b.maxFrameRate >= 60.0f))
        return a.maxFrameRate >= 60.0f;
    return a.maxFrameRate > b.maxFrameRate;
}

// The families are tried strictly in turn, so a small MJPEG format within the limits wins over a
// 4K NV12 one. MJPEG is ranked by the family order, NV12 and YUYV by the tier order.
int negotiateCaptureFormat(const QList<CameraFormat> &formats, const QString &deviceDescription)
{
    logDeviceFormats(formats);
    Indices mjpeg = collectMjpeg(formats);
    int chosen = -1;
    if (!mjpeg.empty()) {
        chosen = chooseMjpeg(mjpeg, formats);
    } else {
        qCWarning(zvCapture).noquote()
            << "[openCamera] ⚠⚠⚠ 未发现符合限制的MJPEG格式（≤3840x2160, ≤60FPS），按优先级选择：NV12 > YUY2 ⚠⚠⚠";
        Indices nv12, yuyv;
        for (int i = 0; i < formats.size(); ++i) {
            // Formats beyond the limits are skipped here but are not lost: the fallback may still
            // take a non-MJPEG one in its relaxed attempt.
            if (!isWithinFormatLimits(formats[i]))
                continue;
            if (formats[i].pixelFormat == Pf::Format_NV12)
                nv12.push_back(i);
            else if (formats[i].pixelFormat == Pf::Format_YUYV)
                yuyv.push_back(i);
        }
        if (!nv12.empty())
            chosen = chooseByTier(nv12, formats, "个符合条件的NV12格式（≤3840x2160, ≤60FPS）",
                                  "[openCamera] ✓✓✓ NV12协商结果（4K60>4K>1080P60>1080P）:");
        else if (!yuyv.empty())
            chosen = chooseByTier(yuyv, formats, "个符合条件的YUY2格式（≤3840x2160, ≤60FPS）",
                                  "[openCamera] ✓✓✓ YUY2协商结果（4K60>4K>1080P60>1080P）:");
        else
            chosen = negotiateFallback(formats, deviceDescription);
    }
    if (chosen < 0)
        qCWarning(zvCapture).noquote() << "[openCamera] ⚠⚠⚠ 没有找到任何可用格式，保持原有逻辑 ⚠⚠⚠";
    return chosen;
}

// Can be called on its own, without the negotiation before it. It then ranks NV12 and YUYV by the
// family order: given 2560x1440 and 1920x1080 at 60 FPS it takes the larger, where
// negotiateCaptureFormat takes 1920x1080.
int findBestSupportedFormat(const QList<CameraFormat> &formats, const QString &deviceDescription)
{
    qCDebug(zvCapture).noquote() << kBest << "Device:" << logSafe(deviceDescription);
    if (formats.isEmpty()) {
        qCWarning(zvCapture).noquote()
            << "[OrbelVideo::findBestSupportedFormat] No supported formats reported by the device!";
        return -1;
    }
    qCDebug(zvCapture).noquote() << kBest << "Formats reported:" << formats.size();
    Indices mjpeg, other;
    splitMjpegWithinLimits(formats, mjpeg, other);
    if (!mjpeg.empty())
        return chooseFamily(mjpeg, formats, "MJPEG");

    qCDebug(zvCapture).noquote() << kBest << "No MJPEG within limits, trying NV12 > YUY2.";
    qCDebug(zvCapture).noquote() << kBest << "Priority: MJPEG > NV12 > YUY2.";
    qCDebug(zvCapture).noquote() << kBest << "Limits: 3840x2160, 60 Hz.";
    Indices nv12, yuyv, rest;
    // The first list was already checked against the limits by the split, the second was not, so
    // the check is made here. The unfiltered list is kept for rankedFallback.
    for (int i : other) {
        if (!isWithinFormatLimits(formats[i]))
            continue;
        // The conditional yields one of the three vectors itself, not a copy, so the index is
        // appended to the list it selects.
        const Pf::PixelFormat pf = formats[i].pixelFormat;
        (pf == Pf::Format_NV12 ? nv12 : pf == Pf::Format_YUYV ? yuyv : rest).push_back(i);
    }
    if (!nv12.empty())
        return chooseFamily(nv12, formats, "NV12");
    if (!yuyv.empty())
        return chooseFamily(yuyv, formats, "YUY2");
    return rankedFallback(rest, other, formats, deviceDescription);
}

// Two default records match as well, both Format_Invalid at -1x-1, so a true result alone does not
// show that a format was chosen.
bool formatMatches(const CameraFormat &chosen, const CameraFormat &actual)
{
    return actual.pixelFormat == chosen.pixelFormat && actual.width == chosen.width && actual.height == chosen.height;
}

}   // namespace FormatRules
