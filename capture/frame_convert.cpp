#include "capture/frame_convert.h"

#include "capture/row_scale.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Format = QVideoFrameFormat::PixelFormat;

// The two layouts the scaler and the converter work on; the other formats are mapped onto them.
enum class Layout { I420, I422 };

struct Planes
{
    Layout layout = Layout::I420;
    const uint8_t *y = nullptr;
    const uint8_t *u = nullptr;
    const uint8_t *v = nullptr;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    int width = 0;
    int height = 0;
};

// The size of a layout's chroma planes for a picture of the given size.
int chromaWidthOf(int width)
{
    return (width + 1) / 2;
}
int chromaHeightOf(Layout layout, int height)
{
    return layout == Layout::I422 ? height : (height + 1) / 2;
}

// Writable planes, kept per thread between frames: three (luma and chroma) or the chroma only.
struct Scratch
{
    std::vector<uint8_t> data;

    Planes make(Layout layout, int width, int height, bool withLuma = true)
    {
        const int cw = chromaWidthOf(width), ch = chromaHeightOf(layout, height);
        const size_t ySize = withLuma ? size_t(width) * size_t(height) : 0;
        const size_t cSize = size_t(cw) * size_t(ch);
        data.resize(ySize + 2 * cSize);
        Planes p;
        p.layout = layout;
        p.width = width;
        p.height = height;
        p.y = withLuma ? data.data() : nullptr;
        p.yStride = withLuma ? width : 0;
        p.u = data.data() + ySize;
        p.v = p.u + cSize;
        p.uStride = p.vStride = cw;
        return p;
    }
};

uint8_t *writable(const uint8_t *p)
{
    return const_cast<uint8_t *>(p);
}

thread_local Scratch sourceScratch;
thread_local Scratch scaledScratch;
thread_local std::vector<uint8_t> rowsScratch;
thread_local std::vector<uint8_t> transposeScratch;

// The frame's planes hold every row the layout needs (the backend's buffer is not trusted).
bool planeHolds(const QVideoFrame &frame, int plane, int rowBytes, int rows)
{
    const int stride = frame.bytesPerLine(plane);
    return frame.bits(plane) && stride >= rowBytes && qint64(stride) * rows <= frame.mappedBytes(plane);
}

bool framePlanesComplete(const QVideoFrame &frame)
{
    const int w = frame.width(), h = frame.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
        return planeHolds(frame, 0, w, h) && planeHolds(frame, 1, cw, ch) && planeHolds(frame, 2, cw, ch);
    case QVideoFrameFormat::Format_YUV422P:
        return planeHolds(frame, 0, w, h) && planeHolds(frame, 1, cw, h) && planeHolds(frame, 2, cw, h);
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: return planeHolds(frame, 0, w, h) && planeHolds(frame, 1, cw * 2, ch);
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: return planeHolds(frame, 0, cw * 4, h);
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888: return planeHolds(frame, 0, w * 4, h);
    default: return false;
    }
}

bool planesOf(const QVideoFrame &frame, Planes &p)
{
    if (!framePlanesComplete(frame))
        return false;
    p.width = frame.width();
    p.height = frame.height();
    p.y = frame.bits(0);
    p.yStride = frame.bytesPerLine(0);
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12: {
        const bool yv12 = frame.pixelFormat() == QVideoFrameFormat::Format_YV12;
        p.layout = frame.pixelFormat() == QVideoFrameFormat::Format_YUV422P ? Layout::I422 : Layout::I420;
        p.u = frame.bits(yv12 ? 2 : 1);
        p.uStride = frame.bytesPerLine(yv12 ? 2 : 1);
        p.v = frame.bits(yv12 ? 1 : 2);
        p.vStride = frame.bytesPerLine(yv12 ? 1 : 2);
        return true;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        // The chroma pairs are split into planes: libyuv scales those exactly, pairs not quite.
        const Planes chroma = sourceScratch.make(Layout::I420, p.width, p.height, false);
        const bool nv12 = frame.pixelFormat() == QVideoFrameFormat::Format_NV12;
        libyuv::SplitUVPlane(frame.bits(1), frame.bytesPerLine(1), writable(nv12 ? chroma.u : chroma.v), chroma.uStride,
                             writable(nv12 ? chroma.v : chroma.u), chroma.vStride, (p.width + 1) / 2,
                             (p.height + 1) / 2);
        p.layout = Layout::I420;
        p.u = chroma.u;
        p.v = chroma.v;
        p.uStride = chroma.uStride;
        p.vStride = chroma.vStride;
        return true;
    }
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: {
        const Planes packed = p;
        p = sourceScratch.make(Layout::I422, packed.width, packed.height);
        const auto split = frame.pixelFormat() == QVideoFrameFormat::Format_YUYV ? libyuv::YUY2ToI422
                                                                                 : libyuv::UYVYToI422;
        return split(packed.y, packed.yStride, writable(p.y), p.yStride, writable(p.u), p.uStride, writable(p.v),
                     p.vStride, p.width, p.height)
            == 0;
    }
    default: return false;
    }
}

