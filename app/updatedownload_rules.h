#pragma once
// Rules of the update download: the name it is stored under, the progress shown and the digest
// check. Pure; no network, no files.

#include <QByteArray>
#include <QString>

namespace UpdateDownload {

inline constexpr char kUserAgent[] = "Zavrion-Qt-UpdateDownload";
inline constexpr int kMaxFileNameLength = 128;
// Suffix of the file a transfer writes; it takes the update's name only once verified.
inline constexpr char kPartSuffix[] = ".part";
// What the network reply holds unread; past it the socket stops reading.
inline constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;
// The most written to the file in one write.
inline constexpr qint64 kWriteChunkBytes = 256 * 1024;
// A transfer that receives nothing for this long, from the request on, fails.
inline constexpr int kStallTimeoutMs = 30000;

// The text after the last "/" or "\" of the manifest's file name (may be empty).
QString lastPathComponent(const QString &fileName);

// The name an update is stored under: the last path component when it is ASCII letters, digits
// and ". _ - +" only, does not start with a dot and is 1 to 128 characters long; otherwise empty.
QString storedFileName(const QString &manifestFileName);

// received * 100 / total in integer arithmetic while the total is known (1 or more), else 0.
int progressPercent(qint64 received, qint64 total);

// Whether a transfer has gone past the cap, by the bytes received or by the announced total.
bool exceedsCap(qint64 received, qint64 total, qint64 maxBytes);

// Whether a digest, as lower-case hexadecimal, is the manifest's md5 in any case.
bool md5Matches(const QByteArray &hexDigest, const QString &manifestMd5);

}   // namespace UpdateDownload
