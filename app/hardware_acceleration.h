#pragma once

#include <QList>
#include <QString>
#include <QVideoFrameFormat>

// Prepares Qt Multimedia for hardware decoding and rendering. Static members only.
class HardwareAcceleration
{
public:
    HardwareAcceleration() = delete;

    // Capture pixel formats in order of preference; one shared instance for the whole process.
    static inline const QList<QVideoFrameFormat::PixelFormat> HARDWARE_ACCELERATED_FORMATS = {
        QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_NV12,
        QVideoFrameFormat::Format_NV21,    QVideoFrameFormat::Format_UYVY,
        QVideoFrameFormat::Format_YUYV,    QVideoFrameFormat::Format_Jpeg,
    };

    // Sets the acceleration variables to "1", overwriting earlier values. Safe to call again.
    static void forceEnableHardwareAcceleration();
    static void setPlatformSpecificAcceleration();
    static QString accelerationStatusText();
};
