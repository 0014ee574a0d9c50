// Snapshots (PNG through a save dialog) and recordings (MP4 written by the recorder back end into
// a private temporary folder and offered for saving when the recorder stops).
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "capture/frame_convert.h"
#include "capture/mp4_tracks.h"
#include "capture/picture_file.h"

#include "platform/core/file_identity.h"
#include "platform/core/quit_signals.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"

#include <QCamera>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QAudioFormat>
#include <QAudioSource>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMediaCaptureSession>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr int kRecordingLimitMs = 1800000;
constexpr int kRecorderStopWaitMs = 8000;

void showOkBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    runOkBox(icon, title, text, parent);
}

// Local date and time as ISO 8601 text without ':' (usable in file names), to the millisecond.
QString fileNameTimeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss.zzz"));
}

// path, or with " (2)", " (3)"… before its suffix when a file of that name exists.
QString uniqueFilePath(const QString &path)
{
    const QFileInfo info(path);
    QString candidate = path;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = info.dir().filePath(
            QStringLiteral("%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
    return candidate;
}

QString defaultSavePath(QStandardPaths::StandardLocation location, const QString &name)
{
    return QStandardPaths::writableLocation(location) + QLatin1Char('/') + name;
}

// A new file name in a folder of its own (mode 0700) under the temporary folder; empty when the
// folder cannot be made.
QString makeRecordingTempPath()
{
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("zavrion-rec-XXXXXX")));
    if (!dir.isValid())
        return QString();
    dir.setAutoRemove(false);
    return dir.filePath(QStringLiteral("zavrion_%1.mp4").arg(QDateTime::currentMSecsSinceEpoch()));
}

// Removes the recording and, once it is empty, its private folder.
void removeRecordingFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).absolutePath());
}

// Writes source to a sibling temporary file of target and renames it over target, so a failure
// leaves an existing target as it was.
bool copyOverTarget(const QString &source, const QString &target)
{
    QFile in(source);
    QSaveFile out(target);   // without commit() the sibling file is discarded
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    bool ok = true;
    QByteArray chunk;
    while (ok && !(chunk = in.read(1 << 20)).isEmpty())
        ok = out.write(chunk) == chunk.size();
    // commit() overlooks a failure of its own final flush, so flush first.
    return ok && in.error() == QFileDevice::NoError && out.flush() && out.commit();
}

// Moves source to target, a name not in use. Across file systems the copy is made as
// copyOverTarget does: the copy QFile::rename (and QDir::rename) makes there reports one cut short
// by a full disk as moved, and deletes the source.
bool moveToNewFile(const QString &source, const QString &target)
{
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0
        || copyOverTarget(source, target);
}

// Stops the recorder and runs events until it has stopped or failed, for kRecorderStopWaitMs at
// most. Not with QEventLoop::exec: a quit signal exits every running loop, and would end the wait
// before the recording's file is whole.
void stopAndWaitForRecorder(RecorderBackend *stopping)
{
    const QPointer<RecorderBackend> recorder = stopping;
    bool ended = false;
    QObject waiter;   // its connections go with it
    // Connected before stop(): a recorder that stops at once needs no wait.
    QObject::connect(recorder, &RecorderBackend::recorderStateChanged, &waiter,
                     [&ended](QMediaRecorder::RecorderState s) { ended = ended || s == QMediaRecorder::StoppedState; });
    QObject::connect(recorder, &RecorderBackend::errorOccurred, &waiter, [&ended] { ended = true; });
    recorder->stop();
    if (ended || !recorder || recorder->recorderState() == QMediaRecorder::StoppedState)
        return;
    qCDebug(zvCapture) << "[OrbelVideo::closeCamera] 等待录制停止";
    QTimer::singleShot(kRecorderStopWaitMs, &waiter, [&ended] { ended = true; });
    QEventLoop loop;
    while (!ended && recorder)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

}   // namespace

// ---- snapshot ----

void OrbelVideo::onBtnCaptureClicked()
{
    qCDebug(zvCapture) << "[UI] 捕捉按钮点击";
    if (m_camera && m_camera->isActive())
        performScreenshotSave();
    else
        showOkBox(this, QMessageBox::Warning, tr("截图"), tr("视频未就绪"));
}

