/*
 * Fetches the version manifest with one GET at a time and turns a finished reply into one
 * checkFinished signal. startCheck() sends the request, abortOversizedReply() watches its size
 * while it arrives, and onVersionJsonFinished() parses the body and compares versions.
 * currentReply marks the request in flight and is cleared before a reply is dropped or handled. A
 * blank or refused address ends in the log alone, with no signal.
 */
#include "app/appupdatechecker.h"
#include "app/app_log.h"
#include "app/buildsettings.h"
#include "app/version.h"

#include "platform/core/log_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

AppUpdateChecker::AppUpdateChecker(QObject *parent)
    : AppUpdateChecker(updateServerBaseUrl(), parent)
{ }

AppUpdateChecker::AppUpdateChecker(const QString &baseUrl, QObject *parent)
    : QObject(parent),
      m_baseUrl(baseUrl),
      networkManager(new QNetworkAccessManager(this))
{ }

void AppUpdateChecker::startCheck()
{
    if (currentReply) {
        // Cleared and disconnected before abort(), which emits finished at once: still connected,
        // the old reply would report a failed check although it was merely replaced.
        QNetworkReply *previous = currentReply;
        currentReply = nullptr;
        previous->disconnect(this);
        previous->abort();
        previous->deleteLater();
    }
    const QUrl url = UpdateCheck::manifestUrl(m_baseUrl);
    if (m_baseUrl.trimmed().isEmpty()) {
        qCInfo(zvApp).noquote() << QStringLiteral("[AppUpdateChecker] 未设置更新服务器地址，不检查更新");
        return;
    }
    if (url.isEmpty()) {
        const QString reason = UpdateCheck::refusalReason(QUrl(m_baseUrl.trimmed(), QUrl::TolerantMode));
        qCWarning(zvApp).noquote() << QStringLiteral("[AppUpdateChecker] 拒绝的更新服务器地址，不检查更新:")
                                   << logSafe(m_baseUrl) << QStringLiteral("(%1)").arg(reason);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UpdateCheck::kUserAgent));
    currentReply = networkManager->get(request);
    connect(currentReply, &QNetworkReply::finished, this, &AppUpdateChecker::onVersionJsonFinished);
    connect(currentReply, &QNetworkReply::metaDataChanged, this, &AppUpdateChecker::abortOversizedReply);
    connect(currentReply, &QNetworkReply::readyRead, this, &AppUpdateChecker::abortOversizedReply);
}

// A manifest longer than the cap is not read to its end: the aborted reply fails the check.
void AppUpdateChecker::abortOversizedReply()
{
    if (!currentReply)
        return;
    // Without a length header this is 0 and the buffered bytes decide. abort() emits finished,
    // which leads into the error branch of onVersionJsonFinished().
    const qint64 announced = currentReply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > UpdateCheck::kManifestMaxBytes || currentReply->bytesAvailable() > UpdateCheck::kManifestMaxBytes)
        currentReply->abort();
}

void AppUpdateChecker::onVersionJsonFinished()
{
    QNetworkReply *reply = currentReply;
    currentReply = nullptr;
    if (!reply)
        return;
    // Deferred, because this slot runs inside the reply's own signal; the body can still be read
    // below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit checkFinished(false, AppVersionManifest());
        return;
    }
    // One byte past the cap tells the cases apart: a body of 1048576 bytes is parsed, while
    // 1048577 bytes read means too long and gives an invalid manifest.
    const QByteArray body = reply->read(UpdateCheck::kManifestMaxBytes + 1);
    const AppVersionManifest manifest = body.size() > UpdateCheck::kManifestMaxBytes
        ? AppVersionManifest()
        : UpdateCheck::parseManifest(body, QLocale());
    if (!manifest.valid) {
        emit checkFinished(false, AppVersionManifest());
        return;
    }
    emit checkFinished(UpdateCheck::isDifferentVersion(QStringLiteral(APP_VERSION), manifest.VersionNo), manifest);
}
