#include "app/downloaddialog.h"
#include "app/app_log.h"
#include "app/updatedownload_rules.h"

#include "platform/core/log_text.h"
#include "platform/gui/modalbox.h"

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

QString updateDownloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/updates");
}

DownloadDialog::DownloadDialog(QWidget *parent, const AppVersionManifest &manifest, const QString &folder,
                               qint64 maxBytes, int stallTimeoutMs)
    : QDialog(parent),
      manifest(manifest),
      m_folder(folder),
      m_maxBytes(maxBytes),
      m_stallTimeoutMs(stallTimeoutMs)
{
    setWindowTitle(tr("下载更新"));
    setModal(true);
    resize(440, 140);
    auto *layout = new QVBoxLayout(this);
    statusLabel = new QLabel(tr("准备下载…"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setTextFormat(Qt::PlainText);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    revealButton = new QPushButton(tr("查看下载文件"), this);
    revealButton->setObjectName(QStringLiteral("revealButton"));
    revealButton->hide();
    connect(revealButton, &QPushButton::clicked, this, &DownloadDialog::revealDownloadedFile);
    layout->addWidget(statusLabel);
    layout->addWidget(progressBar);
    layout->addWidget(revealButton);

    networkManager = new QNetworkAccessManager(this);
    const QString name = UpdateDownload::storedFileName(manifest.FileName);
    if (!name.isEmpty())
        targetPath = QDir(m_folder).filePath(name);
    // Started from the modal loop, so that a failure at once ends a dialog already shown.
    QTimer::singleShot(0, this, &DownloadDialog::startDownload);
}

DownloadDialog::~DownloadDialog()
{
    abortActiveDownload();
}

void DownloadDialog::startDownload()
{
    statusLabel->setText(tr("正在下载…"));
    progressBar->setValue(0);
    if (targetPath.isEmpty()) {
        qCWarning(zvApp).noquote() << "[DownloadDialog] 拒绝的文件名:" << logSafe(manifest.FileName);
        endWithWarning(writeFailureText());
        return;
    }
    const QUrl url(manifest.Url, QUrl::TolerantMode);
    if (!UpdateCheck::isFetchableUrl(url)) {
        qCWarning(zvApp).noquote() << "[DownloadDialog] 拒绝的下载地址:" << logSafe(manifest.Url)
                                   << QStringLiteral("(%1)").arg(UpdateCheck::refusalReason(url));
        endWithWarning(tr("下载失败：%1").arg(tr("不支持的下载地址 %1").arg(manifest.Url)));
        return;
    }
    if (!openPartFile()) {
        endWithWarning(writeFailureText());
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UpdateDownload::kUserAgent));
    request.setTransferTimeout(m_stallTimeoutMs);
    currentReply = networkManager->get(request);
    // A full buffer stops the socket's reads, so the sender waits on the disk.
    currentReply->setReadBufferSize(UpdateDownload::kReadBufferBytes);
    connect(currentReply, &QNetworkReply::downloadProgress, this, &DownloadDialog::onDownloadProgress);
    connect(currentReply, &QNetworkReply::metaDataChanged, this, &DownloadDialog::stopWhenOverCap);
    connect(currentReply, &QNetworkReply::readyRead, this, &DownloadDialog::appendReceived);
    connect(currentReply, &QNetworkReply::finished, this, &DownloadDialog::onFinished);
}

// Transfers ended by quitting leave their files; a link or any other entry of that name is
// removed, never followed, and the new file is made afresh.
bool DownloadDialog::openPartFile()
{
    if (!QDir().mkpath(m_folder))
        return false;
    removeStalePartFiles();
    m_partPath = targetPath + QLatin1String(UpdateDownload::kPartSuffix);
    m_written = 0;
    m_digest.reset();
    m_partFile = FileIdentity();
    file = new QFile(m_partPath, this);
    if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        m_partFile = identityOfOpenFile(file->handle());
        return true;
    }
    qCWarning(zvApp).noquote() << "[DownloadDialog] 无法创建:" << m_partPath << file->errorString();
    delete file;
    file = nullptr;
    return false;
}

void DownloadDialog::removeStalePartFiles()
{
    const QDir dir(m_folder);
    const QStringList stale = dir.entryList({QLatin1Char('*') + QLatin1String(UpdateDownload::kPartSuffix)},
                                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : stale) {
        if (!QFile::remove(dir.filePath(name)))
            qCWarning(zvApp).noquote() << "[DownloadDialog] 无法删除旧的临时文件:" << logSafe(dir.filePath(name));
    }
}

// One chunk per turn of the event loop, so that a disk slower than the network holds the window
// for one write at most; the rest follows from a queued call.
void DownloadDialog::appendReceived()
{
    if (!writeChunk() || m_moreQueued || !currentReply || currentReply->bytesAvailable() == 0)
        return;
    m_moreQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_moreQueued = false;
            appendReceived();
        },
        Qt::QueuedConnection);
}

