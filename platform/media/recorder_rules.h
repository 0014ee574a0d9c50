#pragma once
// Pure rules of the recorder back ends: which back end records, the GStreamer names of Qt's pixel
// and sample formats, and the timing of the sound the console hands to the recorder.
#include <QAudioFormat>
#include <QString>
#include <QVersionNumber>
#include <QVideoFrameFormat>

enum class RecorderKind {
    OwnPipeline,   // the program's own GStreamer pipeline fed with the console's frames and sound
    QtRecorder,    // QMediaRecorder on the capture session
};

// Qt's recorder from 6.6.3 on (older ones can lose the sound as a recording starts), the own
// pipeline before, when it is built in. override ("pipeline" or "qt", from the environment) wins
// where it can be honoured.
RecorderKind chooseRecorderKind(const QVersionNumber &runtimeQt, bool pipelineBuiltIn, const QString &override);

// GStreamer's name of a raw video format ("I420", "NV12", ...); empty when the recorder cannot
// take frames of that format.
QString gstVideoFormatName(QVideoFrameFormat::PixelFormat format);

// Caps of interleaved raw sound in format ("audio/x-raw,format=S16LE,..."); empty when invalid.
QString gstAudioCapsText(const QAudioFormat &format);

// Times the sound chunks the passthrough reads by their sample count from the first chunk, so
// read jitter never shows in the recording. The count starts afresh at a chunk read later than
// its count allows by more than the resync gap (the input was suspended or starved), or earlier
// than its count allows by more than the backlog limit (sound that waited in the input's buffers
// when the first chunk was read: the count ran ahead of the clock). A chunk is taken to end when
// it is read.
class SoundClock
{
public:
    static constexpr qint64 kResyncGapNs = 200000000;
    static constexpr qint64 kBacklogNs = 100000000;

    struct Stamp
    {
        qint64 ptsNs = 0;        // presentation time of the chunk's first kept frame
        qint64 skipFrames = 0;   // leading frames heard before the recording started
    };

    explicit SoundClock(int sampleRate)
        : m_rate(sampleRate)
    { }
    // A chunk of frames that the passthrough read at running time nowNs.
    Stamp stamp(qint64 nowNs, qint64 frames);
    qint64 durationNs(qint64 frames) const;
    int resyncs() const { return m_resyncs; }

private:
    int m_rate;
    bool m_started = false;
    qint64 m_baseNs = 0;
    qint64 m_counted = 0;
    int m_resyncs = 0;
};
