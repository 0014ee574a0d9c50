/*
 * Decodes a recording as fast as it can be read and then measures a tone in its sound.
 * probeRecording builds a pipeline of a file source and a decodebin, and onPadAdded hangs a branch
 * on each picture or sound stream that appears. The sinks' callbacks fill one shared Collected
 * from GStreamer's streaming threads while the caller waits on the bus for the end or an error.
 * The result is taken out only after the pipeline has stopped. measureTone needs no pipeline: it
 * works on the collected samples alone.
 */
#include "recording_probe.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace zvtest {

namespace {

// Lives on probeRecording's stack and is handed to the callbacks as a raw pointer, so the pipeline
// must be stopped before it goes out of scope. The mutex is needed because pictures and sound can
// arrive on different threads.
struct Collected
{
    QMutex mutex;
    RecordingProbe probe;
    GstElement *pipeline = nullptr;
};

double seconds(GstClockTime t)
{
    // An invalid time becomes -1, the same value RecordingProbe starts with; 1500000000 ns becomes
    // 1.5.
    return GST_CLOCK_TIME_IS_VALID(t) ? double(t) / GST_SECOND : -1;
}

GstFlowReturn onVideo(GstAppSink *sink, gpointer data)
{
    auto *c = static_cast<Collected *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    const double t = seconds(GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
    QMutexLocker lock(&c->mutex);
    // The count before the increment is 0 only for the first picture, which sets the start. The
    // end takes the maximum, so a picture without a time (-1) cannot pull it back.
    if (c->probe.videoFrames++ == 0)
        c->probe.videoStartS = t;
    c->probe.videoEndS = std::max(c->probe.videoEndS, t);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn onSound(GstAppSink *sink, gpointer data)
{
    auto *c = static_cast<Collected *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        QMutexLocker lock(&c->mutex);
        const auto *f = reinterpret_cast<const float *>(map.data);
        const int n = int(map.size / sizeof(float));
        if (c->probe.soundStartS < 0)
            c->probe.soundStartS = seconds(GST_BUFFER_PTS(buffer));
        // The buffer's time marks its first sample, so its length is added: 1024 samples at 2.0 s
        // end at about 2.021 s. The sound is mono, so one float is one sample period.
        c->probe.soundEndS = seconds(GST_BUFFER_PTS(buffer)) + double(n) / kProbeRate;
        for (int i = 0; i < n; ++i)
            c->probe.sound.append(f[i]);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstElement *appSink(Collected *c, bool sound)
{
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    // Without this the sink would hold samples back to their playing time, and a recording would
    // take its full length to probe.
    g_object_set(sink, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = sound ? onSound : onVideo;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, c, nullptr);
    return sink;
}

// A decoded stream of decodebin: pictures to a counting sink, sound to mono float at 48 kHz.
void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *c = static_cast<Collected *>(data);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    const QByteArray name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    GstBin *bin = GST_BIN(c->pipeline);
    GstElement *first = nullptr;
    if (name.startsWith("video/")) {
        first = appSink(c, false);
        gst_bin_add(bin, first);
    } else if (name.startsWith("audio/")) {
        first = gst_element_factory_make("audioconvert", nullptr);
        GstElement *resample = gst_element_factory_make("audioresample", nullptr);
        GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
        GstCaps *mono = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,channels=1,rate=48000");
        g_object_set(filter, "caps", mono, nullptr);
        gst_caps_unref(mono);
        GstElement *sink = appSink(c, true);
        gst_bin_add_many(bin, first, resample, filter, sink, nullptr);
        gst_element_link_many(first, resample, filter, sink, nullptr);
        // Elements added to a running pipeline do not follow its state by themselves. The later
        // elements are started before the first one, and the pad is linked last, so no data
        // reaches an element that is not ready.
        gst_element_sync_state_with_parent(resample);
        gst_element_sync_state_with_parent(filter);
        gst_element_sync_state_with_parent(sink);
    } else {
        // Streams of other kinds stay unlinked and add nothing to the probe.
        return;
    }
    gst_element_sync_state_with_parent(first);
    GstPad *sinkPad = gst_element_get_static_pad(first, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

}   // namespace

RecordingProbe probeRecording(const QString &path)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    Collected c;
    c.pipeline = gst_pipeline_new(nullptr);
    GstElement *src = gst_element_factory_make("filesrc", nullptr);
    GstElement *decode = gst_element_factory_make("decodebin", nullptr);
    g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(c.pipeline), src, decode, nullptr);
    gst_element_link(src, decode);
    g_signal_connect(decode, "pad-added", G_CALLBACK(onPadAdded), &c);
    gst_element_set_state(c.pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(c.pipeline);
    // Blocks this thread without a main loop. The pipeline posts its end of stream only when every
    // sink has reached it, so both picture and sound are complete by then.
    GstMessage *end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    QString problem;
    if (!end) {
        problem = QStringLiteral("no end of stream within 60 s");
    } else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(end, &error, nullptr);
        problem = QString::fromUtf8(error->message);
        g_clear_error(&error);
    }
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    // Going to NULL stops the streaming threads, so no callback can touch c afterwards and the
    // probe can be moved out without the lock.
    gst_element_set_state(c.pipeline, GST_STATE_NULL);
    gst_object_unref(c.pipeline);
    RecordingProbe probe = std::move(c.probe);
    probe.problem = problem;
    return probe;
}

namespace {

// Power of sound[begin, begin + n) at hz, scaled so that a sine of amplitude a gives a*a/2.
double tonePower(const QVector<float> &sound, int begin, int n, double hz)
{
    // Correlates the samples with a cosine and a sine at hz. Over whole periods a sine of
    // amplitude a gives a magnitude of a*n/2, hence 0.125 for a = 0.5, which equals its mean
    // square and can be compared with a window's total power.
    const double w = 2 * M_PI * hz / kProbeRate;
    double re = 0;
    double im = 0;
    for (int i = 0; i < n; ++i) {
        re += sound[begin + i] * std::cos(w * i);
        im -= sound[begin + i] * std::sin(w * i);
    }
    return 2 * (re * re + im * im) / (double(n) * n);
}

// Frequency from the rising zero crossings of sound[begin, end), interpolated.
double crossingFrequency(const QVector<float> &sound, int begin, int end)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (int i = begin + 1; i < end; ++i) {
        if (sound[i - 1] < 0 && sound[i] >= 0) {
            // Straight line between the two samples: -0.2 followed by 0.6 crosses a quarter of the
            // way, at i - 1 + 0.25.
            const double t = (i - 1) + sound[i - 1] / (sound[i - 1] - sound[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // Crossings enclose one period fewer than their number: 101 of them spread over 4800 samples
    // give 100 * 48000 / 4800 = 1000 Hz. Fewer than two enclose none, and the result is 0.
    return crossings > 1 ? (crossings - 1) * kProbeRate / (last - first) : 0;
}

}   // namespace

ToneFacts measureTone(const QVector<float> &sound, double toneHz)
{
    // 2400 samples, or 50 ms, so a window index divided by 20 is a time in seconds. A remainder
    // shorter than a window is not examined.
    constexpr int kWindow = kProbeRate / 20;
    ToneFacts facts;
    int runBegin = -1;
    int bestBegin = 0;
    int bestEnd = 0;
    int gapBegin = 0;
    const int windows = int(sound.size() / kWindow);
    // One pass more than there are windows: the last has tone false and so closes a run that
    // reaches the end of the sound.
    for (int w = 0; w <= windows; ++w) {
        bool tone = false;
        if (w < windows) {
            const int at = w * kWindow;
            double total = 0;
            for (int i = 0; i < kWindow; ++i)
                total += double(sound[at + i]) * sound[at + i];
            total /= kWindow;
            // The floor on total keeps near silence from counting; above it, the tone must carry
            // more than 80 percent of the window's power.
            tone = total > 1e-5 && tonePower(sound, at, kWindow, toneHz) > 0.8 * total;
        }
        if (tone) {
            facts.toneS += double(kWindow) / kProbeRate;
            if (runBegin < 0) {
                runBegin = w;
                // A gap from window 10 to 15 is reported as 0.5 to 0.75 s. Since gapBegin starts
                // at 0, silence before the first tone counts as well.
                if (w - gapBegin >= 4)
                    facts.gaps.append({double(gapBegin) / 20, double(w) / 20});
            }
        } else if (runBegin >= 0) {
            if (w - runBegin > bestEnd - bestBegin) {
                bestBegin = runBegin;
                bestEnd = w;
            }
            runBegin = -1;
            gapBegin = w;
        }
    }
    // Handles a gap that lasts to the end, which no later tone closes. With no tone found at all,
    // the list stays empty and toneS is 0.
    if (runBegin < 0 && windows - gapBegin >= 4 && facts.toneS > 0)
        facts.gaps.append({double(gapBegin) / 20, double(windows) / 20});
    // Away from the run's edges, where the sound may start or stop mid-wave.
    if (bestEnd - bestBegin > 4)
        facts.frequencyHz = crossingFrequency(sound, (bestBegin + 2) * kWindow, (bestEnd - 2) * kWindow);
    return facts;
}

}   // namespace zvtest
