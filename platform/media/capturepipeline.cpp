#include "platform/media/capturepipeline.h"
#include "platform/core/platform_log.h"

#include <gst/gst.h>

#include <QCamera>
#include <QCameraFormat>
#include <QDebug>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Names Qt 6.4's GStreamer backend gives its elements and bins.
constexpr char kQtVideoSinkType[] = "QGstVideoRendererSink";
constexpr char kQtVideoOutputBin[] = "videoOutput";
constexpr char kQtVideoSinkBin[] = "videoSinkBin";
constexpr char kQtCameraBin[] = "camerabin";
constexpr char kQueueType[] = "GstQueue";
constexpr char kJpegDecoderType[] = "GstJpegDec";
constexpr char kCapsFilterType[] = "GstCapsFilter";
constexpr char kQtCameraCapsFilter[] = "videoCapsFilter";
constexpr double kRateTolerance = 0.0001;
constexpr int kLeakyDownstream = 2;   // GstQueue's "leaky": drop the oldest buffer
constexpr int kDropsLogged = 5;

std::atomic<int> sinksTuned{0};
std::atomic<int> queuesTuned{0};
std::atomic<int> decodersGuarded{0};
std::atomic<quint64> framesDropped{0};
std::atomic<int> ratesAsked{0};

// The rate of the format being set, while setCameraFormatAtItsRate() waits for Qt to set the
// caps filter (Qt sets it from the camera's streaming thread and waits for it).
std::mutex pendingMutex;
double pendingFps = 0;

double pendingRate()
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    return pendingFps;
}

void setPendingRate(double fps)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingFps = fps;
}

bool named(GstObject *object, const char *name)
{
    gchar *own = gst_object_get_name(object);
    const bool same = own && std::strcmp(own, name) == 0;
    g_free(own);
    return same;
}

bool ofType(gpointer object, const char *typeName)
{
    return std::strcmp(G_OBJECT_TYPE_NAME(object), typeName) == 0;
}

// Age of the buffer at the decoder's input, in running time; -1 when it cannot be told.
qint64 bufferAgeNs(GstPad *pad, GstBuffer *buffer)
{
    GstElement *element = gst_pad_get_parent_element(pad);
    if (!element)
        return -1;
    qint64 age = -1;
    GstClock *clock = gst_element_get_clock(element);
    GstEvent *segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (clock && segmentEvent && GST_BUFFER_PTS_IS_VALID(buffer)) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(segmentEvent, &segment);
        const GstClockTime captured = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(element);
        if (GST_CLOCK_TIME_IS_VALID(captured) && now >= base)
            age = qint64(now - base) - qint64(captured);
    }
    if (segmentEvent)
        gst_event_unref(segmentEvent);
    if (clock)
        gst_object_unref(clock);
    gst_object_unref(element);
    return age;
}

// The decoder's input, on its streaming thread: whether the frame before was dropped.
struct DecoderInput
{
    bool previousDropped = false;
};

GstPadProbeReturn dropOldFrame(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *input = static_cast<DecoderInput *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_DURATION_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const qint64 age = bufferAgeNs(pad, buffer);
    const bool drop = age >= 0
        && isFrameTooOldToDecode(age, qint64(GST_BUFFER_DURATION(buffer)), input->previousDropped);
    input->previousDropped = drop;
    if (!drop)
        return GST_PAD_PROBE_OK;
    const quint64 dropped = framesDropped.fetch_add(1) + 1;
    if (dropped <= kDropsLogged)
        qCDebug(zvPlatform).noquote() << "[CapturePipeline] 解码前丢弃过期帧:" << age / 1000000.0 << "ms, 累计"
                                      << dropped;
    return GST_PAD_PROBE_DROP;
}

bool lacksRate(const GstCaps *caps)
{
    if (gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return false;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        if (!gst_structure_has_field(gst_caps_get_structure(caps, i), "framerate"))
            return true;
    }
    return false;
}

// "notify::caps" of Qt's camera caps filter: caps without a rate, set for a format of known
// rate, get that rate. Setting them notifies again, then with the rate in place.
void askForPendingRate(GObject *filter, GParamSpec *, gpointer)
{
    const double fps = pendingRate();
    if (fps <= 0)
        return;
    GstCaps *caps = nullptr;
    g_object_get(filter, "caps", &caps, nullptr);
    if (!caps)
        return;
    if (lacksRate(caps)) {
        const FrameRateRange range = frameRateRange(fps);
        GstCaps *withRate = gst_caps_copy(caps);
        for (guint i = 0; i < gst_caps_get_size(withRate); ++i)
            gst_structure_set(gst_caps_get_structure(withRate, i), "framerate", GST_TYPE_FRACTION_RANGE,
                              range.minNumerator, range.minDenominator, range.maxNumerator, range.maxDenominator,
                              nullptr);
        g_object_set(filter, "caps", withRate, nullptr);
        gst_caps_unref(withRate);
        ratesAsked.fetch_add(1);
        qCDebug(zvPlatform).noquote() << "[CapturePipeline] 相机格式带上帧率:" << fps;
    }
    gst_caps_unref(caps);
}

