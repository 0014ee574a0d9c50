// The recorder's GStreamer pipelines ("zv-recorder") alive in this process, seen through
// GStreamer's "element-new" tracing hook: every recording that ends must let go of its pipeline.
#pragma once

#include <atomic>
#include <mutex>

#include <gst/gst.h>

namespace zvtest {

namespace recorder_pipeline_watch {

inline std::atomic<int> g_made{0};
inline std::atomic<int> g_alive{0};

inline void onElementNew(GObject *, GstClockTime, GstElement *element)
{
    if (!GST_IS_PIPELINE(element) || g_strcmp0(GST_OBJECT_NAME(element), "zv-recorder") != 0)
        return;
    ++g_made;
    ++g_alive;
    g_object_weak_ref(
        G_OBJECT(element), [](gpointer, GObject *) { --g_alive; }, nullptr);
}

namespace {

struct Watch
{
    GstTracer parent;
};
struct WatchClass
{
    GstTracerClass parent;
};
G_DEFINE_TYPE(Watch, zv_recorder_pipeline_watch, GST_TYPE_TRACER)
void zv_recorder_pipeline_watch_class_init(WatchClass *)
{ }
void zv_recorder_pipeline_watch_init(Watch *)
{ }

}   // namespace

}   // namespace recorder_pipeline_watch

// From the first call on, the pipelines made are counted, and those alive.
inline void watchRecorderPipelines()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        // Lives as long as the process: GStreamer keeps its hooks to the end.
        auto *tracer = GST_TRACER(
            g_object_new(recorder_pipeline_watch::zv_recorder_pipeline_watch_get_type(), nullptr));
        gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(recorder_pipeline_watch::onElementNew));
    });
}

inline int recorderPipelinesMade()
{
    return recorder_pipeline_watch::g_made;
}

inline int recorderPipelinesAlive()
{
    return recorder_pipeline_watch::g_alive;
}

}   // namespace zvtest
