/*
 * Checks the data of an update download without touching files or the network: the name to store
 * under, the progress, the size cap and the checksum.
 */
#include "app/updatedownload_rules.h"

namespace UpdateDownload {

QString lastPathComponent(const QString &fileName)
{
    // A missing separator gives -1, so a bare name is kept whole; "a/b\c.exe" gives "c.exe".
    const int cut = qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return fileName.mid(cut + 1);
}

namespace {

bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_'
        || u == u'-' || u == u'+';
}

}   // namespace

QString storedFileName(const QString &manifestFileName)
{
    const QString name = lastPathComponent(manifestFileName);
    // The leading dot test also rejects "." and "..".
    if (name.isEmpty() || name.size() > kMaxFileNameLength || name.startsWith(QLatin1Char('.')))
        return {};
    for (const QChar c : name) {
        if (!isNameCharacter(c))
            return {};
    }
    return name;
}

int progressPercent(qint64 received, qint64 total)
{
    if (total < 1)
        return 0;
    return static_cast<int>(received * 100 / total);
}

bool exceedsCap(qint64 received, qint64 total, qint64 maxBytes)
{
    return received > maxBytes || total > maxBytes;
}

bool md5Matches(const QByteArray &hexDigest, const QString &manifestMd5)
{
    // An empty manifest MD5 never matches.
    return !manifestMd5.isEmpty() && QString::fromLatin1(hexDigest).compare(manifestMd5, Qt::CaseInsensitive) == 0;
}

}   // namespace UpdateDownload