void OrbelVideo::performScreenshotSave()
{
    // The painter's picture is converted at the size it is drawn at: the snapshot converts the
    // latest frame at its own size.
    QImage picture;
    if (!avfImage.isNull()) {
        picture = avfImage;
    } else if (lastVideoFrame.isValid()) {
        picture = videoFrameImage(lastVideoFrame);
    } else if (!decodedImage.isNull()) {
        picture = decodedImage;
    } else {
        showOkBox(this, QMessageBox::Warning, tr("截图"), tr("没有可用的视频帧"));
        return;
    }
    if (picture.isNull()) {
        showOkBox(this, QMessageBox::Warning, tr("截图"), tr("视频帧转换为图像失败"));
        return;
    }
    const QString defaultPath = uniqueFilePath(defaultSavePath(
        QStandardPaths::PicturesLocation, QStringLiteral("zavrion-picture-%1.png").arg(fileNameTimeText())));
    const QString path = askSaveFileName(this, tr("保存截图"), defaultPath, tr("PNG 图像 (*.png);;所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    if (savePictureFile(picture, path)) {
        emit statusBarMessageRequested(tr("图片已保存"));
        showOkBox(this, QMessageBox::Information, tr("截图"), tr("图片已保存"));
    } else {
        showOkBox(this, QMessageBox::Warning, tr("截图"), tr("无法保存图像到: %1").arg(path));
    }
}

// ---- recording start and stop ----

void OrbelVideo::onBtnRecordClicked()
{
    qCDebug(zvCapture) << "[UI] 录制按钮点击";
    if (!m_camera || !m_camera->isActive()) {
        showOkBox(this, QMessageBox::Warning, tr("录屏"), tr("视频未就绪"));
        return;
    }
    if (!isRecording) {
        beginScreenRecordingFromUvc();
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("停止录屏？"), tr("确定结束当前录制并保存文件吗？"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    runModalBox(box);
    if (box.standardButton(box.clickedButton()) != QMessageBox::Ok)
        return;
    recordingAutoStopped = false;
    saveRecordingOnStop = true;
    if (m_mediaRecorder && m_mediaRecorder->recorderState() == QMediaRecorder::RecordingState)
        stopMediaRecorder();
}

// The sound read so far goes into the recording before it ends.
void OrbelVideo::stopMediaRecorder()
{
    if (!m_mediaRecorder->takesSoundFromSession())
        pumpAudio(audioSetupGeneration);
    m_mediaRecorder->stop();
}

void OrbelVideo::beginScreenRecordingFromUvc()
{
    if (!m_camera || !m_camera->isActive()) {
        showOkBox(this, QMessageBox::Warning, tr("录屏"), tr("视频未就绪"));
        return;
    }
    ensureMediaRecorder();
    if (!m_mediaRecorder)
        return;
    const QString path = makeRecordingTempPath();
    if (path.isEmpty()) {
        qCWarning(zvCapture) << "[OrbelVideo] 无法创建录制临时文件夹于" << QDir::tempPath();
        emit statusBarMessageRequested(tr("录制错误: %1").arg(tr("无法创建临时文件夹")));
        showOkBox(this, QMessageBox::Warning, tr("录屏"),
                  tr("录制错误: %1").arg(tr("无法创建临时文件夹")) + QLatin1Char('\n')
                      + QDir::toNativeSeparators(QDir::tempPath()));
        return;
    }
    recordTempFilePath = path;
    recordingWriteError.clear();
    saveRecordingOnStop = true;
    discardRecordingOnStop = false;
    recordingAutoStopped = false;
    recordClock.start();

    // The recording state comes first: an error raised inside record() then resets it.
    isRecording = true;
    recordBlinkPhase = false;
    recordBlinkTimer->start();
    recordElapsedTimer->start();
    recordAutoStopTimer->start(kRecordingLimitMs);
    if (recordElapsedLabel) {
        recordElapsedLabel->setText(QStringLiteral("1"));
        recordElapsedLabel->show();
        fitFlowPanel();
    }
    if (btnRecord)
        btnRecord->setToolTip(tr("停止录屏"));
    qCDebug(zvCapture) << "[OrbelVideo] 开始录制到" << recordTempFilePath;
    const QAudioFormat soundFormat = m_audioSourceIo ? m_audioSource->format() : QAudioFormat();
    m_mediaRecorder->setSoundFormat(soundFormat);
    recordingSoundFormat = soundFormat;
    recordingWithSound = m_mediaRecorder->takesSoundFromSession() ? m_captureSession->audioInput() != nullptr
                                                                  : soundFormat.isValid();
    m_mediaRecorder->record(recordTempFilePath);
    // The picture shown as the recording starts is its first, so a stalled stream records too.
    if (m_mediaRecorder && m_mediaRecorder->recorderState() == QMediaRecorder::RecordingState)
        m_mediaRecorder->addVideoFrame(m_videoSink->videoFrame());
}

void OrbelVideo::ensureMediaRecorder()
{
    if (m_mediaRecorder || !m_camera)
        return;
    m_mediaRecorder = makeRecorderBackend(m_captureSession.get());
    RecorderBackend *recorder = m_mediaRecorder.get();
    connect(recorder, &RecorderBackend::recorderStateChanged, this, &OrbelVideo::onMediaRecorderStateChanged);
    connect(recorder, &RecorderBackend::errorOccurred, this, &OrbelVideo::onMediaRecorderError);
    connect(recorder, &RecorderBackend::writeFailed, this, &OrbelVideo::onRecorderWriteFailed);
    // The recorder may write elsewhere than asked (another suffix); the file is where it says.
    connect(recorder, &RecorderBackend::actualLocationChanged, this, [this](const QUrl &location) {
        if (location.isLocalFile() && !recordTempFilePath.isEmpty())
            recordTempFilePath = location.toLocalFile();
    });
    // Every frame the console receives, whether or not it gets painted.
    if (!recorder->takesSoundFromSession())
        connect(m_videoSink.get(), &QVideoSink::videoFrameChanged, recorder, &RecorderBackend::addVideoFrame);
}

void OrbelVideo::autoStopRecording()
{
    if (!isRecording || !m_mediaRecorder)
        return;
    recordingAutoStopped = true;
    saveRecordingOnStop = true;
    if (m_mediaRecorder->recorderState() == QMediaRecorder::RecordingState)
        stopMediaRecorder();
}

// ---- recorder signals ----

void OrbelVideo::onMediaRecorderStateChanged(QMediaRecorder::RecorderState state)
{
    if (state != QMediaRecorder::StoppedState)
        return;
    if (discardRecordingOnStop) {
        discardRecordingOnStop = false;
        removeRecordingFile(std::exchange(recordTempFilePath, QString()));
        cleanupRecordingUi();
        return;
    }
    if (!saveRecordingOnStop) {
        cleanupRecordingUi();
        return;
    }
    saveRecordingOnStop = false;
    // From here the save step owns file and recorder: a camera close during the boxes and the
    // dialog below finds neither.
    const QString file = std::exchange(recordTempFilePath, QString());
    retireMediaRecorder(true);
    const QString writeError = std::exchange(recordingWriteError, QString());
    if (!hasRecordedContent(file, !writeError.isEmpty())) {
        cleanupRecordingUi();
        emit statusBarMessageRequested(tr("录制内容为空"));
        removeRecordingFile(file);
        return;
    }
    const bool limitReached = std::exchange(recordingAutoStopped, false);
    cleanupRecordingUi();
    if (limitReached)
        showOkBox(this, QMessageBox::Information, tr("录屏"), tr("录制达到系统限制，已停止。请确认。"));
    if (!writeError.isEmpty())
        showOkBox(this, QMessageBox::Warning, tr("录屏"),
                  tr("录制错误: %1").arg(writeError) + QLatin1Char('\n') + tr("已录下的内容已保留"));
    finalizeRecordingSaveToDisk(file);
}

// A file cut short by a failed write is kept only when what it holds plays. A recording whose
// camera delivered no picture has a picture track without one, and players refuse the whole file
// (its sound too): nothing of it is kept.
bool OrbelVideo::hasRecordedContent(const QString &file, bool cutShort)
{
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists() || info.size() <= 0)
        return false;
    const Mp4Tracks tracks = readMp4TracksFromFile(file);
    if (!tracks.readable)
        return !cutShort;
    return tracks.samplesOf("vide") > 0;
}

QString OrbelVideo::recordingFileName() const
{
    const qint64 seconds = std::max<qint64>(0, recordClock.elapsed() / 1000);
    return QStringLiteral("zavrion-video-%1-%2s.mp4").arg(fileNameTimeText()).arg(seconds);
}

void OrbelVideo::finalizeRecordingSaveToDisk(const QString &tempFile)
{
    if (tempFile.isEmpty())
        return;
    const QString defaultPath = uniqueFilePath(defaultSavePath(QStandardPaths::MoviesLocation, recordingFileName()));
    const QString target = askSaveFileName(this, tr("保存录屏"), defaultPath,
                                           tr("视频 (*.mp4 *.mkv *.webm);;所有文件 (*.*)"));
    if (target.isEmpty() && QuitOnSignals::quitUnderWay()) {
        qCWarning(zvCapture) << "[OrbelVideo] 程序退出，录制文件保存在" << keepRecordingInVideos(tempFile);
        return;
    }
    if (target.isEmpty()) {
        removeRecordingFile(tempFile);
        return;
    }
    const bool soundMissing = recordingLacksSound(tempFile);
    const bool sameFile = isSameFile(tempFile, target);   // the recording is already there
    if (sameFile || copyOverTarget(tempFile, target)) {
        if (!sameFile)
            removeRecordingFile(tempFile);
        emit statusBarMessageRequested(tr("视频已保存"));
        const QString text = soundMissing ? tr("视频已保存") + QLatin1Char('\n') + tr("本次录制没有录到声音")
                                          : tr("视频已保存");
        showOkBox(this, QMessageBox::Information, tr("录屏"), text);
        return;
    }
    qCWarning(zvCapture) << "[OrbelVideo] 保存录制文件失败:" << target << "，录制文件保留在" << tempFile;
    showOkBox(this, QMessageBox::Warning, tr("录屏"),
              tr("保存文件失败") + QLatin1Char('\n')
                  + tr("录制文件保留在: %1").arg(QDir::toNativeSeparators(tempFile)));
}

// A recording started with the device's sound whose file holds (next to) none. An empty sound
// track is dropped, since players refuse a file with one; the picture stays as recorded.
bool OrbelVideo::recordingLacksSound(const QString &file)
{
    if (!std::exchange(recordingWithSound, false))
        return false;
    const Mp4Tracks tracks = readMp4TracksFromFile(file);
    if (!tracks.readable || !tracks.soundMissing())
        return false;
    qCWarning(zvCapture) << "[OrbelVideo] 录制文件没有声音数据:" << file;
    dropEmptyTracksInFile(file);
    return true;
}

void OrbelVideo::onRecorderWriteFailed(const QString &errorString)
{
    qCWarning(zvCapture) << "[OrbelVideo] 录制写入失败:" << errorString;
    recordingWriteError = errorString;
    emit statusBarMessageRequested(tr("录制错误: %1").arg(errorString));
}

void OrbelVideo::onMediaRecorderError(QMediaRecorder::Error error, const QString &errorString)
{
    Q_UNUSED(error);
    qCWarning(zvCapture) << "[OrbelVideo] QMediaRecorder error:" << errorString;
    retireMediaRecorder(true);   // first: whatever the message below sets off finds no recorder
    emit statusBarMessageRequested(tr("录制错误: %1").arg(errorString));
    saveRecordingOnStop = false;
    discardRecordingOnStop = false;
    removeRecordingFile(std::exchange(recordTempFilePath, QString()));
    cleanupRecordingUi();
}

void OrbelVideo::retireMediaRecorder(bool fromItsOwnSignal)
{
    if (!m_mediaRecorder)
        return;
    RecorderBackend *recorder = m_mediaRecorder.release();
    disconnect(recorder, nullptr, this, nullptr);
    disconnect(m_videoSink.get(), nullptr, recorder, nullptr);
    if (fromItsOwnSignal)
        recorder->deleteLater();
    else
        delete recorder;
}

// ---- camera close ----

// A close (a forced reopen, a lost camera, a device switch, quitting) finishes a running recording
// and keeps it where the save dialog would have offered it; the user is told where it went. A
// console being destroyed (the program ended from outside while it recorded) shows no box.
void OrbelVideo::stopRecordingForCameraClose()
{
    const QString where = finishRecordingAndKeep();
    if (where.isEmpty() || tearingDown)
        return;
    QTimer::singleShot(0, this, [this, where] { tellRecordingKept(where); });
}

QString OrbelVideo::finishRecordingAndKeep()
{
    if (m_mediaRecorder && m_mediaRecorder->recorderState() != QMediaRecorder::StoppedState) {
        saveRecordingOnStop = false;
        discardRecordingOnStop = false;
        stopAndWaitForRecorder(m_mediaRecorder.get());
    }
    const QString file = std::exchange(recordTempFilePath, QString());
    const bool cutShort = !std::exchange(recordingWriteError, QString()).isEmpty();
    retireMediaRecorder(false);
    cleanupRecordingUi();
    if (!hasRecordedContent(file, cutShort)) {
        removeRecordingFile(file);
        return QString();
    }
    const QString where = keepRecordingInVideos(file);
    qCWarning(zvCapture) << "[OrbelVideo::closeCamera] 录制随相机关闭结束，文件保存在" << where;
    emit statusBarMessageRequested(tr("录制已结束，视频已保存到: %1").arg(QDir::toNativeSeparators(where)));
    return where;
}

// Where the save dialog would have offered it; the file stays where it is when it can't go there.
QString OrbelVideo::keepRecordingInVideos(const QString &file)
{
    recordingLacksSound(file);
    const QString target = uniqueFilePath(defaultSavePath(QStandardPaths::MoviesLocation, recordingFileName()));
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString where = moveToNewFile(file, target) ? target : file;
    if (where == target)
        removeRecordingFile(file);
    return where;
}

void OrbelVideo::tellRecordingKept(const QString &where)
{
    showOkBox(this, QMessageBox::Information, tr("录屏"),
              tr("录制已结束，视频已保存到: %1").arg(QDir::toNativeSeparators(where)));
}

// Quitting while recording asks first; yes finishes the recording and keeps it.
bool OrbelVideo::confirmQuitWhileRecording()
{
    if (!isRecording)
        return true;
    QMessageBox box(QMessageBox::Question, tr("退出"), tr("正在录制。结束录制并保存文件后退出吗？"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    runModalBox(box);
    if (box.standardButton(box.clickedButton()) != QMessageBox::Ok)
        return false;
    const QString where = finishRecordingAndKeep();
    if (!where.isEmpty())
        tellRecordingKept(where);
    return true;
}

// ---- controls ----

void OrbelVideo::cleanupRecordingUi()
{
    isRecording = false;
    recordBlinkPhase = false;
    for (QTimer *timer : {recordBlinkTimer, recordElapsedTimer, recordAutoStopTimer}) {
        if (timer)
            timer->stop();
    }
    if (recordElapsedLabel) {
        recordElapsedLabel->hide();
        recordElapsedLabel->setText(QStringLiteral("0"));
        fitFlowPanel();
        // A panel placed while the seconds showed (as after full screen) was made taller for them.
        QTimer::singleShot(0, this, [this] {
            if (!flowPanel || !recordElapsedLabel || isRecording)
                return;
            for (QWidget *w = recordElapsedLabel->parentWidget(); w; w = w->parentWidget()) {
                w->updateGeometry();
                if (w->layout()) {
                    w->layout()->invalidate();
                    w->layout()->activate();
                }
                if (w == flowPanel)
                    break;
            }
            positionFlowPanelClamped(flowPanel->pos());
        });
    }
    if (btnRecord) {
        btnRecord->setIcon(recordIconNormal);
        btnRecord->setToolTip(tr("录屏"));
    }
}

void OrbelVideo::onRecordBlinkTick()
{
    if (!isRecording || !btnRecord)
        return;
    const bool wasGreen = std::exchange(recordBlinkPhase, !recordBlinkPhase);
    btnRecord->setIcon(wasGreen ? recordIconNormal : recordIconGreen);
}

void OrbelVideo::onRecordElapsedTick()
{
    if (!isRecording || !recordElapsedLabel)
        return;
    const qint64 seconds = std::max<qint64>(0, recordClock.elapsed() / 1000);
    recordElapsedLabel->setText(QString::number(seconds + 1));
}
