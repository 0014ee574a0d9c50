#pragma once
// The recorder back end of the program's own: a GStreamer pipeline built at every start,
//   appsrc ! queue ! videoconvert ! x264enc ! h264parse ! queue ! mp4mux ! filesink
//   appsrc ! queue ! audiorate ! audioconvert ! audioresample ! avenc_aac ! aacparse ! queue ! mux.
// fed with copies of the frames the console receives (timed by the pipeline clock) and with the
// sound chunks its passthrough reads (timed by their sample count). The MP4 index is rewritten
// into reserved room every second, so a file cut short by a full disk still plays. GUI thread.
#include "platform/media/recorder_backend.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <optional>

#include <gst/gst.h>
#include <gst/video/video.h>

class PipelineRecorder : public RecorderBackend
{
    Q_OBJECT

public:
    PipelineRecorder();
    ~PipelineRecorder() override;

    bool takesSoundFromSession() const override { return false; }
    void setSoundFormat(const QAudioFormat &format) override { m_soundFormat = format; }
    void record(const QString &path) override;
    void stop() override;
    QMediaRecorder::RecorderState recorderState() const override { return m_state; }
    qint64 duration() const override;
    void addVideoFrame(const QVideoFrame &frame) override;
    void addSound(const QByteArray &pcm) override;

    quint64 framesRecorded() const { return m_framesPushed; }
    // Since its encoder fell behind (said in the log), one frame of two is recorded.
    bool recordsEveryOtherFrame() const { return m_frameDivisor > 1; }

private:
    struct BusNote
    {
        GstMessageType type = GST_MESSAGE_UNKNOWN;
        quint64 generation = 0;
        QString text;
        QString detail;
        bool writeFailed = false;
    };

    static GstBusSyncReply onBusSync(GstBus *bus, GstMessage *message, gpointer self);
    void onBusNote(const BusNote &note);
    bool build(const QString &path, QString *error);
    bool buildVideoBranch(GstElement *mux, QString *error);
    bool buildSoundBranch(GstElement *mux, const QString &caps, QString *error);
    bool startPlaying(QString *error);
    bool setVideoCaps(const QVideoFrameFormat &format);
    qint64 runningTimeNs() const;
    void holdLastFrameToEnd();
    void finish();
    void teardown();

    QMediaRecorder::RecorderState m_state = QMediaRecorder::StoppedState;
    GstElement *m_pipeline = nullptr;
    GstElement *m_videoSrc = nullptr;
    GstElement *m_soundSrc = nullptr;
    GstElement *m_fileSink = nullptr;
    std::atomic<quint64> m_generation{0};   // of the running pipeline; read by its streaming threads
    GstClock *m_clock = nullptr;
    GstBuffer *m_lastFrame = nullptr;   // the last picture pushed, held to the recording's end
    GstBufferPool *m_framePool = nullptr;
    GstClockTime m_baseTime = 0;
    QAudioFormat m_soundFormat;
    std::optional<SoundClock> m_soundClock;
    QByteArray m_soundRest;   // a partial sample frame left over from the last chunk
    bool m_videoCapsSet = false;
    GstVideoInfo m_videoInfo;
    QVideoFrameFormat m_videoFormat;
    bool m_stopping = false;
    bool m_formatChangeLogged = false;
    quint64 m_framesPushed = 0;
    quint64 m_framesSkipped = 0;               // offered while recording but not copied
    quint64 m_frameIndex = 0;                  // frames offered while recording
    int m_frameDivisor = 1;                    // every how many frames one is recorded
    std::atomic<quint64> m_framesEncoded{0};   // pictures that reached the muxer; counted on a streaming thread
    qint64 m_durationMs = 0;
    QTimer m_eosWait;
    QMutex m_errorMutex;
    QString m_firstError;   // guarded: written by streaming threads during the start
};
