#include "platform/media/pipeline_recorder.h"

#include "platform/core/log_text.h"
#include "platform/core/platform_log.h"
#include "platform/media/gst_frames.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

#include <gst/app/gstappsrc.h>

namespace {

const char kTag[] = "[RecorderPipeline]";
constexpr int kStopWaitMs = 8000;   // like the console's wait for a recorder to stop
constexpr GstClockTime kStartWait = 3 * GST_SECOND;
// The index is rewritten every second into room reserved for a little over the console's
// 30-minute limit, so the file plays up to its last second whenever writing stops.
constexpr guint64 kReservedDuration = 31 * 60 * GST_SECOND;
constexpr guint64 kIndexUpdatePeriod = GST_SECOND;
// The room's bytes a second of recording. The pictures are stamped as they come, so no two
// durations are alike: each takes its size and its duration (12 bytes), up to 60 a second (the
// most the console captures), and the chunks besides. The sound's frames take their sizes: 47 a
// second at 48 kHz, 94 at 96 kHz. mp4mux's own 550 bytes a track were too few for a picture track
// alone: a recording without sound ran out of room after 25 of its 30 minutes, and the muxer's
// error then lost the whole file.
constexpr guint kPictureIndexBytesPerSecond = 1000;
constexpr guint kSoundIndexBytesPerSecond = 500;
constexpr GstClockTime kHoldAfter = 5 * GST_MSECOND;
constexpr int kQueuedFrames = 60;   // a second at 60 fps waits for the encoder at most
// An encoder this many frames behind records every other frame from then on: a steady half rate
// it can keep up with rather than losing frames at random.
constexpr guint64 kBehindFrames = kQueuedFrames / 2;
const char kEncoderThreads[] = "4";
std::atomic<quint64> g_generation{0};

QString trText(const char *text)
{
    return QCoreApplication::translate("RecorderPipeline", text);
}

QByteArray videoEncoderName()
{
    // A test names an absent encoder here to see a recording that cannot start.
    const QByteArray name = qgetenv("ZAVRION_RECORDER_VIDEO_ENCODER");
    return name.isEmpty() ? QByteArrayLiteral("x264enc") : name;
}

guint64 reservedDuration()
{
    // A test shortens the room to reach its end in seconds rather than minutes.
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZAVRION_RECORDER_RESERVED_SECONDS", &ok);
    return ok && seconds > 0 ? guint64(seconds) * GST_SECOND : kReservedDuration;
}

// The room for the index, shared by the tracks, as mp4mux reserves it: per track and second.
void reserveIndexRoom(GstElement *mux, bool withSound)
{
    const guint perSecond = kPictureIndexBytesPerSecond + (withSound ? kSoundIndexBytesPerSecond : 0);
    g_object_set(mux, "reserved-max-duration", reservedDuration(), "reserved-moov-update-period", kIndexUpdatePeriod,
                 "reserved-bytes-per-sec", perSecond / (withSound ? 2 : 1), nullptr);
}

GstElement *addElement(GstElement *pipeline, const QByteArray &factory, QString *error)
{
    GstElement *element = gst_element_factory_make(factory.constData(), nullptr);
    if (!element) {
        *error = trText("缺少 GStreamer 元件: %1").arg(QString::fromLatin1(factory));
        return nullptr;
    }
    gst_bin_add(GST_BIN(pipeline), element);
    return element;
}

// Adds the factories' elements and links them in order; the first and last are returned.
bool addChain(GstElement *pipeline, const QList<QByteArray> &factories, QList<GstElement *> *chain, QString *error)
{
    for (const QByteArray &factory : factories) {
        GstElement *element = addElement(pipeline, factory, error);
        if (!element)
            return false;
        if (!chain->isEmpty() && !gst_element_link(chain->last(), element)) {
            *error = trText("无法连接 GStreamer 元件: %1 → %2")
                         .arg(QString::fromLatin1(factories.at(chain->size() - 1)), QString::fromLatin1(factory));
            return false;
        }
        chain->append(element);
    }
    return true;
}

bool setObjectArg(GstElement *element, const char *property, const char *value)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
        return false;
    gst_util_set_object_arg(G_OBJECT(element), property, value);
    return true;
}

