#pragma once
// The recorder of the console's recordings, behind one interface: the program's own GStreamer
// pipeline (fed with the frames and the sound the console receives) where Qt's recorder can lose
// the sound, QMediaRecorder on the capture session elsewhere. GUI thread only.
#include <QAudioFormat>
#include <QByteArray>
#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVideoFrame>

#include <memory>

#include "platform/media/recorder_rules.h"

class QMediaCaptureSession;

class RecorderBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Sound for the recording: the session's audio input (Qt's recorder), or the chunks handed to
    // addSound in this format (the own pipeline; an invalid format records the picture alone).
    virtual bool takesSoundFromSession() const = 0;
    virtual void setSoundFormat(const QAudioFormat &format) = 0;

    // Starts writing an MP4 file at path; errors come as errorOccurred, possibly from within.
    virtual void record(const QString &path) = 0;
    // Ends the file; StoppedState follows once it is whole (or its wait ran out).
    virtual void stop() = 0;
    virtual QMediaRecorder::RecorderState recorderState() const = 0;
    virtual qint64 duration() const = 0;   // ms recorded so far

    // What the console receives; ignored unless recording (and by Qt's recorder).
    virtual void addVideoFrame(const QVideoFrame &frame) = 0;
    virtual void addSound(const QByteArray &pcm) = 0;

signals:
    void recorderStateChanged(QMediaRecorder::RecorderState state);
    // The recording failed; its file holds nothing worth keeping.
    void errorOccurred(QMediaRecorder::Error error, const QString &errorString);
    // The recording was cut short, by a failed write (a full disk) or by another error once pictures
    // were in the file: it stops, what was written stays playable. StoppedState follows.
    void writeFailed(const QString &errorString);
    void actualLocationChanged(const QUrl &location);
};

// The kind of recorder this run uses: chooseRecorderKind for the Qt version the program runs on
// and ZAVRION_RECORDER ("pipeline" or "qt").
RecorderKind recorderKindForThisRun();
std::unique_ptr<RecorderBackend> makeRecorderBackend(QMediaCaptureSession *session);
