#pragma once
// The folder in which the system keeps the user's crash reports, for the log page to list and
// export. macOS keeps them under ~/Library/Logs/DiagnosticReports; Linux has none of its own (a
// core dump holds the process's memory, not a report), so the folder is empty there.

#include <QString>

// The crash-report folder, or an empty text when the platform has none.
QString crashReportDirPath();

// Tests point the log page at a folder of their own; an empty text restores the platform's.
void setCrashReportDirPath(const QString &path);