bool linkToMux(GstElement *last, GstElement *mux, QString *error)
{
    if (gst_element_link(last, mux))
        return true;
    *error = trText("无法连接 GStreamer 元件: %1 → %2").arg(QStringLiteral("queue"), QStringLiteral("mp4mux"));
    return false;
}

bool isWriteError(const GError *error)
{
    if (error->domain != GST_RESOURCE_ERROR)
        return false;
    switch (error->code) {
    case GST_RESOURCE_ERROR_NO_SPACE_LEFT:
    case GST_RESOURCE_ERROR_WRITE:
    case GST_RESOURCE_ERROR_SEEK:
    case GST_RESOURCE_ERROR_SYNC:
    case GST_RESOURCE_ERROR_CLOSE: return true;
    default: return false;
    }
}

// A sync handler that drops a message owns it: kept, it would keep its source element, and with
// it the whole pipeline of every recording, alive.
GstBusSyncReply dropMessage(GstMessage *message)
{
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}   // namespace

PipelineRecorder::PipelineRecorder()
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    gst_video_info_init(&m_videoInfo);
    m_eosWait.setSingleShot(true);
    connect(&m_eosWait, &QTimer::timeout, this, [this] {
        qCWarning(zvPlatform) << kTag << "等待录制结束超时，强制停止";
        finish();
    });
}

PipelineRecorder::~PipelineRecorder()
{
    teardown();
}

// ---- start ----

void PipelineRecorder::record(const QString &path)
{
    if (m_state != QMediaRecorder::StoppedState)
        return;
    QString error;
    if (!build(path, &error) || !startPlaying(&error)) {
        teardown();
        qCWarning(zvPlatform).noquote() << kTag << "录制管线启动失败:" << error;
        emit errorOccurred(QMediaRecorder::ResourceError, error);
        return;
    }
    qCDebug(zvPlatform).noquote() << kTag << "开始录制到" << path << "声音:" << (m_soundSrc != nullptr);
    m_state = QMediaRecorder::RecordingState;
    emit recorderStateChanged(m_state);
}

bool PipelineRecorder::build(const QString &path, QString *error)
{
    m_generation = ++g_generation;
    m_framesPushed = 0;
    m_frameIndex = 0;
    m_frameDivisor = 1;
    m_framesSkipped = 0;
    m_framesEncoded = 0;
    m_pipeline = gst_pipeline_new("zv-recorder");
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, &PipelineRecorder::onBusSync, this, nullptr);
    gst_object_unref(bus);

    GstElement *mux = addElement(m_pipeline, "mp4mux", error);
    m_fileSink = mux ? addElement(m_pipeline, "filesink", error) : nullptr;
    if (!m_fileSink)
        return false;
    g_object_set(m_fileSink, "location", QFile::encodeName(path).constData(), nullptr);
    if (!gst_element_link(mux, m_fileSink)) {
        *error = trText("无法连接 GStreamer 元件: %1 → %2").arg(QStringLiteral("mp4mux"), QStringLiteral("filesink"));
        return false;
    }
    if (!buildVideoBranch(mux, error))
        return false;
    const QString soundCaps = gstAudioCapsText(m_soundFormat);
    if (!soundCaps.isEmpty() && !buildSoundBranch(mux, soundCaps, error))
        return false;
    reserveIndexRoom(mux, m_soundSrc != nullptr);
    return true;
}

