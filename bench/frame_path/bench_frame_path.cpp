// The console's frame path on the fake camera's desktop picture (text, gradients, a photo; MJPEG
// 4:2:2 of a real screen's size), against the bare pipeline on the same camera:
//   camera ! jpegdec ! videoconvert ! fakesink sync=true
// For 720p60, 1080p60 and 2160p30: frames painted (console 1280x720 in a window) or reaching the
// sink (bare pipeline), and CPU time per frame of this process, with the X server's beside it.
// Beside it, the bare pipeline doing the console's own work on each frame in GStreamer's elements
// (scaled to the drawn size and converted to BGRx: videoscale ! videoconvert), to tell that work
// from the console's overhead.
// Goals: every frame painted; CPU per frame at most 1.15 times the bare pipeline's, the console's
// sound path stopped as the bare pipeline has none (with it, as printed beside); CPU per frame
// growing no faster than the pixel count from 720p to 2160p. Then the time from openCamera to the
// first painted frame against the bare pipeline's start to its first frame (goal at most 2 times).
// Under Xvfb with GLX, last: a raw NV12 camera shown by the painter and by the OpenGL surface.
// Under Xvfb, then: the frame window against the painted widget ("window"); and "rates": a
// 640x360 MJPEG camera whose square moves every frame, listed at 30 then 60, 60 then 30, 25 then
// 50, 50 then 25 and 60 alone, against the rate the console chose for it: the frames that reached
// the console, those it painted, the rate its status bar shows, and how often the picture changed
// on the screen, read across the square's path from a thread of its own (goal within 5 %).
// With "memory" on the command line (or no case named): the process's resident memory while the
// console shows 1080p60, after 10 s and after 60 s (it must stay flat).
// The camera lists each size at half the rate first, then at the case's rate.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/common/bench_cpu.h"
#include "bench/common/screen_changes.h"
#include "env/event_loop.h"
#include "env/process_memory.h"
#include "fakecamcontrol.h"
#include "orbelvideo_test_access.h"
#include "status_main_window.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

constexpr int kWarmUpMs = 1000;
constexpr int kMeasureMs = 4000;
constexpr int kRounds = 3;   // odd, so that the median is a round's own figure
constexpr int kOpenRuns = 3;
constexpr double kCpuGoal = 1.15;
constexpr int kMemoryEarlyS = 10;
constexpr int kMemoryLateS = 60;
constexpr double kOpenGoal = 2.0;
constexpr int kRatesMs = 3000;
constexpr int kScreenReadUs = 2000;
constexpr double kRateTolerance = 0.05;
const QSize kConsoleSize(1280, 720);
const QSize kRatesSize(640, 360);

struct Case
{
    const char *name;
    QSize size;
    int fps;
};

struct Figures
{
    double seconds = 0;
    qint64 delivered = 0;   // frames that reached the console (or the bare sink)
    qint64 shown = 0;       // frames painted (or reaching the bare sink)
    double cpuMs = 0;       // this process
    double xMs = 0;         // the X server
    QMap<QString, double> threadMs;
    double perFrame(double ms) const { return shown ? ms / shown : 0; }
};