// "element-new": Qt names the caps filter of each camera's bin; it is watched from birth, as Qt
// may set a format before the camera starts.
void onElementNew(GObject *, GstClockTime, GstElement *element)
{
    if (element && ofType(element, kCapsFilterType) && named(GST_OBJECT(element), kQtCameraCapsFilter))
        g_signal_connect(element, "notify::caps", G_CALLBACK(askForPendingRate), nullptr);
}

void tune(GstObject *bin, GstElement *element)
{
    if (ofType(element, kQtVideoSinkType)) {
        g_object_set(element, "sync", FALSE, "qos", FALSE, nullptr);
        sinksTuned.fetch_add(1);
    } else if (ofType(element, kQueueType) && (named(bin, kQtVideoOutputBin) || named(bin, kQtVideoSinkBin))) {
        g_object_set(element, "leaky", kLeakyDownstream, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time",
                     guint64(0), nullptr);
        queuesTuned.fetch_add(1);
    } else if (ofType(element, kJpegDecoderType) && named(bin, kQtCameraBin)) {
        if (GstPad *sink = gst_element_get_static_pad(element, "sink")) {
            gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, dropOldFrame, new DecoderInput,
                              [](gpointer data) { delete static_cast<DecoderInput *>(data); });
            gst_object_unref(sink);
            decodersGuarded.fetch_add(1);
        }
    }
}

// "element-change-state-pre" of GStreamer's tracing: every element of the process, whenever Qt
// built it, leaves the NULL state inside its bin before it streams. Each is looked at once.
void onStateChange(GObject *, GstClockTime, GstElement *element, GstStateChange transition)
{
    static const GQuark seen = g_quark_from_static_string("zv-capture-tuning-seen");
    if (transition != GST_STATE_CHANGE_NULL_TO_READY || !element || g_object_get_qdata(G_OBJECT(element), seen))
        return;
    g_object_set_qdata(G_OBJECT(element), seen, GINT_TO_POINTER(1));
    if (GstObject *bin = gst_object_get_parent(GST_OBJECT(element))) {
        tune(bin, element);
        gst_object_unref(bin);
    }
}

// "bin-remove-pre": Qt 6.4 closes a camera by taking its bin, the tee and the video output out of
// the running pipeline and stopping them one by one, the camera first. A close while the output
// still negotiates (right after an open) hung there: the camera's streaming thread, which the stop
// waits for, waits in an allocation query behind the output's queues, and their thread waits in
// Qt's sink for the GUI thread to start its surface (a second, then again on each new try of the
// caps), while the GUI thread is the one stopping. Flushing the
// output first wakes the sink and makes the queues answer at once; the output is stopped right
// after, which clears the flush for the session's next camera.
void onBinRemove(GObject *, GstClockTime, GstBin *bin, GstElement *element)
{
    if (!bin || !element || !named(GST_OBJECT(element), kQtCameraBin) || GST_STATE(element) < GST_STATE_PAUSED)
        return;
    GstElement *output = gst_bin_get_by_name(bin, kQtVideoOutputBin);
    if (!output)
        return;
    if (GstPad *sink = gst_element_get_static_pad(output, "sink")) {
        gst_pad_send_event(sink, gst_event_new_flush_start());
        gst_object_unref(sink);
    }
    gst_object_unref(output);
}

struct ZvCaptureTracer
{
    GstTracer parent;
};
struct ZvCaptureTracerClass
{
    GstTracerClass parent;
};

G_DEFINE_TYPE(ZvCaptureTracer, zv_capture_tracer, GST_TYPE_TRACER)

void zv_capture_tracer_class_init(ZvCaptureTracerClass *)
{ }
void zv_capture_tracer_init(ZvCaptureTracer *)
{ }

}   // namespace

bool isFrameTooOldToDecode(qint64 ageNs, qint64 durationNs, bool previousDropped)
{
    return !previousDropped && durationNs > 0 && ageNs > 2 * durationNs;
}

void installCapturePipelineTuning()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        // The tracer lives as long as the process: GStreamer keeps its hooks to the end.
        auto *tracer = GST_TRACER(g_object_new(zv_capture_tracer_get_type(), nullptr));
        gst_tracing_register_hook(tracer, "element-change-state-pre", G_CALLBACK(onStateChange));
        gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(onElementNew));
        gst_tracing_register_hook(tracer, "bin-remove-pre", G_CALLBACK(onBinRemove));
        qCDebug(zvPlatform) << "[CapturePipeline] 已挂接 Qt 采集管线调整";
    });
}

CapturePipelineTuningCounts capturePipelineTuningCounts()
{
    return {sinksTuned.load(), queuesTuned.load(), decodersGuarded.load(), ratesAsked.load(), framesDropped.load()};
}

void setCameraFormatAtItsRate(QCamera &camera, const QCameraFormat &format)
{
    setPendingRate(format.isNull() ? 0.0 : double(format.maxFrameRate()));
    camera.setCameraFormat(format);
    setPendingRate(0.0);
}

FrameRateRange frameRateRange(double fps)
{
    FrameRateRange range;
    gst_util_double_to_fraction(fps * (1.0 - kRateTolerance), &range.minNumerator, &range.minDenominator);
    gst_util_double_to_fraction(fps * (1.0 + kRateTolerance), &range.maxNumerator, &range.maxDenominator);
    return range;
}
