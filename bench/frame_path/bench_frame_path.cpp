// The console's frame path on the fake camera, against the same capture pipeline alone.
//
// For 1080p60 and 2160p30 MJPEG: frames shown per second, frames dropped and CPU time per
// frame of the console (camera -> sink -> pool conversion -> painted widget), against a
// QCamera + QVideoSink whose every frame is converted with toImage() and nothing painted.
// Goal: every frame shown, at most 1.25 times the pipeline's CPU time per frame.
// Then the time from openCamera to the first painted frame, against the time from starting the
// pipeline alone to its first converted frame.
#include <QApplication>
#include <QLoggingCategory>
#include <QCamera>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "fakecamcontrol.h"
#include "frame_test_support.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

constexpr int kWarmUpMs = 1500;
constexpr int kMeasureMs = 5000;
constexpr int kRounds = 3;
constexpr int kOpenRuns = 5;
constexpr double kCpuGoal = 1.25;

struct Case
{
    const char *name;
    QSize size;
    double fps;
};

struct Figures
{
    double seconds = 0;
    qint64 delivered = 0;   // frames that reached the consumer
    qint64 shown = 0;       // frames painted (console) or converted (pipeline)
    double cpuMs = 0;
    double shownPerSecond() const { return shown / seconds; }
    double cpuPerFrameMs() const { return shown ? cpuMs / shown : 0; }
};

double cpuMsNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QCameraDevice onlyCamera()
{
    const QList<QCameraDevice> cams = QMediaDevices::videoInputs();
    return cams.size() == 1 ? cams.first() : QCameraDevice();
}

bool useCamera(FakeCamControl &control, const Case &c)
{
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("MJPEG"), c.size, c.fps}};
    // A still picture: the source copies one encoded frame, so that the decode, the conversion
    // and the painting are what is measured.
    control.setCameras({});
    if (!QTest::qWaitFor([] { return QMediaDevices::videoInputs().isEmpty(); }, 10000))
        return false;
    control.setCameras({cam});
    return QTest::qWaitFor([&] { return onlyCamera().videoFormats().size() == 1; }, 10000);
}

// The capture pipeline alone: QCamera into a QVideoSink, every frame converted where it arrives
// (the sink hands frames over on the GUI thread) and nothing painted.
class PipelineAlone
{
public:
    explicit PipelineAlone(const QCameraDevice &device)
        : m_camera(device)
    {
        m_camera.setCameraFormat(device.videoFormats().first());
        m_session.setCamera(&m_camera);
        m_session.setVideoOutput(&m_sink);
        QObject::connect(
            &m_sink, &QVideoSink::videoFrameChanged, &m_sink,
            [this](const QVideoFrame &frame) {
                ++m_delivered;
                QVideoFrame f(frame);
                if (f.map(QVideoFrame::ReadOnly)) {
                    const QImage image = f.toImage();
                    f.unmap();
                    m_converted += image.isNull() ? 0 : 1;
                }
            },
            Qt::DirectConnection);
    }
    ~PipelineAlone() { m_camera.stop(); }
    void start() { m_camera.start(); }
    qint64 delivered() const { return m_delivered; }
    qint64 converted() const { return m_converted; }

private:
    QCamera m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::atomic<qint64> m_delivered{0};
    std::atomic<qint64> m_converted{0};
};

// Counts the distinct converted frames the console paints.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(OrbelVideo &console)
        : m_console(console)
    {
        console.installEventFilter(this);
    }
    qint64 shown() const { return m_shown; }
    bool painted() const { return m_painted; }
    void reset() { m_painted = false; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !A::decodedImage(m_console).isNull()) {
            m_painted = true;
            const int serial = A::decodedFrameSerial(m_console);
            if (serial != m_lastSerial) {
                m_lastSerial = serial;
                ++m_shown;
            }
        }
        return false;
    }

private:
    OrbelVideo &m_console;
    qint64 m_shown = 0;
    int m_lastSerial = -1;
    bool m_painted = false;
};

template<typename Delivered, typename Shown> Figures measure(Delivered delivered, Shown shown)
{
    QTest::qWait(kWarmUpMs);
    const qint64 d0 = delivered(), s0 = shown();
    const double cpu0 = cpuMsNow();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    Figures f;
    f.seconds = clock.elapsed() / 1000.0;
    f.cpuMs = cpuMsNow() - cpu0;
    f.delivered = delivered() - d0;
    f.shown = shown() - s0;
    return f;
}

Figures measurePipeline(const QCameraDevice &device, double *firstFrameMs)
{
    PipelineAlone pipeline(device);
    QElapsedTimer clock;
    clock.start();
    pipeline.start();
    const bool started = QTest::qWaitFor([&] { return pipeline.converted() > 0; }, 10000);
    *firstFrameMs = started ? clock.nsecsElapsed() / 1e6 : -1;
    return measure([&] { return pipeline.delivered(); }, [&] { return pipeline.converted(); });
}

bool waitForPaint(PaintCounter &counter)
{
    counter.reset();
    return QTest::qWaitFor([&] { return counter.painted(); }, 10000);
}