// CPU time of the X server (tests/env/test-env.sh gives its pid); 0 when unknown.
double xServerMsNow()
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(qEnvironmentVariable("ZV_XVFB_PID")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 13 ? 0
                              : (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// CPU time of this process's threads by kind: the GUI thread, the thread pool, GStreamer's
// streaming threads, OpenGL's rasteriser and the rest.
QMap<QString, double> threadMsNow()
{
    QMap<QString, double> ms;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        const QByteArray comm = text.mid(text.indexOf('(') + 1, text.lastIndexOf(')') - text.indexOf('(') - 1);
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        QString kind = QStringLiteral("other");
        if (tid.toLongLong() == getpid())
            kind = QStringLiteral("GUI");
        else if (comm.startsWith("Thread (pooled)"))
            kind = QStringLiteral("pool");
        else if (comm.contains(':'))   // "element:src", cut to 15 characters
            kind = QStringLiteral("GStreamer");
        else if (comm.startsWith("llvmpipe") || comm.startsWith("gallium"))
            kind = QStringLiteral("OpenGL");
        ms[kind] += (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
    }
    return ms;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString capsOf(const Case &c)
{
    return QStringLiteral("image/jpeg,width=%1,height=%2,framerate=%3/1")
        .arg(c.size.width())
        .arg(c.size.height())
        .arg(c.fps);
}

// The camera as the only one listed, after none was.
bool listOnly(FakeCamControl &control, const FakeCamera &cam)
{
    control.setCameras({});
    if (!QTest::qWaitFor([] { return QMediaDevices::videoInputs().isEmpty(); }, 10000))
        return false;
    control.setCameras({cam});
    return QTest::qWaitFor([] { return QMediaDevices::videoInputs().size() == 1; }, 10000);
}

bool useCamera(FakeCamControl &control, const Case &c, const QString &format = QStringLiteral("MJPEG"))
{
    FakeCamera cam = FakeCamControl::captureDevice();
    // Half the rate listed first for the same size, as UVC drivers list several rates: the
    // console must run the camera at the rate it chose, not the first one listed.
    cam.formats = {{format, c.size, c.fps / 2.0}, {format, c.size, double(c.fps)}};
    cam.desktop = true;
    return listOnly(control, cam);
}

// The bare pipeline on the same camera element, counting the frames that reach its sink.
class BarePipeline
{
public:
    // The camera's caps and what follows the source up to the sink.
    explicit BarePipeline(const Case &c, bool converting = false)
        : BarePipeline(capsOf(c),
                       converting ? QStringLiteral("jpegdec ! videoscale ! videoconvert ! "
                                                   "video/x-raw,format=BGRx,width=%1,height=%2")
                                        .arg(kConsoleSize.width())
                                        .arg(kConsoleSize.height())
                                  : QStringLiteral("jpegdec ! videoconvert"))
    { }
    BarePipeline(const QString &caps, const QString &chain)
    {
        const QString description = QStringLiteral("zvfakecamsrc device-path=/dev/zvfake0 desktop=true caps=\"%1\" ! "
                                                   "%2 ! fakesink name=out sync=true signal-handoffs=true")
                                        .arg(caps, chain);
        m_pipeline = gst_parse_launch(qPrintable(description), nullptr);
        if (!m_pipeline)
            return;
        GstElement *out = gst_bin_get_by_name(GST_BIN(m_pipeline), "out");
        g_signal_connect(out, "handoff", G_CALLBACK(+[](GstElement *, GstBuffer *, GstPad *, gpointer counter) {
                             static_cast<std::atomic<qint64> *>(counter)->fetch_add(1);
                         }),
                         &m_frames);
        gst_object_unref(out);
    }
    ~BarePipeline()
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }
    bool start()
    {
        return m_pipeline && gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    qint64 frames() const { return m_frames.load(); }

private:
    GstElement *m_pipeline = nullptr;
    std::atomic<qint64> m_frames{0};
};

template<typename Delivered, typename Shown> Figures measure(Delivered delivered, Shown shown)
{
    zvtest::runEventLoop(kWarmUpMs);
    const qint64 d0 = delivered(), s0 = shown();
    const double cpu0 = zvbench::cpuMsNow(), x0 = xServerMsNow();
    const QMap<QString, double> threads0 = threadMsNow();
    QElapsedTimer clock;
    clock.start();
    zvtest::runEventLoop(kMeasureMs);
    Figures f;
    f.seconds = clock.elapsed() / 1000.0;
    f.cpuMs = zvbench::cpuMsNow() - cpu0;
    f.xMs = xServerMsNow() - x0;
    f.threadMs = threadMsNow();
    for (auto it = f.threadMs.begin(); it != f.threadMs.end(); ++it)
        it.value() -= threads0.value(it.key());
    f.delivered = delivered() - d0;
    f.shown = shown() - s0;
    return f;
}

// firstFrameMs, when given: the time from the start to the first frame at the sink.
bool measureBare(const Case &c, Figures *figures, double *firstFrameMs, bool converting = false)
{
    BarePipeline pipeline(c, converting);
    QElapsedTimer clock;
    clock.start();
    if (!pipeline.start() || !zvtest::runEventLoopUntil([&] { return pipeline.frames() > 0; }, 10000))
        return false;
    if (firstFrameMs)
        *firstFrameMs = clock.nsecsElapsed() / 1e6;
    *figures = measure([&] { return pipeline.frames(); }, [&] { return pipeline.frames(); });
    return true;
}

// The console in the program's kind of main window at kConsoleSize, shown until it has painted a
// frame of the camera it opens.
bool showConsole(StatusMainWindow &window)
{
    window.console->setFixedSize(kConsoleSize);
    window.show();
    return runEventLoopUntil([&] { return A::paintedFrames(*window.console) > 0; }, 15000);
}

// A console in a main window, as the program shows it, opens the camera; its painted frames are
// counted. With muted, it is measured a second time with its sound path stopped (the test
// environment's capture-device input plays through it as a real device's sound does), so that the
// picture's own cost stands against the bare pipeline, which has no sound. With opens, it then
// closes and reopens the camera, timing openCamera to the first painted frame.
bool measureConsole(Figures *figures, std::vector<double> *opens, Figures *muted = nullptr)
{
    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    if (!showConsole(window))
        return false;
    const auto delivered = [&] { return qint64(A::frameSerial(console)); };
    const auto painted = [&] { return qint64(A::paintedFrames(console)); };
    *figures = measure(delivered, painted);
    if (muted) {
        A::dropSound(console);
        *muted = measure(delivered, painted);
    }
    const QByteArray id = A::currentDeviceId(console);
    for (int i = 0; opens && i < kOpenRuns; ++i) {
        QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
        console.closeCamera(true);
        if (!closed.wait(5000))
            continue;
        runEventLoop(300);
        const quint64 before = A::paintedFrames(console);
        QElapsedTimer clock;
        clock.start();
        console.openCamera(id);
        if (runEventLoopUntil([&] { return A::paintedFrames(console) > before; }, 10000))
            opens->push_back(clock.nsecsElapsed() / 1e6);
    }
    console.closeCamera(true);
    runEventLoop(300);
    return true;
}

struct Summary
{
    double shownPerSecond = 0;
    double shownShare = 0;   // of the camera's frames
    double cpuPerFrame = 0;
    double xPerFrame = 0;
    double notShown = 0;   // delivered, not painted
    QMap<QString, double> threadPerFrame;
};

Summary summarize(const std::vector<Figures> &rounds, int fps)
{
    std::vector<double> rate, share, cpu, x, lost;
    for (const Figures &f : rounds) {
        rate.push_back(f.shown / f.seconds);
        share.push_back(f.shown / (fps * f.seconds));
        cpu.push_back(f.perFrame(f.cpuMs));
        x.push_back(f.perFrame(f.xMs));
        lost.push_back(double(std::max<qint64>(0, f.delivered - f.shown)));
    }
    Summary s{median(rate), median(share), median(cpu), median(x), median(lost), {}};
    for (const QString &kind : rounds.front().threadMs.keys()) {
        std::vector<double> v;
        for (const Figures &f : rounds)
            v.push_back(f.perFrame(f.threadMs.value(kind)));
        s.threadPerFrame[kind] = median(v);
    }
    return s;
}

void printSummary(const char *what, const Summary &s)
{
    std::printf("  %-18s %5.1f frames/s (%5.1f%% of the camera's), %6.2f ms CPU per frame, X server %5.2f ms\n", what,
                s.shownPerSecond, 100 * s.shownShare, s.cpuPerFrame, s.xPerFrame);
    QStringList parts;
    for (auto it = s.threadPerFrame.begin(); it != s.threadPerFrame.end(); ++it)
        if (it.value() >= 0.01)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 2);
    std::printf("  %-18s of which, ms per frame: %s\n", "", qPrintable(parts.join(QStringLiteral(", "))));
}

struct Result
{
    bool ok = false;
    double consoleCpu = 0, bareCpu = 0;
};

Result runCase(FakeCamControl &control, const Case &c, bool timeOpens)
{
    std::printf("%s: %dx%d MJPEG desktop picture at %d fps, console %dx%d; medians of %d rounds of %d ms\n", c.name,
                c.size.width(), c.size.height(), c.fps, kConsoleSize.width(), kConsoleSize.height(), kRounds,
                kMeasureMs);
    Result result;
    if (!useCamera(control, c)) {
        std::printf("  cannot list the fake camera\n");
        return result;
    }
    std::vector<Figures> bare(kRounds), converting(kRounds), console(kRounds), muted(kRounds);
    std::vector<double> starts, opens;
    for (int r = 0; r < kRounds; ++r) {
        double first = -1;
        if (!measureBare(c, &bare[r], &first) || !measureBare(c, &converting[r], nullptr, true)) {
            std::printf("  the bare pipeline delivered no frame\n");
            return result;
        }
        starts.push_back(first);
        runEventLoop(300);
        if (!measureConsole(&console[r], timeOpens && r == 0 ? &opens : nullptr, &muted[r])) {
            std::printf("  the console painted no frame\n");
            return result;
        }
    }
    const Summary b = summarize(bare, c.fps), withSound = summarize(console, c.fps), s = summarize(muted, c.fps);
    const Summary bc = summarize(converting, c.fps);
    printSummary("bare pipeline:", b);
    printSummary("bare, converting:", bc);
    printSummary("console, sound:", withSound);
    printSummary("console, no sound:", s);
    std::printf("  %-18s %.0f frames reached the console and were not painted (median of the rounds)\n", "",
                s.notShown);
    const double ratio = b.cpuPerFrame > 0 ? s.cpuPerFrame / b.cpuPerFrame : 0;
    const double ratioWithSound = b.cpuPerFrame > 0 ? withSound.cpuPerFrame / b.cpuPerFrame : 0;
    const bool allShown = std::min(s.shownShare, withSound.shownShare) >= 0.98;
    std::printf("  CPU per frame without sound: %.2f x the bare pipeline's (goal <= %.2f): %s; with the sound path "
                "%.2f x; every frame painted (>= 98%%): %s\n",
                ratio, kCpuGoal, ratio <= kCpuGoal ? "met" : "MISSED", ratioWithSound, allShown ? "met" : "MISSED");
    std::printf("  CPU per frame without sound against the bare pipeline scaling and converting each frame to BGRx "
                "%dx%d: %.2f x\n",
                kConsoleSize.width(), kConsoleSize.height(), bc.cpuPerFrame > 0 ? s.cpuPerFrame / bc.cpuPerFrame : 0);
    if (timeOpens) {
        const double open = median(opens), start = median(starts);
        std::printf("  openCamera to first painted frame: median %.0f ms of %zu; bare pipeline start to first frame: "
                    "median %.0f ms; %.2f x (goal <= %.1f): %s\n",
                    open, opens.size(), start, start > 0 ? open / start : 0, kOpenGoal,
                    start > 0 && open <= kOpenGoal * start ? "met" : "MISSED");
    }
    result.ok = s.shownPerSecond > 0 && b.shownPerSecond > 0;
    result.consoleCpu = s.cpuPerFrame;
    result.bareCpu = b.cpuPerFrame;
    return result;
}

// The two ways the console shows a raw NV12 frame, on one camera: converted on the pool with
// libyuv and painted, or uploaded to the OpenGL surface (the console's path with ZAVRION_GPU_VIDEO
// set); the bare pipeline on the camera beside them. Only where the surface can be made.
bool comparePresentations(FakeCamControl &control)
{
    const Case c{"1080p60 NV12", {1920, 1080}, 60};
    std::printf("%s: %dx%d NV12 desktop picture at %d fps, console %dx%d, painter against OpenGL surface; medians of "
                "%d rounds of %d ms\n",
                c.name, c.size.width(), c.size.height(), c.fps, kConsoleSize.width(), kConsoleSize.height(), kRounds,
                kMeasureMs);
    if (!useCamera(control, c, QStringLiteral("NV12"))) {
        std::printf("  cannot list the fake camera\n");
        return false;
    }
    const QString caps = QStringLiteral("video/x-raw,format=NV12,width=%1,height=%2,framerate=%3/1")
                             .arg(c.size.width())
                             .arg(c.size.height())
                             .arg(c.fps);
    std::vector<Figures> bare(kRounds), painter(kRounds), gl(kRounds);
    for (int r = 0; r < kRounds; ++r) {
        BarePipeline pipeline(caps, QStringLiteral("identity"));
        if (!pipeline.start() || !QTest::qWaitFor([&] { return pipeline.frames() > 0; }, 10000)) {
            std::printf("  the bare pipeline delivered no frame\n");
            return false;
        }
        bare[r] = measure([&] { return pipeline.frames(); }, [&] { return pipeline.frames(); });
        for (bool surface : {false, true}) {
            if (surface)
                qputenv("ZAVRION_GPU_VIDEO", "1");
            else
                qunsetenv("ZAVRION_GPU_VIDEO");
            const bool painted = measureConsole(surface ? &gl[r] : &painter[r], nullptr);
            qunsetenv("ZAVRION_GPU_VIDEO");
            if (!painted) {
                std::printf("  the console painted no frame (%s)\n", surface ? "OpenGL surface" : "painter");
                return false;
            }
        }
    }
    const Summary b = summarize(bare, c.fps), p = summarize(painter, c.fps), g = summarize(gl, c.fps);
    printSummary("bare pipeline:", b);
    printSummary("painter (libyuv):", p);
    printSummary("OpenGL surface:", g);
    std::printf("  CPU per frame, OpenGL surface against painter: %.2f x (X server %.2f against %.2f ms); the painter "
                "path is the default\n",
                p.cpuPerFrame > 0 ? g.cpuPerFrame / p.cpuPerFrame : 0, g.xPerFrame, p.xPerFrame);
    return true;
}

bool printMemory(FakeCamControl &control)
{
    const Case c{"1080p60", {1920, 1080}, 60};
    if (!useCamera(control, c))
        return false;
    StatusMainWindow window;
    OrbelVideo *console = window.console;
    if (!showConsole(window))
        return false;
    runEventLoop(kMemoryEarlyS * 1000);
    const double early = residentMegabytes();
    runEventLoop((kMemoryLateS - kMemoryEarlyS) * 1000);
    const double late = residentMegabytes();
    std::printf("memory, console showing 1080p60: VmRSS %.0f MB after %d s, %.0f MB after %d s\n", early, kMemoryEarlyS,
                late, kMemoryLateS);
    console->closeCamera(true);
    runEventLoop(300);
    return true;
}

// The two ways the painter path's picture reaches an X11 screen, on one 1080p60 MJPEG camera: the
// platform's frame window drawn from the pool (the default) and the widget painted through Qt's
// backing store (ZAVRION_PAINTED_VIDEO); the bare pipeline beside them.
bool compareFrameWindow(FakeCamControl &control)
{
    const Case c{"1080p60", {1920, 1080}, 60};
    std::printf("%s MJPEG desktop picture, console %dx%d, frame window against the painted widget; medians of %d "
                "rounds of %d ms\n",
                c.name, kConsoleSize.width(), kConsoleSize.height(), kRounds, kMeasureMs);
    if (!useCamera(control, c))
        return false;
    std::vector<Figures> bare(kRounds), window(kRounds), painted(kRounds);
    for (int r = 0; r < kRounds; ++r) {
        if (!measureBare(c, &bare[r], nullptr))
            return false;
        for (bool widget : {false, true}) {
            Figures withSound;
            if (widget)
                qputenv("ZAVRION_PAINTED_VIDEO", "1");
            const bool ok = measureConsole(&withSound, nullptr, widget ? &painted[r] : &window[r]);
            qunsetenv("ZAVRION_PAINTED_VIDEO");
            if (!ok)
                return false;
        }
    }
    const Summary b = summarize(bare, c.fps), w = summarize(window, c.fps), p = summarize(painted, c.fps);
    printSummary("bare pipeline:", b);
    printSummary("frame window:", w);
    printSummary("painted widget:", p);
    std::printf("  CPU per frame, no sound: frame window %.2f x the bare pipeline's, painted widget %.2f x; the "
                "frame window is the default on X11\n",
                b.cpuPerFrame > 0 ? w.cpuPerFrame / b.cpuPerFrame : 0,
                b.cpuPerFrame > 0 ? p.cpuPerFrame / b.cpuPerFrame : 0);
    return true;
}

struct RateFigures
{
    double chosen = 0;      // the rate of the format the console set on the camera
    QString streams;        // the format the camera streams, from its own record
    double delivered = 0;   // frames per second that reached the console
    double painted = 0;
    QString shown;       // the status bar's rate text at the end
    double screen = 0;   // changes of the screen's strip per second
    double reads = 0;    // reads of the strip per second
};

// The console in the program's kind of main window opens a 640x360 MJPEG camera listed
// at these rates, in this order, whose square moves every frame.
bool measureRates(FakeCamControl &control, const QList<double> &rates, RateFigures *f)
{
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats.clear();
    for (double fps : rates)
        cam.formats << FakeCamFormat{QStringLiteral("MJPEG"), kRatesSize, fps};
    cam.moving = true;
    if (!listOnly(control, cam))
        return false;
    control.clearEvents();
    StatusMainWindow window;
    OrbelVideo *console = window.console;
    if (!showConsole(window))
        return false;
    runEventLoop(kWarmUpMs);
    QCamera *camera = A::camera(*console);
    f->chosen = camera ? camera->cameraFormat().maxFrameRate() : 0;
    for (const FakeCamEvent &e : control.events(cam.path)) {
        if (e.event == QLatin1String("format"))
            f->streams = e.detail;
    }
    // One row across the middle of the picture, the square's path.
    const QRect picture = console->getActualVideoDisplayRect();
    const QPoint from = console->mapToGlobal(QPoint(picture.left(), picture.center().y()));
    ScreenChanges screen(from.x(), from.y(), picture.width(), 1, kScreenReadUs);
    const bool sampled = screen.start();
    const qint64 d0 = A::frameSerial(*console), p0 = qint64(A::paintedFrames(*console));
    const long long r0 = screen.reads(), c0 = screen.changes();
    QElapsedTimer clock;
    clock.start();
    runEventLoop(kRatesMs);
    const double seconds = clock.nsecsElapsed() / 1e9;
    f->delivered = (A::frameSerial(*console) - d0) / seconds;
    f->painted = (qint64(A::paintedFrames(*console)) - p0) / seconds;
    f->screen = (screen.changes() - c0) / seconds;
    f->reads = (screen.reads() - r0) / seconds;
    f->shown = window.section2->text();   // where the console writes its rate
    console->closeCamera(true);
    runEventLoop(300);
    return sampled && f->painted > 0;
}

bool compareRates(FakeCamControl &control)
{
    std::printf("rates: %dx%d MJPEG, a square moving every frame, console %dx%d in a window; each list of rates in "
                "its order, %d ms after %d ms; the screen read across the square's path every %.0f ms (a picture gone "
                "before the next read is missed: the screen can only undercount)\n",
                kRatesSize.width(), kRatesSize.height(), kConsoleSize.width(), kConsoleSize.height(), kRatesMs,
                kWarmUpMs, kScreenReadUs / 1000.0);
    const QList<QList<double>> lists = {{30, 60}, {60, 30}, {25, 50}, {50, 25}, {60}};
    bool ok = true;
    for (const QList<double> &rates : lists) {
        QStringList listed;
        for (double fps : rates)
            listed << QString::number(fps);
        const QString name = rates.size() == 1 ? listed.front() + QStringLiteral(" only")
                                               : listed.join(QStringLiteral(" then "));
        RateFigures f;
        if (!measureRates(control, rates, &f)) {
            std::printf("  %s: could not be measured (no painted frame, or the screen could not be read)\n",
                        qPrintable(name));
            ok = false;
            continue;
        }
        const auto within = [&](double rate) {
            return f.chosen > 0 && std::abs(rate - f.chosen) <= kRateTolerance * f.chosen ? "met" : "MISSED";
        };
        std::printf("  %-11s chose %4.1f fps (camera streams %s), reached the console %5.1f/s; painted %5.1f/s, "
                    "status bar \"%s\", screen %5.1f changes/s in %.0f reads/s; within %.0f %% of the chosen rate: "
                    "painted %s, screen changes %s\n",
                    qPrintable(name + QLatin1Char(':')), f.chosen, qPrintable(f.streams), f.delivered, f.painted,
                    qPrintable(f.shown), f.screen, f.reads, 100 * kRateTolerance, within(f.painted), within(f.screen));
    }
    return ok;
}

QString platformText()
{
    QString text = QGuiApplication::platformName();
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (context.create() && context.makeCurrent(&surface)) {
        text += QStringLiteral(" with OpenGL %1.%2 (%3)")
                    .arg(context.format().majorVersion())
                    .arg(context.format().minorVersion())
                    .arg(QString::fromLatin1(
                        reinterpret_cast<const char *>(context.functions()->glGetString(0x1F01))));   // GL_RENDERER
        context.doneCurrent();
    } else {
        text += QStringLiteral(" without OpenGL");
    }
    return text;
}

}   // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qunsetenv("ZAVRION_GPU_VIDEO");
    qunsetenv("ZAVRION_PAINTED_VIDEO");
    QTemporaryDir dir;
    FakeCamControl control(dir.path());
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false\nzv.*.info=false"));
    std::printf("platform: %s\n", qPrintable(platformText()));

    const Case cases[] = {{"720p60", {1280, 720}, 60}, {"1080p60", {1920, 1080}, 60}, {"2160p30", {3840, 2160}, 30}};
    bool ok = true;
    std::vector<Result> results;
    // Case names on the command line run only those.
    const QStringList only = app.arguments().mid(1);
    // First, while the process holds nothing of the cases after it (their 2160p frames and the
    // OpenGL surface would stay in its resident size).
    if (only.isEmpty() || only.contains(QStringLiteral("memory")))
        ok = printMemory(control) && ok;
    for (const Case &c : cases) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(c.name)))
            continue;
        results.push_back(runCase(control, c, c.size.height() == 1080));
        ok = results.back().ok && ok;
    }
    if (ok && results.size() == 3) {
        const double pixels = double(cases[2].size.width() * cases[2].size.height())
            / (cases[0].size.width() * cases[0].size.height());
        const double grew = results[2].consoleCpu / results[0].consoleCpu;
        std::printf("CPU per frame from 720p to 2160p: console x %.2f, bare pipeline x %.2f, pixels x %.2f (goal: "
                    "console no faster than the pixels): %s\n",
                    grew, results[2].bareCpu / results[0].bareCpu, pixels, grew <= pixels ? "met" : "MISSED");
    }
    if ((only.isEmpty() || only.contains(QStringLiteral("NV12"))) && QGuiApplication::platformName() == "xcb")
        ok = comparePresentations(control) && ok;
    if ((only.isEmpty() || only.contains(QStringLiteral("window"))) && QGuiApplication::platformName() == "xcb")
        ok = compareFrameWindow(control) && ok;
    if ((only.isEmpty() || only.contains(QStringLiteral("rates"))) && QGuiApplication::platformName() == "xcb")
        ok = compareRates(control) && ok;
    control.setCameras({});
    return ok ? 0 : 1;
}
