#pragma once
// Which file an open file or a name is (its device and inode), so that code can tell whether a
// name still leads to the file it made, or another has taken that name meanwhile.

#include <QString>
#include <QtGlobal>

struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false;
};

FileIdentity identityOfOpenFile(int handle);
// The entry of that name itself, a link not followed; unknown when there is none.
FileIdentity identityOfPath(const QString &path);
// Both known and the same file.
bool sameFile(const FileIdentity &a, const FileIdentity &b);
// Both names lead to one existing file, through links too.
bool isSameFile(const QString &a, const QString &b);
