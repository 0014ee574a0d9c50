#pragma once

#include <QCameraFormat>
#include <QList>
#include <QSize>
#include <QString>
#include <QVideoFrameFormat>

// A camera format as plain values, so that the format rules can be fed and tested without a
// camera (QCameraFormat cannot be built with chosen values). The defaults are what a null
// QCameraFormat reports.
struct CameraFormat
{
    QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_Invalid;
    int width = -1;
    int height = -1;
    float minFrameRate = 0.0f;
    float maxFrameRate = 0.0f;

    QSize resolution() const { return QSize(width, height); }
};

// "WxH", the way sizes are logged and shown in the status bar.
inline QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

inline CameraFormat toCameraFormat(const QCameraFormat &f)
{
    const QSize size = f.resolution();
    return CameraFormat{f.pixelFormat(), size.width(), size.height(), f.minFrameRate(), f.maxFrameRate()};
}

// The records keep the order of the list, so an index into the result is an index into `formats`.
inline QList<CameraFormat> toCameraFormats(const QList<QCameraFormat> &formats)
{
    QList<CameraFormat> out;
    out.reserve(formats.size());
    for (const QCameraFormat &f : formats)
        out.append(toCameraFormat(f));
    return out;
}
