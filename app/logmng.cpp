/*
 * Writes each log message to the run's file and to standard error, and keeps the number of log
 * files down. The first message fixes the run's file name, and later ones append to the same file,
 * opened and closed for each message. One mutex keeps whole messages in order; a second guards
 * just the stored path, which rotation also reads. The outcome of the last write is kept in an
 * atomic flag that other threads can read without waiting for the handler.
 */
#include "app/logmng.h"

#include <atomic>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr int kKeptLogFiles = 10;
const char kLogNamePattern[] = "zavrion-*.log";

// Constant-initialised and never destroyed, so messages logged during exit still find them.
QBasicMutex handlerMutex;
// Separate from handlerMutex because rotation reads the path while the handler holds that one;
// neither mutex is recursive, so a shared one would deadlock.
QBasicMutex runPathMutex;

QString &runLogPathStore()
{
    static QString *const path = new QString;
    return *path;
}

QString runLogPath()
{
    QMutexLocker lock(&runPathMutex);
    return runLogPathStore();
}

QString logFileName(const QDateTime &time)
{
    return QStringLiteral("zavrion-%1.log").arg(time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("DEBUG");
    case QtInfoMsg: return QStringLiteral("INFO");
    case QtWarningMsg: return QStringLiteral("WARN");
    case QtCriticalMsg: return QStringLiteral("CRIT");
    case QtFatalMsg: return QStringLiteral("FATAL");
    }
    return QString();
}

QString baseName(const char *file)
{
    // Qt passes no file name in release builds unless message contexts are enabled; the line then
    // shows "[:0]".
    if (!file)
        return QString();
    const QString path = QString::fromUtf8(file);
    int cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        cut = path.lastIndexOf(QLatin1Char('\\'));
    // With no separator cut is -1, so mid(0) returns the whole name.
    return path.mid(cut + 1);
}

std::atomic<bool> &runLogUnwritable()
{
    static std::atomic<bool> unwritable{false};
    return unwritable;
}

}   // namespace

bool zvcRunLogUnwritable()
{
    return runLogUnwritable().load();
}

QString zvcLogDirLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log");
}

QString zvcLogDirPath()
{
    const QString dir = zvcLogDirLocation();
    QDir().mkpath(dir);
    return dir;
}

QFileInfoList zvcLogFilesNewestFirst(const QString &dir)
{
    return QDir(dir).entryInfoList({QString::fromLatin1(kLogNamePattern)}, QDir::Files, QDir::Time);
}

QString zvcNextLogFile()
{
    return zvcLogDirPath() + QLatin1Char('/') + logFileName(QDateTime::currentDateTime());
}

void zvcRotateLogs()
{
    const QString keep = QFileInfo(runLogPath()).fileName();
    const QFileInfoList files = QDir(zvcLogDirPath())
                                    .entryInfoList({QString::fromLatin1(kLogNamePattern)}, QDir::Files,
                                                   QDir::Time | QDir::Reversed);
    // Modification times can lie (clock changes, copied files): the run's file is never a candidate.
    int excess = files.size() - kKeptLogFiles;
    for (const QFileInfo &file : files) {
        if (excess <= 0)
            break;
        // A skipped file doesn't lower the excess. With 12 files and the run's own the oldest, the
        // second and third oldest go and ten remain. Before the first message there is no run
        // file, and nothing is exempt.
        if (!keep.isEmpty() && file.fileName() == keep)
            continue;
        QFile::remove(file.absoluteFilePath());
        --excess;
    }
}

void customLogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    QMutexLocker lock(&handlerMutex);
    // All five texts go in with one call, so a "%1" inside the message stays as it is.
    const QString line = QStringLiteral("%1 [%2] [%3:%4] %5\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                  levelName(type), baseName(context.file), QString::number(context.line), msg);

    const QString dir = zvcLogDirPath();
    {
        // This lock must end with its block: runLogPath() below takes the same mutex.
        QMutexLocker pathLock(&runPathMutex);
        if (runLogPathStore().isEmpty())
            runLogPathStore() = dir + QLatin1Char('/') + logFileName(QDateTime::currentDateTime());
    }

    const QByteArray bytes = line.toUtf8();
    QFile file(runLogPath());
    bool written = false;
    // Unbuffered, so a full disk shows in write()'s result and not only at close, when the flag
    // and the take-back would miss it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        const qint64 start = file.size();
        written = file.write(bytes) == bytes.size();
        // A line cut short by a full disk is taken back, so the next one starts a line of its own.
        if (!written)
            file.resize(start);
        file.close();
    }
    runLogUnwritable().store(!written);
    // Runs after the write, so a file just created counts among the ten.
    zvcRotateLogs();

    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
