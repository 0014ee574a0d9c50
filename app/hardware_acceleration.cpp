/*
 * Switches on Qt Multimedia's acceleration through environment variables of this process. The
 * forcing call sets the general variables, then has the platform step set its own, and logs both.
 * A variable counts only for code that reads it after it was set, so the call belongs before
 * multimedia is first used. The status text reads no variable back; its format count comes from
 * the shared list.
 */
#include "app/hardware_acceleration.h"
#include "app/app_log.h"

#include "platform/core/platform_texts.h"

#include <QDebug>

void HardwareAcceleration::forceEnableHardwareAcceleration()
{
    qCDebug(zvApp) << "[HardwareAcceleration] === 强制启用硬件加速 ===";
    for (const char *name : {"QT_MULTIMEDIA_HARDWARE_ACCELERATION", "QT_MULTIMEDIA_USE_HARDWARE_DECODER",
                             "QT_MULTIMEDIA_USE_HARDWARE_ENCODER", "QT_MULTIMEDIA_USE_HARDWARE_RENDERER"})
        qputenv(name, "1");
    setPlatformSpecificAcceleration();
    qCDebug(zvApp) << "[HardwareAcceleration] 硬件加速已强制启用";
    qCDebug(zvApp).noquote() << QString(42, QLatin1Char('='));
}

void HardwareAcceleration::setPlatformSpecificAcceleration()
{
    for (const char *name : {"QT_MULTIMEDIA_USE_VT", "QT_MULTIMEDIA_USE_VIDEOTOOLBOX", "QT_MULTIMEDIA_USE_AVFOUNDATION",
                             "QT_MULTIMEDIA_USE_COREVIDEO"})
        qputenv(name, "1");
    qCDebug(zvApp).noquote() << PlatformTexts::accelerationEnabledLine();
}

QString HardwareAcceleration::accelerationStatusText()
{
    return QStringLiteral("硬件加速状态:\n") + QStringLiteral("- 环境变量已设置\n")
        + QStringLiteral("- 支持的硬件格式: %1种\n").arg(HARDWARE_ACCELERATED_FORMATS.size())
        + PlatformTexts::accelerationPlatformLine();
}
