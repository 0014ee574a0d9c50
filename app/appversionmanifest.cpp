/*
 * Turns a server address into the manifest's address, a body into a record, and two version texts
 * into a yes or no. refusalReason() holds the address rule, and both isFetchableUrl() and
 * manifestUrl() rest on it. Failures come back as empty or default values, so callers test the
 * result.
 */
#include "app/appversionmanifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace UpdateCheck {

QString refusalReason(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return QStringLiteral("地址无效");
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("只取 http 或 https 地址");
    if (url.host().isEmpty())
        return QStringLiteral("地址没有主机名");
    return {};
}

bool isFetchableUrl(const QUrl &url)
{
    return refusalReason(url).isEmpty();
}

QUrl manifestUrl(const QString &baseUrl)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return {};
    const QUrl url(base + QLatin1String(kManifestPath), QUrl::TolerantMode);
    return isFetchableUrl(url) ? url : QUrl();
}

namespace {

// A French locale tries "en", then "zh"; a Chinese one tries "zh", then "en". Missing and
// non-string entries read as empty and fall through to the next.
QString changeLogFor(const QJsonValue &value, const QLocale &locale)
{
    if (!value.isObject())
        return {};
    const QJsonObject log = value.toObject();
    const bool chinese = locale.language() == QLocale::Chinese;
    QString text = log.value(chinese ? QLatin1String("zh") : QLatin1String("en")).toString();
    if (text.isEmpty())
        text = log.value(QLatin1String("zh")).toString();
    if (text.isEmpty())
        text = log.value(QLatin1String("en")).toString();
    return text;
}

}   // namespace

AppVersionManifest parseManifest(const QByteArray &body, const QLocale &locale)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();

    AppVersionManifest manifest;
    // toString() gives an empty text for a missing or non-string value, so a VersionNo of 12
    // without quotes makes the record invalid.
    manifest.VersionNo = object.value(QLatin1String("VersionNo")).toString().trimmed();
    manifest.FileName = object.value(QLatin1String("FileName")).toString().trimmed();
    manifest.md5 = object.value(QLatin1String("md5")).toString().trimmed().toLower();
    manifest.Url = object.value(QLatin1String("Url")).toString().trimmed();
    manifest.ChangeLog = changeLogFor(object.value(QLatin1String("ChangeLog")), locale);
    // ChangeLog is not part of the test: a manifest without one is still valid.
    manifest.valid = !manifest.VersionNo.isEmpty() && !manifest.FileName.isEmpty() && !manifest.md5.isEmpty()
        && !manifest.Url.isEmpty();
    return manifest.valid ? manifest : AppVersionManifest();
}

bool isDifferentVersion(const QString &ownVersion, const QString &offeredVersion)
{
    // Compares text, not numbers: "1.2" and "1.2.0" count as different.
    return ownVersion.trimmed().compare(offeredVersion.trimmed(), Qt::CaseInsensitive) != 0;
}

}   // namespace UpdateCheck
