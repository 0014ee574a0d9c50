/*
 * Converts a mapped camera frame to an RGB32 image of the wanted size in a single pass.
 * convertPreviewFrame works out once which source column and row each output pixel reads, picks
 * the colour coefficients, then has convertRow fill one scan line at a time according to the
 * layout. Source pixels that no output pixel lands on are skipped, so the work follows the output
 * size rather than the frame's. No state outlives a call, but the planes must stay mapped until it
 * returns.
 */
#include "devices/preview_frame.h"

#include <algorithm>
#include <vector>

namespace {

// RGB = (yScale * (Y - yOffset) + coefficient * (chroma - 128) + 128) >> 8
struct YuvCoefficients
{
    int yOffset;
    int yScale;
    int rv;
    int gu;
    int gv;
    int bu;
};

// The factors are fixed point, with 256 standing for 1.0. Limited range stretches luma 16..235 to
// 0..255: for BT709Limited, Y = 235 with neutral chroma gives (298 * 219 + 128) >> 8 = 255. The
// return after the switch serves BT709Limited and also a value outside the enum.
YuvCoefficients coefficientsOf(PreviewYuvMatrix matrix)
{
    switch (matrix) {
    case PreviewYuvMatrix::BT601Limited: return {16, 298, 409, -100, -208, 516};
    case PreviewYuvMatrix::BT601Full: return {0, 256, 359, -88, -183, 454};
    case PreviewYuvMatrix::BT709Full: return {0, 256, 403, -48, -120, 475};
    case PreviewYuvMatrix::BT709Limited: break;
    }
    return {16, 298, 459, -55, -136, 541};
}

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline QRgb yuvToRgb(const YuvCoefficients &k, int y, int u, int v)
{
    const int c = k.yScale * (y - k.yOffset) + 128;
    const int d = u - 128;
    const int e = v - 128;
    // Strong chroma can take a sum below 0 or above 255, so each channel is clamped before qRgb
    // packs it.
    return qRgb(clamp255((c + k.rv * e) >> 8), clamp255((c + k.gu * d + k.gv * e) >> 8), clamp255((c + k.bu * d) >> 8));
}

// Source column (or row) of each output column (or row): the centre of the output pixel.
std::vector<int> sampleIndices(int outCount, int inCount)
{
    std::vector<int> indices(static_cast<size_t>(outCount));
    // Shrinking 8 columns to 2 picks (1 * 8) / 4 = 2 and (3 * 8) / 4 = 6; enlarging 2 columns to 3
    // repeats one: 0, 1, 1.
    for (int i = 0; i < outCount; ++i)
        indices[size_t(i)] = std::min(inCount - 1, int((qint64(2 * i + 1) * inCount) / (2 * qint64(outCount))));
    return indices;
}

bool planesPresent(const PreviewFramePlanes &f)
{
    switch (f.layout) {
    case PreviewPixelLayout::YUV420P:
    case PreviewPixelLayout::YV12: return f.data[0] && f.data[1] && f.data[2];
    case PreviewPixelLayout::NV12:
    case PreviewPixelLayout::NV21: return f.data[0] && f.data[1];
    case PreviewPixelLayout::Unsupported: return false;
    default: return f.data[0] != nullptr;
    }
}

void convertRow(const PreviewFramePlanes &f, const YuvCoefficients &k, int sy, const std::vector<int> &xs, QRgb *out)
{
    const uchar *row0 = f.data[0] + qsizetype(sy) * f.stride[0];
    // In the 4:2:0 layouts one chroma row covers two luma rows: rows 4 and 5 both read chroma row
    // 2. The packed layouts do not use it.
    const int cy = sy / 2;
    switch (f.layout) {
    case PreviewPixelLayout::YUYV:
    case PreviewPixelLayout::UYVY: {
        const bool yuyv = f.layout == PreviewPixelLayout::YUYV;
        for (size_t i = 0; i < xs.size(); ++i) {
            // Two pixels share four bytes: column 5 lies in the group at byte 8 and, in YUYV,
            // takes its luma from byte 2 of that group.
            const uchar *pair = row0 + (xs[i] / 2) * 4;
            const int y = yuyv ? pair[(xs[i] & 1) * 2] : pair[1 + (xs[i] & 1) * 2];
            out[i] = yuvToRgb(k, y, yuyv ? pair[1] : pair[0], yuyv ? pair[3] : pair[2]);
        }
        return;
    }
    case PreviewPixelLayout::NV12:
    case PreviewPixelLayout::NV21: {
        const uchar *uv = f.data[1] + qsizetype(cy) * f.stride[1];
        const int uAt = f.layout == PreviewPixelLayout::NV12 ? 0 : 1;
        for (size_t i = 0; i < xs.size(); ++i) {
            const uchar *c = uv + (xs[i] / 2) * 2;
            out[i] = yuvToRgb(k, row0[xs[i]], c[uAt], c[1 - uAt]);
        }
        return;
    }
    case PreviewPixelLayout::YUV420P:
    case PreviewPixelLayout::YV12: {
        // Planes 1 and 2 trade places between the two layouts, and 3 - uPlane is always the other
        // one.
        const int uPlane = f.layout == PreviewPixelLayout::YUV420P ? 1 : 2;
        const uchar *u = f.data[uPlane] + qsizetype(cy) * f.stride[uPlane];
        const uchar *v = f.data[3 - uPlane] + qsizetype(cy) * f.stride[3 - uPlane];
        for (size_t i = 0; i < xs.size(); ++i)
            out[i] = yuvToRgb(k, row0[xs[i]], u[xs[i] / 2], v[xs[i] / 2]);
        return;
    }
    case PreviewPixelLayout::BGRX32:
    case PreviewPixelLayout::RGBX32:
    case PreviewPixelLayout::XRGB32: {
        // Byte offsets of R, G and B in each 4-byte pixel.
        const int r = f.layout == PreviewPixelLayout::BGRX32 ? 2 : (f.layout == PreviewPixelLayout::RGBX32 ? 0 : 1);
        const int b = f.layout == PreviewPixelLayout::BGRX32 ? 0 : (f.layout == PreviewPixelLayout::RGBX32 ? 2 : 3);
        const int g = f.layout == PreviewPixelLayout::XRGB32 ? 2 : 1;
        for (size_t i = 0; i < xs.size(); ++i) {
            const uchar *p = row0 + xs[i] * 4;
            out[i] = qRgb(p[r], p[g], p[b]);
        }
        return;
    }
    case PreviewPixelLayout::Unsupported: return;
    }
}

}   // namespace

QImage convertPreviewFrame(const PreviewFramePlanes &frame, const QSize &outSize)
{
    if (outSize.isEmpty() || frame.size.isEmpty() || !planesPresent(frame))
        return QImage();
    QImage image(outSize, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const std::vector<int> xs = sampleIndices(outSize.width(), frame.size.width());
    const std::vector<int> ys = sampleIndices(outSize.height(), frame.size.height());
    const YuvCoefficients k = coefficientsOf(frame.matrix);
    for (int y = 0; y < outSize.height(); ++y)
        convertRow(frame, k, ys[size_t(y)], xs, reinterpret_cast<QRgb *>(image.scanLine(y)));
    return image;
}
