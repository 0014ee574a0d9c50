#pragma once
// Helpers of the recording tests: the file as Qt's player and as a decoder see it, the console's
// capture streams in the test PulseAudio, the device's input suspended, a file size limit, and a
// machine loaded by busy processes.
#include <QtTest>

#include <QMediaPlayer>
#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

#include "capture/mp4_tracks.h"
#include "console/orbelvideo_test_access.h"
#include "env/file_size_limit.h"
#include "env/machine_load.h"
#include "recording_probe.h"
#ifdef ZV_HAVE_PIPELINE_RECORDER
#include "platform/media/pipeline_recorder.h"
#endif

namespace zvtest {

inline QString describe(const Mp4Tracks &facts)
{
    QStringList tracks;
    for (auto it = facts.samples.cbegin(); it != facts.samples.cend(); ++it)
        tracks << QStringLiteral("%1: %2 samples").arg(QString::fromLatin1(it.key().toHex())).arg(it.value());
    return tracks.join(QStringLiteral(", "));
}

// This process's record streams in the test PulseAudio, as "#index media.name".
inline QStringList recordStreamsOfThisProcess()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(5000))
        return {};
    QStringList streams;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QStringList blocks =
        QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("Source Output #"));
    for (const QString &block : blocks) {
        if (!block.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            continue;
        const auto name = QRegularExpression(QStringLiteral("media.name = \"([^\"]*)\"")).match(block);
        streams << block.section(QLatin1Char('\n'), 0, 0).trimmed() + QLatin1Char(' ') + name.captured(1);
    }
    return streams;
}

// Loads the file in a media player: empty when it is valid media with a picture and a duration,
// else what is wrong.
inline QString playProblem(const QString &path, qint64 *durationMs)
{
    QMediaPlayer player;
    player.setSource(QUrl::fromLocalFile(path));
    const bool loaded = QTest::qWaitFor(
        [&player] {
            const auto s = player.mediaStatus();
            return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::InvalidMedia;
        },
        10000);
    const bool timed = QTest::qWaitFor([&player] { return player.duration() > 0 && player.hasVideo(); }, 5000);
    *durationMs = player.duration();
    if (loaded && timed && player.mediaStatus() == QMediaPlayer::LoadedMedia)
        return QString();
    return QStringLiteral("status %1, video %2, duration %3, error %4")
        .arg(player.mediaStatus())
        .arg(player.hasVideo())
        .arg(player.duration())
        .arg(player.errorString());
}

// Decodes the file's picture with ffprobe, a decoder apart from GStreamer: empty when it reads to
// its end, else what went wrong; the pictures it counted go to frames.
inline QString ffprobeProblem(const QString &path, int *frames)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"),
                 path});
    if (!probe.waitForFinished(60000))
        return QStringLiteral("ffprobe did not run: %1").arg(probe.errorString());
    const QString errors = QString::fromUtf8(probe.readAllStandardError()).trimmed();
    *frames = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
    if (probe.exitCode() != 0 || !errors.isEmpty() || *frames <= 0)
        return QStringLiteral("ffprobe: exit %1, %2 frames, %3").arg(probe.exitCode()).arg(*frames).arg(errors);
    return QString();
}

// The test PulseAudio's device input ("ZV_USB3_Audio") stops or resumes delivering.
inline bool suspendDeviceInput(bool suspend)
{
    return QProcess::execute(QStringLiteral("pactl"),
                             {QStringLiteral("suspend-source"), QStringLiteral("zv_test_uac"),
                              suspend ? QStringLiteral("1") : QStringLiteral("0")})
        == 0;
}

// The frames the console received while it recorded, and whether its recorder had said by then
// that its encoder fell behind and records every other frame from there on.
struct ReceivedFrames
{
    int count = 0;
    bool halved = false;
};

inline ReceivedFrames receivedFrames(const OrbelVideo &console, int firstFrame)
{
    ReceivedFrames received;
    received.count = OrbelVideoTestAccess::frameSerial(console) - firstFrame;
#ifdef ZV_HAVE_PIPELINE_RECORDER
    const auto *recorder = qobject_cast<const PipelineRecorder *>(OrbelVideoTestAccess::recorder(console));
    received.halved = recorder && recorder->recordsEveryOtherFrame();
#endif
    return received;
}

// Whether a recording holds every frame the console received while it ran, but for one in flight
// at either end (a rate of frames would not hold on a busy machine, which delivers fewer); of a
// recorder that said it records every other frame, at least half of them.
inline bool holdsReceivedFrames(int framesInFile, const ReceivedFrames &received)
{
    const int kept = received.halved ? (received.count + 1) / 2 : received.count;
    return framesInFile + 2 >= kept;
}

inline QString describe(const ReceivedFrames &received)
{
    return QStringLiteral("%1 received%2")
        .arg(received.count)
        .arg(received.halved ? QStringLiteral(", halved") : QString());
}

// How long a recording ran as a test sees it: from the recorder's RecordingState (at least) or
// from the click that started it (at most) to the moment "stop?" was answered, so time the console
// spends starting, or bringing up the box, counts as the recorder counts it.
class RecordedSpan
{
public:
    void clicked()
    {
        m_sinceClick.start();
        m_minS = m_maxS = 0;
    }
    void recording() { m_sinceRecording.start(); }
    void stopAnswered()
    {
        m_minS = m_sinceRecording.elapsed() / 1000.0;
        m_maxS = m_sinceClick.elapsed() / 1000.0;
    }
    double sinceRecordingS() const { return m_sinceRecording.elapsed() / 1000.0; }
    double minS() const { return m_minS; }
    double maxS() const { return m_maxS; }
    // Whether seconds lies within slack of the span.
    bool holds(double seconds, double slack) const { return seconds >= m_minS - slack && seconds <= m_maxS + slack; }
    QString text() const { return QStringLiteral("%1-%2 s").arg(m_minS, 0, 'f', 3).arg(m_maxS, 0, 'f', 3); }

private:
    QElapsedTimer m_sinceClick;
    QElapsedTimer m_sinceRecording;
    double m_minS = 0;
    double m_maxS = 0;
};

}   // namespace zvtest
