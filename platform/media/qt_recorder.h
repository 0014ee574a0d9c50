#pragma once
// The recorder back end over QMediaRecorder on the console's capture session: MP4 with H.264 and
// AAC, the sound from the session's audio input, the picture from its camera.
#include "platform/media/recorder_backend.h"

class QtRecorderBackend : public RecorderBackend
{
    Q_OBJECT

public:
    explicit QtRecorderBackend(QMediaCaptureSession *session);
    ~QtRecorderBackend() override;

    bool takesSoundFromSession() const override { return true; }
    void setSoundFormat(const QAudioFormat &) override { }
    void record(const QString &path) override;
    void stop() override;
    QMediaRecorder::RecorderState recorderState() const override;
    qint64 duration() const override;
    void addVideoFrame(const QVideoFrame &) override { }
    void addSound(const QByteArray &) override { }

private:
    QMediaCaptureSession *m_session;
    QMediaRecorder m_recorder;
};
