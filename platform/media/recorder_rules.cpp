/*
 * Holds the recorder's decisions as code without I/O: the choice of back end, the mapping of Qt
 * formats to GStreamer's, and the timestamps of sound chunks. Only SoundClock keeps state: each
 * stamp depends on the frames counted since its base time, so chunks must be stamped once each and
 * in order.
 */
#include "platform/media/recorder_rules.h"

#include <algorithm>

RecorderKind chooseRecorderKind(const QVersionNumber &runtimeQt, bool pipelineBuiltIn, const QString &override)
{
    // Tested first, so asking for "pipeline" in a build without it still gives Qt's recorder.
    if (override == QLatin1String("qt") || !pipelineBuiltIn)
        return RecorderKind::QtRecorder;
    if (override == QLatin1String("pipeline"))
        return RecorderKind::OwnPipeline;
    // Any other override text is ignored: 6.6.2 gives the own pipeline, 6.6.3 Qt's recorder.
    return runtimeQt < QVersionNumber(6, 6, 3) ? RecorderKind::OwnPipeline : RecorderKind::QtRecorder;
}

QString gstVideoFormatName(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P: return QStringLiteral("I420");
    case QVideoFrameFormat::Format_YV12: return QStringLiteral("YV12");
    case QVideoFrameFormat::Format_NV12: return QStringLiteral("NV12");
    case QVideoFrameFormat::Format_NV21: return QStringLiteral("NV21");
    case QVideoFrameFormat::Format_YUYV: return QStringLiteral("YUY2");
    case QVideoFrameFormat::Format_UYVY: return QStringLiteral("UYVY");
    case QVideoFrameFormat::Format_YUV422P: return QStringLiteral("Y42B");
    case QVideoFrameFormat::Format_ARGB8888: return QStringLiteral("ARGB");
    case QVideoFrameFormat::Format_XRGB8888: return QStringLiteral("xRGB");
    case QVideoFrameFormat::Format_BGRA8888: return QStringLiteral("BGRA");
    case QVideoFrameFormat::Format_BGRX8888: return QStringLiteral("BGRx");
    case QVideoFrameFormat::Format_ABGR8888: return QStringLiteral("ABGR");
    case QVideoFrameFormat::Format_XBGR8888: return QStringLiteral("xBGR");
    case QVideoFrameFormat::Format_RGBA8888: return QStringLiteral("RGBA");
    case QVideoFrameFormat::Format_RGBX8888: return QStringLiteral("RGBx");
    case QVideoFrameFormat::Format_Y8: return QStringLiteral("GRAY8");
    default: return QString();
    }
}

QString gstAudioCapsText(const QAudioFormat &format)
{
    if (!format.isValid())
        return QString();
    // Multi-byte samples are in the host's byte order, which the caps must name; U8 has none.
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    QString sample;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: sample = QStringLiteral("U8"); break;
    case QAudioFormat::Int16: sample = little ? QStringLiteral("S16LE") : QStringLiteral("S16BE"); break;
    case QAudioFormat::Int32: sample = little ? QStringLiteral("S32LE") : QStringLiteral("S32BE"); break;
    case QAudioFormat::Float: sample = little ? QStringLiteral("F32LE") : QStringLiteral("F32BE"); break;
    default: return QString();
    }
    QString caps = QStringLiteral("audio/x-raw,format=%1,layout=interleaved,rate=%2,channels=%3")
                       .arg(sample)
                       .arg(format.sampleRate())
                       .arg(format.channelCount());
    // Beyond stereo GStreamer needs a channel layout; none is known, so the channels go unpositioned.
    if (format.channelCount() > 2)
        caps += QStringLiteral(",channel-mask=(bitmask)0x0");
    return caps;
}

qint64 SoundClock::durationNs(qint64 frames) const
{
    // Multiplying before dividing keeps the precision; the rest is cut off, so one frame at 48000
    // Hz gives 20833 ns. stamp() converts the running total instead of adding up chunk durations,
    // so this loss does not build up.
    return m_rate > 0 ? frames * 1000000000LL / m_rate : 0;
}

SoundClock::Stamp SoundClock::stamp(qint64 nowNs, qint64 frames)
{
    const qint64 chunk = durationNs(frames);
    // Compares the read time with the chunk's end by count. At 48000 Hz with base 0 and 48000
    // frames counted, a chunk of 480 should end at 1010 ms. Read at 1050 ms it is 40 ms late and
    // still stamped 1000 ms; read at 1250 ms it is 240 ms late, so the count restarts and the
    // stamp is 1240 ms.
    const qint64 lateBy = nowNs - (m_baseNs + durationNs(m_counted) + chunk);
    const bool resync = m_started && (lateBy > kResyncGapNs || -lateBy > kBacklogNs);
    Stamp stamp;
    if (!m_started || resync) {
        m_resyncs += resync ? 1 : 0;
        m_started = true;
        m_counted = 0;
        m_baseNs = nowNs - chunk;
        if (m_baseNs < 0) {   // sound from before the recording started
            // Rounded up so that no kept frame begins before zero. At 48000 Hz, 480 frames read at
            // 4 ms give a base of -6 ms: 288 are skipped and 192 start at 0. The minimum covers a
            // chunk that lies wholly before the start.
            stamp.skipFrames = std::min(frames, (-m_baseNs * m_rate + 999999999) / 1000000000);
            m_baseNs = 0;
        }
    }
    stamp.ptsNs = m_baseNs + durationNs(m_counted);
    // Skipped frames stay out of the count, because the base is now the time of the first kept
    // one.
    m_counted += frames - stamp.skipFrames;
    return stamp;
}
