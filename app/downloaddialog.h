#pragma once
// Fetches an update into the program's download folder, checks its MD5 and offers to reveal it.
// The transfer writes "<name>.part" in bounded chunks, hashing each as written, and gives it the
// update's name only once verified; the file never holds more than the cap. A transfer whose
// part file's name another transfer of the same update (another window's) took over meanwhile
// fails, and neither renames nor removes that other file. A transfer that receives nothing for
// the stall time fails. Any end of the dialog during a transfer aborts it and removes that file.
// GUI thread only.

#include "app/appversionmanifest.h"
#include "app/buildsettings.h"
#include "app/updatedownload_rules.h"

#include "platform/core/file_identity.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QPointer>

class QFile;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;

// "updates" under the application data location.
QString updateDownloadFolder();

class DownloadDialog : public QDialog
{
    Q_OBJECT

public:
    // The transfer starts once the dialog's modal run does.
    DownloadDialog(QWidget *parent, const AppVersionManifest &manifest, const QString &folder = updateDownloadFolder(),
                   qint64 maxBytes = updateDownloadMaxBytes(), int stallTimeoutMs = UpdateDownload::kStallTimeoutMs);
    ~DownloadDialog() override;

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onDownloadProgress(qint64 received, qint64 total);
    void onFinished();

private:
    void startDownload();
    bool openPartFile();
    void removeStalePartFiles();
    void appendReceived();
    bool writeChunk();
    void stopWhenOverCap();
    void endOverCap(qint64 received, qint64 announced);
    bool verifyMd5AndFinish();
    bool installVerifiedFile();
    void abortActiveDownload();
    void stopTransfer();
    void discardPartFile();
    bool partFileIsOwn() const;
    void endWithWarning(const QString &text);
    QString writeFailureText() const;
    QString stallReason();
    void revealDownloadedFile();

    AppVersionManifest manifest;
    QString m_folder;
    qint64 m_maxBytes = 0;
    int m_stallTimeoutMs = 0;
    QString targetPath;   // empty when the manifest's file name is refused
    QString m_partPath;
    FileIdentity m_partFile;   // the file this transfer made under m_partPath
    qint64 m_written = 0;
    bool m_moreQueued = false;
    QCryptographicHash m_digest{QCryptographicHash::Md5};
    QNetworkAccessManager *networkManager = nullptr;
    QPointer<QNetworkReply> currentReply;
    QFile *file = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *revealButton = nullptr;
};
