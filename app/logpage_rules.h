#pragma once
// Rules of the log page, free of widgets: which files it lists, and what the user is told after an
// export.

#include <QFileInfoList>
#include <QString>
#include <QStringList>

// The files the log page lists: the ten newest log files, then every crash report, each run newest
// first by modification time. A folder that is missing (or empty as a path) lists nothing.
struct LogPageFiles
{
    QFileInfoList logs;
    QFileInfoList crashReports;
};
LogPageFiles listLogPageFiles(const QString &logDir, const QString &crashReportDir);

// What an export did: every listed path is either added (as its file name) or skipped. On a
// failure no archive is kept, and a file the export was to replace is left as it was.
struct LogExportResult
{
    enum class Failure {
        None,
        CannotCreate,   // the archive could not be created
        NothingAdded,   // no listed file could be read
        WriteFailed,    // writing or closing the archive failed (detail: the system's reason)
    };
    QStringList added;     // entry names, in archive order
    QStringList skipped;   // paths that could not be read
    Failure failure = Failure::None;
    QString detail;
    bool kept() const { return failure == Failure::None; }
};

// The message box that reports an export: a warning for a failure or a partial export, the
// information "日志已成功导出为 zip 文件！" when every file went in.
struct LogExportReport
{
    bool warning = false;
    QString title;
    QString text;
};
LogExportReport logExportReport(const LogExportResult &result);
