#pragma once
// The tile's picture: one pass over a mapped frame that converts it to RGB and scales it (nearest
// pixel) straight to the size it is painted at, so no full-size image is ever made. Pure; runs on
// a pool thread.

#include <QImage>
#include <QSize>

enum class PreviewPixelLayout {
    Unsupported,
    YUYV,      // packed 4:2:2, Y0 U Y1 V
    UYVY,      // packed 4:2:2, U Y0 V Y1
    NV12,      // Y plane, then interleaved U V at half size
    NV21,      // Y plane, then interleaved V U at half size
    YUV420P,   // Y, U, V planes, chroma at half size
    YV12,      // Y, V, U planes, chroma at half size
    BGRX32,    // bytes B G R X (or A)
    RGBX32,    // bytes R G B X (or A)
    XRGB32,    // bytes X (or A) R G B
};

// How the YUV values map to RGB (the frame format's colour space and range).
enum class PreviewYuvMatrix { BT601Limited, BT601Full, BT709Limited, BT709Full };

struct PreviewFramePlanes
{
    PreviewPixelLayout layout = PreviewPixelLayout::Unsupported;
    PreviewYuvMatrix matrix = PreviewYuvMatrix::BT709Limited;
    QSize size;   // pixels of the frame
    const uchar *data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

// The frame converted to an RGB32 image of outSize; a null image for an unsupported layout, an
// empty size or missing planes.
QImage convertPreviewFrame(const PreviewFramePlanes &frame, const QSize &outSize);