// openCamera to the first painted frame, each after a full close.
std::vector<double> openLatencies(OrbelVideo &console, PaintCounter &counter, const QByteArray &id)
{
    std::vector<double> ms;
    for (int i = 0; i < kOpenRuns; ++i) {
        QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
        console.closeCamera(true);
        if (!closed.wait(5000))
            continue;
        QTest::qWait(300);
        counter.reset();
        QElapsedTimer clock;
        clock.start();
        console.openCamera(id);
        if (QTest::qWaitFor([&] { return counter.painted(); }, 10000))
            ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    return ms;
}

std::vector<double> pipelineStartLatencies(const QCameraDevice &device)
{
    std::vector<double> ms;
    for (int i = 0; i < kOpenRuns; ++i) {
        double first = -1;
        PipelineAlone pipeline(device);
        QElapsedTimer clock;
        clock.start();
        pipeline.start();
        if (QTest::qWaitFor([&] { return pipeline.converted() > 0; }, 10000))
            first = clock.nsecsElapsed() / 1e6;
        if (first >= 0)
            ms.push_back(first);
        QTest::qWait(300);
    }
    return ms;
}

// Medians over the rounds, so that a burst of other load on the machine does not decide.
struct Summary
{
    double shownPerSecond = 0;
    double dropped = 0;
    double cpuPerFrameMs = 0;
    double delivered = 0;
    double notPainted = 0;
};

Summary summarize(const std::vector<Figures> &rounds, double fps)
{
    std::vector<double> rate, dropped, cpu, delivered, notPainted;
    for (const Figures &f : rounds) {
        rate.push_back(f.shownPerSecond());
        dropped.push_back(qMax(0.0, fps * f.seconds - f.shown));
        cpu.push_back(f.cpuPerFrameMs());
        delivered.push_back(f.delivered);
        notPainted.push_back(f.delivered - f.shown);
    }
    return {median(rate), median(dropped), median(cpu), median(delivered), median(notPainted)};
}

void printSummary(const char *what, const Summary &s, double expected)
{
    std::printf("  %-20s %6.1f frames/s shown, %4.0f of %4.0f frames dropped, %6.2f ms CPU per frame\n", what,
                s.shownPerSecond, s.dropped, expected, s.cpuPerFrameMs);
}

// One round of the console: a new console opens the camera, and its painted frames are counted.
bool measureConsole(Figures *figures, std::vector<double> *opens, const QByteArray &id)
{
    OrbelVideo console;
    console.resize(1280, 720);
    console.show();
    PaintCounter counter(console);
    if (!waitForPaint(counter))
        return false;
    *figures = measure([&] { return qint64(A::frameSerial(console)); }, [&] { return counter.shown(); });
    if (opens) {
        const std::vector<double> ms = openLatencies(console, counter, id);
        opens->insert(opens->end(), ms.begin(), ms.end());
    }
    console.closeCamera(true);
    QTest::qWait(300);
    return true;
}

bool runCase(FakeCamControl &control, const Case &c)
{
    std::printf("%s (%dx%d MJPEG at %.0f fps, console 1280x720, medians of %d rounds of %d ms)\n", c.name,
                c.size.width(), c.size.height(), c.fps, kRounds, kMeasureMs);
    if (!useCamera(control, c)) {
        std::printf("  cannot list the fake camera\n");
        return false;
    }
    const QCameraDevice device = onlyCamera();
    std::vector<Figures> floor(kRounds), shown(kRounds);
    std::vector<double> opens;
    for (int r = 0; r < kRounds; ++r) {
        double first = -1;
        floor[r] = measurePipeline(device, &first);
        QTest::qWait(300);
        if (!measureConsole(&shown[r], r == 0 ? &opens : nullptr, device.id())) {
            std::printf("  the console painted no frame\n");
            return false;
        }
    }
    const std::vector<double> starts = pipelineStartLatencies(device);

    const double expected = c.fps * kMeasureMs / 1000.0;
    const Summary f = summarize(floor, c.fps), s = summarize(shown, c.fps);
    printSummary("pipeline alone:", f, expected);
    printSummary("console (painted):", s, expected);
    std::printf("  %-20s %.0f frames reached the console, %.0f of them not painted\n", "", s.delivered, s.notPainted);
    const double ratio = f.cpuPerFrameMs > 0 ? s.cpuPerFrameMs / f.cpuPerFrameMs : 0;
    const bool allShown = s.dropped <= 0.02 * expected;
    std::printf("  CPU per frame: %.2f x the pipeline's (goal <= %.2f): %s; all frames shown: %s\n", ratio, kCpuGoal,
                ratio <= kCpuGoal ? "met" : "MISSED", allShown ? "met" : "MISSED");
    std::printf("  openCamera to first painted frame: median %.0f ms of %zu (pipeline alone, start to first "
                "converted frame: median %.0f ms)\n",
                median(opens), opens.size(), median(starts));
    return s.shownPerSecond > 0 && f.shownPerSecond > 0 && !opens.empty();
}

}   // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qunsetenv("ZAVRION_GPU_VIDEO");
    QTemporaryDir dir;
    FakeCamControl control(dir.path());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false\nzv.*.info=false"));

    const Case cases[] = {{"1080p60", {1920, 1080}, 60}, {"2160p30", {3840, 2160}, 30}};
    bool ok = true;
    for (const Case &c : cases)
        ok = runCase(control, c) && ok;
    control.setCameras({});
    return ok ? 0 : 1;
}
