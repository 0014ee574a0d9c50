#pragma once
// The log page's export: the listed files into one flat zip archive (deflate), each entry named
// by its file name with the file's time stamp and attributes. Every step is checked, the
// archive's own file included (QuaZip reports no error when the disk is full); on a failure the
// broken archive is removed when it is a regular file. Runs on the calling thread.

#include "app/logpage_rules.h"

LogExportResult exportToZip(const QStringList &paths, const QString &zipPath);
