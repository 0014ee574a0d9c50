#pragma once

#include <QList>
#include <QString>
#include <QVideoFrameFormat>

#include "capture/format_rules.h"

// Prepares Qt Multimedia for hardware decoding and rendering. Static members only.
class HardwareAcceleration
{
public:
    HardwareAcceleration() = delete;

    // Capture pixel formats in order of preference; one shared instance for the whole process.
    static inline const QList<QVideoFrameFormat::PixelFormat> HARDWARE_ACCELERATED_FORMATS{
        FormatRules::HARDWARE_ACCELERATED_FORMATS.begin(), FormatRules::HARDWARE_ACCELERATED_FORMATS.end()};

    // Sets the acceleration variables to "1", overwriting earlier values. Safe to call again.
    static void forceEnableHardwareAcceleration();
    static void setPlatformSpecificAcceleration();
    static QString accelerationStatusText();
};
