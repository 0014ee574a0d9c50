#pragma once
// The log page's export: the listed files into one flat zip archive (deflate), each entry named
// by its file name with the file's time stamp and attributes. Every step is checked, the
// archive's own file included (QuaZip reports no error when the disk is full). The archive is
// written beside the chosen file and replaces it only when whole: a failure leaves no partial
// archive and a file that was there as it was. Runs on the calling thread.

#include "app/logpage_rules.h"

LogExportResult exportToZip(const QStringList &paths, const QString &zipPath);