// Hashed as written; a chunk that would pass the cap ends the transfer unwritten. False when
// nothing was written.
bool DownloadDialog::writeChunk()
{
    if (!currentReply || !file || currentReply->bytesAvailable() == 0)
        return false;
    const QByteArray data = currentReply->read(UpdateDownload::kWriteChunkBytes);
    if (data.isEmpty())
        return false;
    if (UpdateDownload::exceedsCap(m_written + data.size(), 0, m_maxBytes)) {
        endOverCap(m_written + data.size(), 0);
        return false;
    }
    if (file->write(data) != data.size()) {
        qCWarning(zvApp).noquote() << "[DownloadDialog] 写入失败:" << file->errorString();
        stopTransfer();
        endWithWarning(writeFailureText());
        return false;
    }
    m_digest.addData(data);
    m_written += data.size();
    return true;
}

// By the length announced or the bytes written, whichever passes the cap first.
void DownloadDialog::stopWhenOverCap()
{
    if (!currentReply)
        return;
    const qint64 announced = currentReply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (UpdateDownload::exceedsCap(m_written, announced, m_maxBytes))
        endOverCap(m_written, announced);
}

void DownloadDialog::endOverCap(qint64 received, qint64 announced)
{
    qCWarning(zvApp).noquote() << "[DownloadDialog] 下载超过上限:" << received << announced << m_maxBytes;
    stopTransfer();
    endWithWarning(tr("下载失败：%1").arg(tr("文件超过 %1 字节").arg(m_maxBytes)));
}

void DownloadDialog::onDownloadProgress(qint64 received, qint64 total)
{
    progressBar->setValue(UpdateDownload::progressPercent(received, total));
}

void DownloadDialog::onFinished()
{
    while (writeChunk()) { }
    QNetworkReply *reply = currentReply;
    currentReply = nullptr;
    if (!reply)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    file->close();
    file->deleteLater();
    file = nullptr;

    if (error != QNetworkReply::NoError) {
        discardPartFile();
        endWithWarning(
            tr("下载失败：%1").arg(error == QNetworkReply::OperationCanceledError ? stallReason() : errorText));
        return;
    }
    if (!verifyMd5AndFinish()) {
        discardPartFile();
        endWithWarning(tr("校验错误，请重新下载"));
        return;
    }
    if (!installVerifiedFile()) {
        discardPartFile();
        endWithWarning(writeFailureText());
        return;
    }
    statusLabel->setText(tr("下载完成，校验通过。"));
    progressBar->setValue(100);
    revealButton->show();
}

// The digest of what was written, summed as it was written.
bool DownloadDialog::verifyMd5AndFinish()
{
    return UpdateDownload::md5Matches(m_digest.result().toHex(), manifest.md5);
}

// Replaces an earlier download of the same name in one step; rename() replaces a link of the
// final name itself, and moves the file this transfer made, never what a link points at.
bool DownloadDialog::installVerifiedFile()
{
    if (!partFileIsOwn()) {
        qCWarning(zvApp).noquote() << "[DownloadDialog] 临时文件已被另一次下载取代:" << m_partPath;
        return false;
    }
    return std::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(targetPath).constData()) == 0;
}

void DownloadDialog::abortActiveDownload()
{
    if (!currentReply)
        return;
    stopTransfer();
    statusLabel->setText(tr("已取消下载。"));
}

// Ends the transfer in flight without its handlers and removes what it wrote.
void DownloadDialog::stopTransfer()
{
    if (QNetworkReply *reply = currentReply) {
        currentReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (file) {
        file->close();
        file->deleteLater();
        file = nullptr;
        discardPartFile();
    }
}

void DownloadDialog::discardPartFile()
{
    if (!m_partPath.isEmpty() && partFileIsOwn())
        QFile::remove(m_partPath);
}

// A later transfer of the same update removes this one's part file as stale and makes its own.
bool DownloadDialog::partFileIsOwn() const
{
    return sameFile(identityOfPath(m_partPath), m_partFile);
}

void DownloadDialog::endWithWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    runModalBox(box);
    reject();
}

// The dialog's own aborts disconnect the reply first, so a cancelled reply that finishes here was
// ended by the transfer timeout.
QString DownloadDialog::stallReason()
{
    qCWarning(zvApp).noquote() << "[DownloadDialog] 下载停滞，已中止:" << m_written << m_stallTimeoutMs;
    return tr("%1 秒内没有收到数据").arg(m_stallTimeoutMs / 1000);
}

QString DownloadDialog::writeFailureText() const
{
    const QString path = targetPath.isEmpty()
        ? QDir(m_folder).filePath(UpdateDownload::lastPathComponent(manifest.FileName))
        : targetPath;
    return tr("无法写入文件：%1").arg(QDir::toNativeSeparators(path));
}

void DownloadDialog::done(int result)
{
    abortActiveDownload();
    QDialog::done(result);
}

void DownloadDialog::closeEvent(QCloseEvent *event)
{
    abortActiveDownload();
    QDialog::closeEvent(event);
}

void DownloadDialog::revealDownloadedFile()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(targetPath).absolutePath()));
    accept();
}
