#include "app/logexport.h"
#include "app/app_log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace {

enum class EntryResult {
    Added,
    Unreadable,    // the file could not be opened
    Refused,       // the archive did not open the entry
    WriteFailed,   // the entry was opened but not written whole (or the file not read whole)
};

// The file's bytes up to its end, a piece at a time: a run's log has no size limit of its own, and
// the export never holds a file whole. A read that fails part way leaves the entry cut short.
bool copyInto(QFile &source, QuaZipFile &entry)
{
    constexpr qint64 piece = 1 << 20;
    QByteArray buffer(piece, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), piece);
        if (got < 0)
            return false;
        if (got == 0)
            return source.error() == QFileDevice::NoError;
        if (entry.write(buffer.constData(), got) != got)
            return false;
    }
}

EntryResult addEntry(QuaZip &zip, const QString &path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return EntryResult::Unreadable;
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(path).fileName(), path)))
        return EntryResult::Refused;
    const bool written = copyInto(source, entry);
    entry.close();
    return written && entry.getZipError() == ZIP_OK ? EntryResult::Added : EntryResult::WriteFailed;
}

// Written beside the chosen file and renamed over it on commit; a device or anything else that is
// not a regular file can't be replaced, and is written as it is.
std::unique_ptr<QFileDevice> archiveFile(const QString &zipPath)
{
    const QFileInfo target(zipPath);
    if (target.exists() && !target.isFile())
        return std::make_unique<QFile>(zipPath);
    return std::make_unique<QSaveFile>(zipPath);
}

// The last step. A saved file takes the chosen name only here, so a name too long for its folder
// shows here (the file written beside it got a shortened one): the archive could not be created.
LogExportResult::Failure finishArchive(QFileDevice &archive)
{
    if (auto *save = qobject_cast<QSaveFile *>(&archive))
        return save->commit() ? LogExportResult::Failure::None : LogExportResult::Failure::CannotCreate;
    archive.close();
    return archive.error() == QFileDevice::NoError ? LogExportResult::Failure::None
                                                   : LogExportResult::Failure::WriteFailed;
}

LogExportResult failed(LogExportResult result, LogExportResult::Failure failure, const QString &detail,
                       const QString &zipPath)
{
    result.failure = failure;
    result.detail = detail;
    qCWarning(zvApp).noquote() << QStringLiteral("[logMng] 导出 zip 失败:") << zipPath << detail;
    return result;
}

}   // namespace

LogExportResult exportToZip(const QStringList &paths, const QString &zipPath)
{
    LogExportResult result;
    const std::unique_ptr<QFileDevice> archive = archiveFile(zipPath);
    if (!archive->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.failure = LogExportResult::Failure::CannotCreate;
        result.detail = archive->errorString();
        qCWarning(zvApp).noquote() << QStringLiteral("[logMng] 无法创建 zip 文件:") << zipPath << result.detail;
        return result;
    }
    QuaZip zip(archive.get());
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdCreate))
        return failed(result, LogExportResult::Failure::CannotCreate, archive->errorString(), zipPath);

    bool writeFailed = false;
    for (const QString &path : paths) {
        const EntryResult entry = addEntry(zip, path);
        if (entry == EntryResult::Added) {
            result.added << QFileInfo(path).fileName();
        } else if (entry == EntryResult::Unreadable
                   || (entry == EntryResult::Refused && archive->error() == QFileDevice::NoError)) {
            result.skipped << path;
        } else {
            writeFailed = true;
            break;
        }
    }

    zip.close();
    const int zipError = zip.getZipError();
    // Flushed and checked before the commit: a failure of the commit's own last flush would not
    // stop it from renaming the cut-short archive over the file.
    if (!archive->flush() || archive->error() != QFileDevice::NoError)
        return failed(result, LogExportResult::Failure::WriteFailed, archive->errorString(), zipPath);
    if (writeFailed || zipError != ZIP_OK)
        return failed(result, LogExportResult::Failure::WriteFailed, QStringLiteral("zip error %1").arg(zipError),
                      zipPath);
    if (result.added.isEmpty())
        return failed(result, LogExportResult::Failure::NothingAdded, QString(), zipPath);
    const LogExportResult::Failure finish = finishArchive(*archive);
    if (finish != LogExportResult::Failure::None)
        return failed(result, finish, archive->errorString(), zipPath);
    qCDebug(zvApp).noquote() << QStringLiteral("[logMng] 日志已导出:") << zipPath << result.added.size() << "/"
                             << paths.size();
    return result;
}