bool PipelineRecorder::buildVideoBranch(GstElement *mux, QString *error)
{
    QList<GstElement *> chain;
    if (!addChain(m_pipeline,
                  {"appsrc", "queue", "videoconvert", "capsfilter", videoEncoderName(), "h264parse", "queue"}, &chain,
                  error))
        return false;
    m_videoSrc = chain.first();
    g_object_set(m_videoSrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "max-bytes", guint64(0),
                 "max-buffers", guint64(kQueuedFrames), nullptr);
    // An encoder that falls behind loses the oldest frames rather than growing without bound (a
    // limit in time drops frames while the encoder starts up: they carry no duration).
    setObjectArg(m_videoSrc, "leaky-type", "downstream");
    GstCaps *yuv420 = gst_caps_from_string("video/x-raw,format=(string){I420,NV12}");
    g_object_set(chain.at(3), "caps", yuv420, nullptr);
    gst_caps_unref(yuv420);
    // veryfast fell behind 1080p60 by up to a third of the frames on a busy machine, at 1.3 cores;
    // ultrafast keeps up at about half of that.
    setObjectArg(chain.at(4), "speed-preset", "ultrafast");
    setObjectArg(chain.at(4), "tune", "zerolatency");
    // zerolatency cuts each picture into one slice per thread, by default one and a half per core:
    // on a busy machine every picture then waits for its slowest slice, and 1080p60 fell behind
    // (under 100 pictures a second on 15 cores). A few slices keep several times 60.
    setObjectArg(chain.at(4), "threads", kEncoderThreads);
    GstPad *encoded = gst_element_get_static_pad(chain.last(), "src");
    gst_pad_add_probe(
        encoded, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer self) {
            static_cast<PipelineRecorder *>(self)->m_framesEncoded += 1;
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(encoded);
    return linkToMux(chain.last(), mux, error);
}

bool PipelineRecorder::buildSoundBranch(GstElement *mux, const QString &caps, QString *error)
{
    QList<GstElement *> chain;
    if (!addChain(m_pipeline,
                  {"appsrc", "queue", "audiorate", "audioconvert", "audioresample", "avenc_aac", "aacparse", "queue"},
                  &chain, error))
        return false;
    m_soundSrc = chain.first();
    GstCaps *soundCaps = gst_caps_from_string(caps.toLatin1().constData());
    g_object_set(m_soundSrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "caps", soundCaps,
                 nullptr);
    gst_caps_unref(soundCaps);
    // A gap after a suspended input becomes silence, so picture and sound stay together.
    g_object_set(chain.at(2), "skip-to-first", TRUE, nullptr);
    m_soundClock.emplace(m_soundFormat.sampleRate());
    return linkToMux(chain.last(), mux, error);
}

bool PipelineRecorder::startPlaying(QString *error)
{
    const auto firstError = [this] {
        QMutexLocker lock(&m_errorMutex);
        return m_firstError;
    };
    // A live pipeline's sink prerolls only on its first buffer: the sources are what must run.
    const auto running = [](GstElement *source) {
        GstState state = GST_STATE_NULL;
        return !source
            || (gst_element_get_state(source, &state, nullptr, kStartWait) != GST_STATE_CHANGE_FAILURE
                && state == GST_STATE_PLAYING);
    };
    const bool started = gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE
        && running(m_videoSrc) && running(m_soundSrc);
    if (!started || !firstError().isEmpty()) {
        *error = firstError();
        if (error->isEmpty())
            *error = trText("录制管线未能启动");
        return false;
    }
    m_clock = gst_pipeline_get_clock(GST_PIPELINE(m_pipeline));
    m_baseTime = gst_element_get_base_time(m_pipeline);
    return m_clock != nullptr;
}

// ---- data ----

qint64 PipelineRecorder::runningTimeNs() const
{
    if (!m_clock)
        return 0;
    const GstClockTime now = gst_clock_get_time(m_clock);
    return now > m_baseTime ? qint64(now - m_baseTime) : 0;
}

qint64 PipelineRecorder::duration() const
{
    return m_state == QMediaRecorder::RecordingState && !m_stopping ? runningTimeNs() / 1000000 : m_durationMs;
}

bool PipelineRecorder::setVideoCaps(const QVideoFrameFormat &format)
{
    if (!gstVideoInfoForFrame(format, &m_videoInfo))
        return false;
    if (format.frameRate() > 0) {
        gst_util_double_to_fraction(format.frameRate(), &GST_VIDEO_INFO_FPS_N(&m_videoInfo),
                                    &GST_VIDEO_INFO_FPS_D(&m_videoInfo));
    }
    GstCaps *caps = gst_video_info_to_caps(&m_videoInfo);
    gst_app_src_set_caps(GST_APP_SRC(m_videoSrc), caps);
    // Frames go into buffers that come back once encoded: no fresh megabytes for every frame.
    GstBufferPool *pool = gst_buffer_pool_new();
    GstStructure *config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, guint(GST_VIDEO_INFO_SIZE(&m_videoInfo)), 4, 0);
    gst_caps_unref(caps);
    if (gst_buffer_pool_set_config(pool, config) && gst_buffer_pool_set_active(pool, TRUE))
        m_framePool = pool;
    else
        gst_object_unref(pool);
    m_videoFormat = format;
    m_videoCapsSet = true;
    return true;
}

