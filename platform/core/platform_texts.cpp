#include "platform/core/platform_texts.h"

#include <QtCore/qsystemdetection.h>

namespace PlatformTexts {

#if defined(Q_OS_MACOS)

QString accelerationEnabledLine()
{
    return QStringLiteral("[HardwareAcceleration] macOS平台：VideoToolbox/AVFoundation硬件加速已启用");
}

QString accelerationPlatformLine()
{
    return QStringLiteral("- 平台: macOS (VideoToolbox/AVFoundation)\n");
}

#else

// Qt 6.4's GStreamer back end decodes MJPEG with jpegdec on the CPU; raw formats need no decoder.
QString accelerationEnabledLine()
{
    return QStringLiteral("[HardwareAcceleration] Linux平台：Qt Multimedia 使用 GStreamer 后端，MJPEG 由 jpegdec "
                          "软件解码，未使用硬件解码");
}

QString accelerationPlatformLine()
{
    return QStringLiteral("- 平台: Linux (GStreamer, MJPEG 软件解码 jpegdec)\n");
}

#endif

}   // namespace PlatformTexts
