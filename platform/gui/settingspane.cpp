/*
 * Logs the address unquoted at debug level; callers get no result to check.
 */
#include "platform/gui/settingspane.h"
#include "platform/core/platform_log.h"

#include <QDebug>

void openSystemSettingsPane(const QString &address)
{
    qCDebug(zvPlatform).noquote() << QStringLiteral("[SystemSettings] 本平台没有系统设置面板，未打开: %1").arg(address);
}
