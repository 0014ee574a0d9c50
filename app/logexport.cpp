#include "app/logexport.h"
#include "app/app_log.h"

#include <QFile>
#include <QFileInfo>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace {

enum class EntryResult {
    Added,
    Unreadable,    // the file could not be opened or read
    Refused,       // the archive did not open the entry
    WriteFailed,   // the entry was opened but not written whole
};

EntryResult addEntry(QuaZip &zip, const QString &path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return EntryResult::Unreadable;
    const QByteArray content = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return EntryResult::Unreadable;
    source.close();

    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(path).fileName(), path)))
        return EntryResult::Refused;
    const bool written = entry.write(content) == content.size();
    entry.close();
    return written && entry.getZipError() == ZIP_OK ? EntryResult::Added : EntryResult::WriteFailed;
}

// Nothing of a failed export may stay behind; a device or a link chosen as the target is left alone.
void removeBrokenArchive(const QString &zipPath)
{
    const QFileInfo info(zipPath);
    if (info.isFile() && !info.isSymLink())
        QFile::remove(zipPath);
}

LogExportResult failed(LogExportResult result, LogExportResult::Failure failure, const QString &detail,
                       const QString &zipPath)
{
    result.failure = failure;
    result.detail = detail;
    removeBrokenArchive(zipPath);
    qCWarning(zvApp).noquote() << QStringLiteral("[logMng] 导出 zip 失败:") << zipPath << detail;
    return result;
}

}   // namespace

LogExportResult exportToZip(const QStringList &paths, const QString &zipPath)
{
    LogExportResult result;
    QFile archive(zipPath);
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.failure = LogExportResult::Failure::CannotCreate;
        result.detail = archive.errorString();
        qCWarning(zvApp).noquote() << QStringLiteral("[logMng] 无法创建 zip 文件:") << zipPath << result.detail;
        return result;
    }
    QuaZip zip(&archive);
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdCreate)) {
        archive.close();
        return failed(result, LogExportResult::Failure::CannotCreate, archive.errorString(), zipPath);
    }

    bool writeFailed = false;
    for (const QString &path : paths) {
        const EntryResult entry = addEntry(zip, path);
        if (entry == EntryResult::Added) {
            result.added << QFileInfo(path).fileName();
        } else if (entry == EntryResult::Unreadable
                   || (entry == EntryResult::Refused && archive.error() == QFileDevice::NoError)) {
            result.skipped << path;
        } else {
            writeFailed = true;
            break;
        }
    }

    zip.close();
    const int zipError = zip.getZipError();
    archive.flush();
    QFileDevice::FileError fileError = archive.error();
    QString reason = archive.errorString();
    archive.close();
    if (fileError == QFileDevice::NoError) {
        fileError = archive.error();
        reason = archive.errorString();
    }

    if (fileError != QFileDevice::NoError)
        return failed(result, LogExportResult::Failure::WriteFailed, reason, zipPath);
    if (writeFailed || zipError != ZIP_OK)
        return failed(result, LogExportResult::Failure::WriteFailed, QStringLiteral("zip error %1").arg(zipError),
                      zipPath);
    if (result.added.isEmpty())
        return failed(result, LogExportResult::Failure::NothingAdded, QString(), zipPath);
    qCDebug(zvApp).noquote() << QStringLiteral("[logMng] 日志已导出:") << zipPath << result.added.size() << "/"
                             << paths.size();
    return result;
}