// libyuv scales at these ratios with kernels of its own (halving, 3/4, 3/8, thirds, doubling) and
// a change of height alone row by row; at any other ratio its one pass filters the columns pixel
// by pixel, which costs two to three times as much as filtering rows.
bool libyuvScalesFast(int inWidth, int inHeight, int outWidth, int outHeight)
{
    const auto both = [&](int num, int den) {
        return outWidth * den == inWidth * num && outHeight * den == inHeight * num;
    };
    return outWidth == inWidth || both(1, 2) || both(3, 4) || both(3, 8) || both(1, 3)
        || ((outWidth + 1) / 2 == inWidth && (outHeight + 1) / 2 == inHeight);
}

// The widths of rows (at least two) scaled as heights of a transposed copy, a band of rows at a
// time so that the copies stay in the cache. No band is a single row: libyuv would take the
// nearest pixel across a plane one pixel wide.
void scaleWidthsAcross(const uint8_t *in, int inStride, int inWidth, uint8_t *out, int outStride, int outWidth,
                       int rows)
{
    constexpr int band = 64;
    transposeScratch.resize(size_t(inWidth + outWidth) * (band + 1));
    uint8_t *across = transposeScratch.data(), *scaledAcross = across + size_t(inWidth) * (band + 1);
    for (int row = 0; row < rows;) {
        const int n = rows - row <= band + 1 ? rows - row : band;
        libyuv::TransposePlane(in + size_t(row) * inStride, inStride, across, n, inWidth, n);
        libyuv::ScalePlane(across, n, n, inWidth, scaledAcross, n, n, outWidth, libyuv::kFilterBilinear);
        libyuv::TransposePlane(scaledAcross, n, out + size_t(row) * outStride, outStride, n, outWidth);
        row += n;
    }
}

// Two thirds of the width, the height the same or smaller: each output row is the blend of its two
// nearest input rows, at the positions libyuv's bilinear scaling samples, scaled by the row kernel;
// one row is in the cache at a time. The rows from first, rows of them (all by default).
void scaleTwoThirdsDown(const uint8_t *in, int inStride, int inWidth, int inHeight, uint8_t *out, int outStride,
                        int outHeight, int first = 0, int rows = -1)
{
    rowsScratch.resize(size_t(inWidth));
    const int64_t step = (int64_t(inHeight) << 16) / outHeight, last = int64_t(inHeight - 1) << 16;
    const int end = rows < 0 ? outHeight : first + rows;
    int64_t y = step / 2 - 32768 + first * step;
    for (int row = first; row < end; ++row, y += step) {
        const int64_t at = std::min(y, last);
        const uint8_t *top = in + size_t(at >> 16) * inStride;
        const int fraction = int(at >> 8) & 255;
        if (fraction != 0) {
            libyuv::InterpolatePlane(top, inStride, top + inStride, inStride, rowsScratch.data(), inWidth, inWidth, 1,
                                     fraction);
            top = rowsScratch.data();
        }
        scaleRowTwoThirds(top, out + size_t(row - first) * outStride, inWidth);
    }
}

