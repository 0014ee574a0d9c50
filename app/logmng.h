#pragma once

#include <QFileInfoList>
#include <QString>
#include <QtGlobal>

// The process-wide message handler: every message becomes one line
// "yyyy-MM-dd HH:mm:ss.zzz [LEVEL] [file:line] text" in the run's log file and on standard error.
void customLogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// Whether the last message could not be written to the run's log file.
bool zvcRunLogUnwritable();

// The log folder under the application data location, created when missing.
QString zvcLogDirPath();
// The same folder's path, without creating it.
QString zvcLogDirLocation();

// The folder's "zavrion-*.log" files, newest first by modification time.
QFileInfoList zvcLogFilesNewestFirst(const QString &dir);

// Deletes the oldest "zavrion-*.log" files until ten remain; the run's own file is always kept.
void zvcRotateLogs();

// A log file path named after the current local time.
QString zvcNextLogFile();