void PipelineRecorder::addVideoFrame(const QVideoFrame &frame)
{
    if (m_state != QMediaRecorder::RecordingState || m_stopping || !frame.isValid())
        return;
    const QVideoFrameFormat format = frame.surfaceFormat();
    const bool sameFormat = m_videoCapsSet && format.pixelFormat() == m_videoFormat.pixelFormat()
        && format.frameSize() == m_videoFormat.frameSize();
    if (!sameFormat && (m_videoCapsSet || !setVideoCaps(format))) {
        if (!std::exchange(m_formatChangeLogged, true))
            qCWarning(zvPlatform) << kTag << "跳过无法录制的帧格式:" << format.pixelFormat() << format.frameSize();
        return;
    }
    // (The encoder's start, before its first picture, does not count.)
    if (m_frameDivisor == 1 && m_framesEncoded > 0
        && gst_app_src_get_current_level_buffers(GST_APP_SRC(m_videoSrc)) >= kBehindFrames) {
        m_frameDivisor = 2;
        qCWarning(zvPlatform).noquote() << kTag << "编码跟不上，录制帧率减半:" << format.frameRate() / 2 << "fps";
    }
    if (m_frameIndex++ % m_frameDivisor != 0)
        return;
    GstBuffer *buffer = nullptr;
    if (!m_framePool || gst_buffer_pool_acquire_buffer(m_framePool, &buffer, nullptr) != GST_FLOW_OK) {
        ++m_framesSkipped;
        return;
    }
    if (!gstCopyFrame(frame, m_videoInfo, buffer)) {
        gst_buffer_unref(buffer);
        ++m_framesSkipped;
        return;
    }
    GST_BUFFER_PTS(buffer) = GstClockTime(runningTimeNs());
    if (m_lastFrame)
        gst_buffer_unref(m_lastFrame);
    m_lastFrame = gst_buffer_ref(buffer);
    gst_app_src_push_buffer(GST_APP_SRC(m_videoSrc), buffer);
    ++m_framesPushed;
}

// The last picture stays until the recording ends, however long ago it came (a stalled stream).
void PipelineRecorder::holdLastFrameToEnd()
{
    const GstClockTime now = GstClockTime(runningTimeNs());
    if (!m_lastFrame || now < GST_BUFFER_PTS(m_lastFrame) + kHoldAfter)
        return;
    GstBuffer *copy = gst_buffer_copy(m_lastFrame);
    GST_BUFFER_PTS(copy) = now;
    gst_app_src_push_buffer(GST_APP_SRC(m_videoSrc), copy);
}

void PipelineRecorder::addSound(const QByteArray &pcm)
{
    const int frameBytes = m_soundFormat.bytesPerFrame();
    if (m_state != QMediaRecorder::RecordingState || m_stopping || !m_soundSrc || frameBytes <= 0)
        return;
    m_soundRest += pcm;
    const qint64 frames = m_soundRest.size() / frameBytes;
    if (frames == 0)
        return;
    const int resyncs = m_soundClock->resyncs();
    const SoundClock::Stamp stamp = m_soundClock->stamp(runningTimeNs(), frames);
    if (m_soundClock->resyncs() != resyncs)
        qCDebug(zvPlatform) << kTag << "声音中断后重新对时";
    const qint64 kept = frames - stamp.skipFrames;
    if (kept > 0) {
        GstBuffer *buffer = gst_buffer_new_memdup(m_soundRest.constData() + stamp.skipFrames * frameBytes,
                                                  gsize(kept * frameBytes));
        GST_BUFFER_PTS(buffer) = GstClockTime(stamp.ptsNs);
        GST_BUFFER_DURATION(buffer) = GstClockTime(m_soundClock->durationNs(kept));
        gst_app_src_push_buffer(GST_APP_SRC(m_soundSrc), buffer);
    }
    m_soundRest.remove(0, int(frames * frameBytes));
}

// ---- stop ----

void PipelineRecorder::stop()
{
    if (m_state != QMediaRecorder::RecordingState || m_stopping)
        return;
    m_durationMs = duration();
    holdLastFrameToEnd();
    m_stopping = true;
    gst_app_src_end_of_stream(GST_APP_SRC(m_videoSrc));
    if (m_soundSrc)
        gst_app_src_end_of_stream(GST_APP_SRC(m_soundSrc));
    m_eosWait.start(kStopWaitMs);
}

