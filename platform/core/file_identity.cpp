/*
 * Turns the results of the stat calls into device and inode pairs and compares those; a failed
 * call yields the default identity, whose known flag is false.
 */
#include "platform/core/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

FileIdentity identityOf(const struct stat &st)
{
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino), true};
}

FileIdentity identityOfName(const QString &path, bool followLinks)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    const int result = followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
    return result == 0 ? identityOf(st) : FileIdentity();
}

}   // namespace

FileIdentity identityOfOpenFile(int handle)
{
    struct stat st = {};
    return handle >= 0 && ::fstat(handle, &st) == 0 ? identityOf(st) : FileIdentity();
}

FileIdentity identityOfPath(const QString &path)
{
    return identityOfName(path, false);
}

bool sameFile(const FileIdentity &a, const FileIdentity &b)
{
    // Two failed lookups both hold device 0 and inode 0, so without the known checks they would
    // pass as one file.
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool isSameFile(const QString &a, const QString &b)
{
    return sameFile(identityOfName(a, true), identityOfName(b, true));
}
