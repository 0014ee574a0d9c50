/*
 * Answers with the override path while it is not empty and with the platform's own folder
 * otherwise; the override is one process-wide string without a lock.
 */
#include "platform/core/crashreports.h"

#include <QDir>

namespace {

QString &overridePath()
{
    static QString path;
    return path;
}

QString platformCrashReportDir()
{
#if defined(Q_OS_MACOS)
    return QDir::homePath() + QStringLiteral("/Library/Logs/DiagnosticReports");
#else
    return QString();
#endif
}

}   // namespace

QString crashReportDirPath()
{
    return overridePath().isEmpty() ? platformCrashReportDir() : overridePath();
}

void setCrashReportDirPath(const QString &path)
{
    overridePath() = path;
}
