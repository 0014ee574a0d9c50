#include "platform/core/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

FileIdentity identityOf(const struct stat &st)
{
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino), true};
}

}   // namespace

FileIdentity identityOfOpenFile(int handle)
{
    struct stat st = {};
    return handle >= 0 && ::fstat(handle, &st) == 0 ? identityOf(st) : FileIdentity();
}

FileIdentity identityOfPath(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? identityOf(st) : FileIdentity();
}

bool sameFile(const FileIdentity &a, const FileIdentity &b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool isSameFile(const QString &a, const QString &b)
{
    struct stat sa = {};
    struct stat sb = {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sameFile(identityOf(sa), identityOf(sb));
}
