/*
 * Builds a fresh per-user store in the platform's native format on each call, so the application
 * name must already be set.
 */
#include "platform/core/appsettings.h"

#include <QCoreApplication>

std::unique_ptr<QSettings> openAppSettings()
{
    const QString name = QCoreApplication::applicationName();
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}
