/*
 * Chooses the rows of the log page and words the message box that follows an export. Neither half
 * keeps state: the first reads the two folders anew on each call, the second works only from the
 * result it is handed. The texts are looked up under the "logMng" context, the one the widget's
 * own tr() uses.
 */
#include "app/logpage_rules.h"
#include "app/logmng.h"

#include <QCoreApplication>
#include <QDir>

namespace {

constexpr int kListedLogFiles = 10;

QString tr(const char *text)
{
    return QCoreApplication::translate("logMng", text);
}

QStringList fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

}   // namespace

LogPageFiles listLogPageFiles(const QString &logDir, const QString &crashReportDir)
{
    LogPageFiles files;
    // An empty path has to be refused first, since QDir takes it as the current directory.
    if (!logDir.isEmpty() && QDir(logDir).exists()) {
        files.logs = zvcLogFilesNewestFirst(logDir);
        if (files.logs.size() > kListedLogFiles)
            files.logs = files.logs.mid(0, kListedLogFiles);
    }
    if (!crashReportDir.isEmpty() && QDir(crashReportDir).exists())
        files.crashReports = QDir(crashReportDir).entryInfoList(QDir::Files, QDir::Time);
    return files;
}

LogExportReport logExportReport(const LogExportResult &result)
{
    const int total = int(result.added.size() + result.skipped.size());
    const QString skipped = fileNames(result.skipped).join(QLatin1Char('\n'));
    switch (result.failure) {
    case LogExportResult::Failure::CannotCreate: {
        // The system's reason beside the message: a name too long, a folder that can't be written.
        QString text = tr("无法创建 zip 文件！");
        if (!result.detail.isEmpty())
            text += QLatin1Char('\n') + result.detail;
        return {true, tr("导出失败"), text};
    }
    case LogExportResult::Failure::NothingAdded:
        // The names go in last: an arg() after them would take a "%1" inside a file name for a
        // place to fill.
        return {true, tr("导出失败"), tr("没有文件能读取（共 %1 个），未生成 zip 文件：\n%2").arg(total).arg(skipped)};
    case LogExportResult::Failure::WriteFailed:
        return {true, tr("导出失败"), tr("写入 zip 文件失败，未生成 zip 文件：%1").arg(result.detail)};
    case LogExportResult::Failure::None: break;
    }
    // With 3 files added and 2 skipped, total is 5 and the warning below says 3 of 5.
    if (result.skipped.isEmpty())
        return {false, tr("导出成功"), tr("日志已成功导出为 zip 文件！")};
    return {
        true, tr("部分导出"),
        tr("已导出 %1 个文件（共 %2 个），以下文件未能读取：\n%3").arg(result.added.size()).arg(total).arg(skipped)};
}
