#pragma once
// The painter path's conversion of a camera frame into the picture it draws: scaled to the size it
// is drawn at and converted from YUV to RGB with libyuv's SIMD routines. Widget-free; safe on any
// thread (each thread keeps its own scratch planes).

#include <QImage>
#include <QSize>
#include <QVideoFrame>
#include <QVideoFrameFormat>

// True for the formats converted here: YUV420P, YV12, YUV422P, NV12, NV21, YUYV, UYVY, and the
// RGB formats in the image's own byte order, BGRA8888 and BGRX8888 (only scaled, by nearest pixel).
bool canConvertVideoFrame(QVideoFrameFormat::PixelFormat format);

// An RGB32 image of the size target (both sides at least 1) from a frame mapped ReadOnly. The
// planes are scaled first (bilinear), so only the scaled picture is converted; the colour matrix
// follows the frame's colour space and range (BT.601 limited range when they are not given, as in
// Qt's own conversion); BGRA8888 keeps its alpha. A null image for another format, an unmapped
// frame, an empty size or planes shorter than the frame's size needs.
QImage convertVideoFrame(const QVideoFrame &mapped, const QSize &target);

// As above for the YUV formats, into the memory of image (RGB32, its size the target), which
// the caller holds alone so that nothing is copied. False for another format or image, or planes
// too short; the image is then left as it was or partly written.
bool convertVideoFrameInto(const QVideoFrame &mapped, QImage &image);

// The whole frame at its own size: mapped here and converted as above; other formats by Qt's
// conversion. A null image when the frame cannot be mapped or converted.
QImage videoFrameImage(const QVideoFrame &frame);
