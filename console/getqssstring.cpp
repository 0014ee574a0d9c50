/*
 * Loads a style sheet in one read; the local QFile closes itself on return, so no path needs an
 * explicit close.
 */
#include "console/getqssstring.h"
#include "console/console_log.h"

#include <QDebug>
#include <QFile>

QString getQssString(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(zvConsole).noquote() << "读取样式表失败" << path;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

QString getCheckboxQssString()
{
    return getQssString(QStringLiteral(":/res/qss/checkbox.css"));
}
