#pragma once
// Asks the update server once for its version manifest and reports whether it offers a version
// other than the program's own. GUI thread only.

#include "app/appversionmanifest.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

class AppUpdateChecker : public QObject
{
    Q_OBJECT

public:
    // Asks the server of the build (updateServerBaseUrl()).
    explicit AppUpdateChecker(QObject *parent = nullptr);
    // Asks the server at baseUrl (scheme and host); an empty one asks nothing.
    AppUpdateChecker(const QString &baseUrl, QObject *parent);

    // Sends the request and returns at once; a request still in flight is aborted first.
    void startCheck();

signals:
    // Once for every reply that completes; false with a default record on any failure.
    void checkFinished(bool hasDifferentVersion, const AppVersionManifest &manifest);

private slots:
    void onVersionJsonFinished();

private:
    void abortOversizedReply();

    QString m_baseUrl;
    QNetworkAccessManager *networkManager = nullptr;
    QPointer<QNetworkReply> currentReply;
};
