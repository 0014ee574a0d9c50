/*
 * Picks a light capture format for a tile from the camera's list and works out the size a frame is
 * painted at. choosePreviewFormat tries one set of limits after another and ranks what passes by
 * cost, with a separate search for small formats when nothing passes. Results depend only on the
 * arguments, and a format is returned as an index into the caller's list.
 */
#include "devices/preview_rules.h"

#include "capture/format_rules.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct PreviewTier
{
    int longerMax;
    int shorterMax;
    int rateMax;
};

constexpr PreviewTier previewFormatTiers[] = {
    {960, 540, 10}, {960, 540, 12}, {960, 540, 15}, {1280, 720, 10}, {1280, 720, 15},
};

qint64 roundedRate(const CameraFormat &f)
{
    return qint64(FormatRules::roundedFrameRate(f.maxFrameRate));
}

// The upper limits ignore orientation, so 540x960 passes 960/540, but the minimum does not:
// 240x320 fails 320x240.
bool fitsWithin(const CameraFormat &f, int minWidth, int minHeight, int longerMax, int shorterMax, int rateMax)
{
    if (!f.resolution().isValid() || f.width < minWidth || f.height < minHeight)
        return false;
    const int longer = std::max(f.width, f.height);
    const int shorter = std::min(f.width, f.height);
    return longer <= longerMax && shorter <= shorterMax && roundedRate(f) <= rateMax;
}

// The rate term keeps a slow format from winning on pixels alone: 320x240 costs 768000 at 10
// frames per second, but 384000 + 500000 = 884000 at 5.
qint64 previewCost(const CameraFormat &f)
{
    const qint64 r = std::max<qint64>(1, roundedRate(f));
    return qint64(f.width) * f.height * r + std::llabs(r - 10) * 100000;
}

int cheapestOf(const QList<CameraFormat> &formats, const QList<int> &candidates)
{
    int best = -1;
    for (int i : candidates) {
        if (best < 0 || previewCost(formats.at(i)) < previewCost(formats.at(best)))
            best = i;
    }
    return best;
}

// The last tier has the same upper limits, so what remains to be found here is under 320 wide or
// under 240 high.
int smallestFallback(const QList<CameraFormat> &formats)
{
    int best = -1;
    for (int i = 0; i < formats.size(); ++i) {
        const CameraFormat &f = formats.at(i);
        if (!fitsWithin(f, 160, 120, 1280, 720, 15))
            continue;
        if (best < 0 || qint64(f.width) * f.height < qint64(formats.at(best).width) * formats.at(best).height)
            best = i;
    }
    return best;
}

}   // namespace

int choosePreviewFormat(const QList<CameraFormat> &formats)
{
    for (const PreviewTier &tier : previewFormatTiers) {
        QList<int> other;
        QList<int> mjpeg;
        for (int i = 0; i < formats.size(); ++i) {
            const CameraFormat &f = formats.at(i);
            if (!fitsWithin(f, 320, 240, tier.longerMax, tier.shorterMax, tier.rateMax))
                continue;
            (f.pixelFormat == QVideoFrameFormat::Format_Jpeg ? mjpeg : other) << i;
        }
        if (!other.isEmpty())
            return cheapestOf(formats, other);
        if (!mjpeg.isEmpty())
            return cheapestOf(formats, mjpeg);
    }
    return smallestFallback(formats);
}

// A 1280x720 frame in a 400x300 area gives 400x225.
QSize previewPaintSize(const QSize &frameSize, const QSize &areaSize)
{
    if (!areaSize.isValid() || areaSize == frameSize)
        return frameSize;
    return frameSize.scaled(areaSize, Qt::KeepAspectRatio);
}
