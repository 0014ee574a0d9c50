#pragma once
// The update manifest and the rules of the update check: where the manifest is asked for, how its
// body is read, and when it offers a different version. Pure; no network.

#include <QByteArray>
#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QUrl>

// The manifest as parsed. A default record (five empty texts, not valid) is what every failure reports.
struct AppVersionManifest
{
    QString VersionNo;
    QString FileName;
    QString md5;   // lower case
    QString Url;
    QString ChangeLog;
    bool valid = false;
};

Q_DECLARE_METATYPE(AppVersionManifest)

namespace UpdateCheck {

inline constexpr char kManifestPath[] = "/zv-clients/qt_win_x64/version.json";
inline constexpr char kUserAgent[] = "Zavrion-Qt-UpdateCheck";
// A longer manifest body fails the check.
inline constexpr qint64 kManifestMaxBytes = 1024 * 1024;

// Why the address may not be fetched (for the log), empty when it may: http or https with a host.
QString refusalReason(const QUrl &url);
bool isFetchableUrl(const QUrl &url);

// The manifest's address on the server `baseUrl` (scheme and host, a trailing "/" allowed);
// an empty URL when the base is empty or not fetchable.
QUrl manifestUrl(const QString &baseUrl);

// The record a manifest body gives: trimmed texts, md5 lower-cased, the change log in the
// locale's language ("zh" for Chinese, else "en") with fallback "zh", then "en". Any parse
// failure, a non-object document or one of the four required texts empty gives the default record.
AppVersionManifest parseManifest(const QByteArray &body, const QLocale &locale);

// Both trimmed, compared without regard to case: any other version counts, an older one too.
bool isDifferentVersion(const QString &ownVersion, const QString &offeredVersion);

}   // namespace UpdateCheck