// Bilinear, as libyuv's ScalePlane. At two thirds of the width (1080p to 720p) one pass of our
// own; at libyuv's other slow ratios the same picture in two passes over rows: the heights first,
// then the widths across a transposed copy.
void scalePlane(const uint8_t *in, int inStride, int inWidth, int inHeight, uint8_t *out, int outStride, int outWidth,
                int outHeight)
{
    if (outHeight < 2 || libyuvScalesFast(inWidth, inHeight, outWidth, outHeight)) {
        libyuv::ScalePlane(in, inStride, inWidth, inHeight, out, outStride, outWidth, outHeight,
                           libyuv::kFilterBilinear);
        return;
    }
    if (outWidth * 3 == inWidth * 2 && outHeight <= inHeight) {
        scaleTwoThirdsDown(in, inStride, inWidth, inHeight, out, outStride, outHeight);
        return;
    }
    if (outHeight != inHeight) {
        rowsScratch.resize(size_t(inWidth) * size_t(outHeight));
        libyuv::ScalePlane(in, inStride, inWidth, inHeight, rowsScratch.data(), inWidth, inWidth, outHeight,
                           libyuv::kFilterBilinear);
        in = rowsScratch.data();
        inStride = inWidth;
    }
    scaleWidthsAcross(in, inStride, inWidth, out, outStride, outWidth, outHeight);
}

// Scales to the target size; the scaled picture is always 4:2:0, so a 4:2:2 source's chroma is
// halved in height on the way (half the chroma to scale and convert).
bool scaled(const Planes &in, const QSize &target, Planes &out)
{
    if (in.width == target.width() && in.height == target.height()) {
        out = in;
        return true;
    }
    out = scaledScratch.make(Layout::I420, target.width(), target.height());
    const int inChromaWidth = chromaWidthOf(in.width), inChromaHeight = chromaHeightOf(in.layout, in.height);
    const int outChromaWidth = chromaWidthOf(out.width), outChromaHeight = chromaHeightOf(out.layout, out.height);
    scalePlane(in.y, in.yStride, in.width, in.height, writable(out.y), out.yStride, out.width, out.height);
    scalePlane(in.u, in.uStride, inChromaWidth, inChromaHeight, writable(out.u), out.uStride, outChromaWidth,
               outChromaHeight);
    scalePlane(in.v, in.vStride, inChromaWidth, inChromaHeight, writable(out.v), out.vStride, outChromaWidth,
               outChromaHeight);
    return true;
}