void PipelineRecorder::finish()
{
    if (!m_stopping)
        m_durationMs = duration();
    const quint64 encoded = m_framesEncoded.load();
    qCDebug(zvPlatform) << kTag << "录制结束，帧数:" << m_framesPushed << "写入:" << encoded
                        << "时长(ms):" << m_durationMs;
    if (m_framesSkipped > 0)
        qCWarning(zvPlatform) << kTag << "无法复制的帧:" << m_framesSkipped;
    if (encoded < m_framesPushed)
        qCWarning(zvPlatform) << kTag << "编码跟不上，录制丢帧:" << (m_framesPushed - encoded) << "/" << m_framesPushed;
    teardown();
    m_state = QMediaRecorder::StoppedState;
    emit recorderStateChanged(m_state);
}

void PipelineRecorder::teardown()
{
    m_eosWait.stop();
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_pipeline);
    }
    if (m_clock)
        gst_object_unref(m_clock);
    if (m_lastFrame)
        gst_buffer_unref(m_lastFrame);
    m_lastFrame = nullptr;
    if (m_framePool) {
        gst_buffer_pool_set_active(m_framePool, FALSE);
        gst_object_unref(m_framePool);
    }
    m_framePool = nullptr;
    m_pipeline = m_videoSrc = m_soundSrc = m_fileSink = nullptr;
    m_clock = nullptr;
    m_generation = 0;
    m_soundClock.reset();
    m_soundRest.clear();
    m_videoCapsSet = false;
    m_stopping = false;
    QMutexLocker lock(&m_errorMutex);
    m_firstError.clear();
}

// ---- bus ----

// Streaming threads: what matters goes to the GUI thread as a note of this pipeline's generation.
GstBusSyncReply PipelineRecorder::onBusSync(GstBus *, GstMessage *message, gpointer self)
{
    auto *recorder = static_cast<PipelineRecorder *>(self);
    BusNote note;
    note.type = GST_MESSAGE_TYPE(message);
    note.generation = recorder->m_generation;
    if (note.type == GST_MESSAGE_ERROR || note.type == GST_MESSAGE_WARNING) {
        GError *error = nullptr;
        gchar *detail = nullptr;
        if (note.type == GST_MESSAGE_ERROR)
            gst_message_parse_error(message, &error, &detail);
        else
            gst_message_parse_warning(message, &error, &detail);
        note.text = QString::fromUtf8(error->message);
        note.detail = QString::fromUtf8(detail ? detail : "");
        note.writeFailed = note.type == GST_MESSAGE_ERROR
            && GST_MESSAGE_SRC(message) == GST_OBJECT(recorder->m_fileSink) && isWriteError(error);
        g_clear_error(&error);
        g_free(detail);
        if (note.type == GST_MESSAGE_ERROR) {
            QMutexLocker lock(&recorder->m_errorMutex);
            if (recorder->m_firstError.isEmpty())
                recorder->m_firstError = note.text;
        }
    } else if (note.type != GST_MESSAGE_EOS) {
        return dropMessage(message);
    }
    QMetaObject::invokeMethod(
        recorder, [recorder, note] { recorder->onBusNote(note); }, Qt::QueuedConnection);
    return dropMessage(message);
}

void PipelineRecorder::onBusNote(const BusNote &note)
{
    if (!m_pipeline || note.generation != m_generation || m_state != QMediaRecorder::RecordingState)
        return;
    if (note.type == GST_MESSAGE_WARNING) {
        qCWarning(zvPlatform).noquote() << kTag << "录制管线警告:" << logSafe(note.text) << logSafe(note.detail);
        return;
    }
    if (note.type == GST_MESSAGE_EOS) {
        if (m_stopping)
            finish();
        return;
    }
    qCWarning(zvPlatform).noquote() << kTag << "录制管线错误:" << logSafe(note.text) << logSafe(note.detail);
    // Once pictures are in the file, its index (rewritten every second) makes what came before the
    // error playable: the recording is cut short, not lost.
    if (note.writeFailed || m_framesEncoded.load() > 0) {
        emit writeFailed(note.text);
        finish();
        return;
    }
    m_durationMs = duration();
    teardown();
    m_state = QMediaRecorder::StoppedState;
    emit errorOccurred(QMediaRecorder::ResourceError, note.text);
}