const libyuv::YuvConstants *matrixOf(const QVideoFrameFormat &format)
{
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709: return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case QVideoFrameFormat::ColorSpace_BT2020: return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default: return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

bool toRgb(const Planes &p, const libyuv::YuvConstants *matrix, QImage &image)
{
    uint8_t *rgb = image.bits();
    const int stride = int(image.bytesPerLine());
    switch (p.layout) {
    case Layout::I420:
        return libyuv::I420ToARGBMatrix(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, rgb, stride, matrix, p.width,
                                        p.height)
            == 0;
    case Layout::I422:
        return libyuv::I422ToARGBMatrix(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, rgb, stride, matrix, p.width,
                                        p.height)
            == 0;
    }
    return false;
}

// Every plane scaled to two thirds of its width and no taller (1080p to 720p) by the row kernel.
bool takesTwoThirdsBands(const Planes &in, const QSize &target)
{
    const int inChromaWidth = chromaWidthOf(in.width), outChromaWidth = chromaWidthOf(target.width());
    const int inChromaHeight = chromaHeightOf(in.layout, in.height);
    return target.width() * 3 == in.width * 2 && outChromaWidth * 3 == inChromaWidth * 2 && target.height() >= 4
        && target.height() <= in.height && chromaHeightOf(Layout::I420, target.height()) <= inChromaHeight;
}

// As scaling and then converting, a band of rows at a time: the scaled rows are converted while
// they are still in the cache, and never make a whole scaled picture.
bool twoThirdsToRgb(const Planes &in, const libyuv::YuvConstants *matrix, QImage &image)
{
    constexpr int band = 16;   // luma rows, even: a band's chroma rows are its own
    const int width = image.width(), height = image.height(), chromaHeight = chromaHeightOf(Layout::I420, height);
    const int inChromaWidth = chromaWidthOf(in.width), inChromaHeight = chromaHeightOf(in.layout, in.height);
    const Planes rows = scaledScratch.make(Layout::I420, width, band);
    uint8_t *rgb = image.bits();
    const int stride = int(image.bytesPerLine());
    for (int row = 0; row < height; row += band) {
        const int n = std::min(band, height - row), chromaRow = row / 2, chromaRows = (n + 1) / 2;
        scaleTwoThirdsDown(in.y, in.yStride, in.width, in.height, writable(rows.y), rows.yStride, height, row, n);
        scaleTwoThirdsDown(in.u, in.uStride, inChromaWidth, inChromaHeight, writable(rows.u), rows.uStride,
                           chromaHeight, chromaRow, chromaRows);
        scaleTwoThirdsDown(in.v, in.vStride, inChromaWidth, inChromaHeight, writable(rows.v), rows.vStride,
                           chromaHeight, chromaRow, chromaRows);
        if (libyuv::I420ToARGBMatrix(rows.y, rows.yStride, rows.u, rows.uStride, rows.v, rows.vStride,
                                     rgb + size_t(row) * stride, stride, matrix, width, n)
            != 0)
            return false;
    }
    return true;
}

// BGRA and BGRX are already the image's byte order: only the scaling is left, by nearest pixel
// (libyuv's filtered ARGB scaling loses two levels even on a plain colour).
QImage scaledRgb(const QVideoFrame &frame, const QSize &target)
{
    const bool alpha = frame.pixelFormat() == QVideoFrameFormat::Format_BGRA8888;
    QImage image(target, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    const int stride = int(image.bytesPerLine());
    const int ok = target == frame.size()
        ? libyuv::ARGBCopy(frame.bits(0), frame.bytesPerLine(0), image.bits(), stride, target.width(), target.height())
        : libyuv::ARGBScale(frame.bits(0), frame.bytesPerLine(0), frame.width(), frame.height(), image.bits(), stride,
                            target.width(), target.height(), libyuv::kFilterNone);
    return ok == 0 ? image : QImage();
}

}   // namespace

bool canConvertVideoFrame(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY:
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888: return true;
    default: return false;
    }
}

QImage convertVideoFrame(const QVideoFrame &mapped, const QSize &target)
{
    if (!canConvertVideoFrame(mapped.pixelFormat()) || !mapped.isMapped() || target.width() < 1 || target.height() < 1
        || mapped.width() < 1 || mapped.height() < 1)
        return QImage();
    if (mapped.pixelFormat() == QVideoFrameFormat::Format_BGRA8888
        || mapped.pixelFormat() == QVideoFrameFormat::Format_BGRX8888)
        return framePlanesComplete(mapped) ? scaledRgb(mapped, target) : QImage();
    QImage image(target, QImage::Format_RGB32);
    return !image.isNull() && convertVideoFrameInto(mapped, image) ? image : QImage();
}

bool convertVideoFrameInto(const QVideoFrame &mapped, QImage &image)
{
    if (!canConvertVideoFrame(mapped.pixelFormat()) || !mapped.isMapped() || mapped.width() < 1 || mapped.height() < 1
        || image.isNull() || image.format() != QImage::Format_RGB32
        || mapped.pixelFormat() == QVideoFrameFormat::Format_BGRA8888
        || mapped.pixelFormat() == QVideoFrameFormat::Format_BGRX8888)
        return false;
    Planes source, picture;
    if (!planesOf(mapped, source))
        return false;
    const libyuv::YuvConstants *matrix = matrixOf(mapped.surfaceFormat());
    if (takesTwoThirdsBands(source, image.size()))
        return twoThirdsToRgb(source, matrix, image);
    return scaled(source, image.size(), picture) && toRgb(picture, matrix, image);
}

QImage videoFrameImage(const QVideoFrame &frame)
{
    QVideoFrame mapped(frame);
    if (!mapped.isValid() || !canConvertVideoFrame(mapped.pixelFormat()))
        return mapped.toImage();
    if (!mapped.map(QVideoFrame::ReadOnly))
        return QImage();
    QImage image = convertVideoFrame(mapped, mapped.size());
    mapped.unmap();
    return image;
}
