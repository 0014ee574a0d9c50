// The preview grid on twelve fake cameras showing still pictures (1280x720 YUYV at 10 fps, the
// tiles' own format choice), against twelve bare pipelines on the same cameras and formats.
//
// Each case runs in a process of its own (the program runs itself with "--case"), offscreen and,
// when a display is there, under Xvfb with GLX:
//   pipelines  twelve QCamera -> QVideoSink, nothing converted or painted (the floor)
//   grid       the device window showing its twelve tiles: CPU, CPU per painted frame, paints per
//              tile per second, and the process's resident memory after the warm-up and at the end
//   switch     the times from a double click on a tile to the main canvas's first frame, and from
//              the park back to every tile showing a picture
//   rebuild    the main window showing the grid: the GUI thread's CPU from a fresh start, after
//              a click of the refresh button and after a trip main canvas -> grid, nothing in the
//              table changed
// In every case a 10 ms timer on the GUI thread measures how late it fires (p50, p99).
// Goals: the grid at most half a core above the pipelines, at most 10 paints per tile per second,
// the timer's p99 lateness below 50 ms, the GUI thread after a rebuild at most 1.1 times as busy
// as before it.
#include "app/mainwindow.h"
#include "bench/common/bench_driver.h"
#include "console/orbelvideo.h"
#include "console/orbelvideo_test_access.h"
#include "device_test_access.h"
#include "devices/device.h"
#include "devices/orbelvideopreview.h"
#include "env/process_memory.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"

#include <QCamera>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QToolButton>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QStackedWidget>
#include <QTest>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace zvtest;
using namespace zvbench;
using Tile = OrbelVideoPreviewTestAccess;
using Window = DeviceTestAccess;

namespace {

constexpr int kCameras = 12;
constexpr int kWarmUpMs = 3000;
constexpr int kMeasureMs = 8000;
constexpr int kRounds = 3;
constexpr int kSwitches = 3;
constexpr double kCpuGoalCores = 0.5;
constexpr double kPaintGoal = 10.0;
constexpr double kLatenessGoalMs = 50.0;
constexpr double kRebuildGoal = 1.1;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

QList<FakeCamera> cameras()
{
    static const quint32 colors[kCameras] = {0xe03030, 0x30c030, 0x3050e0, 0xe0d030, 0xd030d0, 0x30d0d0,
                                             0xf08020, 0x8040e0, 0x80e040, 0xe04080, 0x208080, 0xa0a0a0};
    QList<FakeCamera> list;
    for (int i = 0; i < kCameras; ++i) {
        FakeCamera c;
        c.name = QStringLiteral("Bench Cam %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        c.path = QStringLiteral("/dev/zvbench%1").arg(i);
        c.formats = {{QStringLiteral("MJPEG"), {1280, 720}, 30}, {QStringLiteral("YUYV"), {1280, 720}, 10}};
        c.color = colors[i];
        list << c;
    }
    return list;
}

// How late a 10 ms timer fires while the case runs.
class LatenessProbe : public QObject
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_clock.isValid())
                m_late.push_back(m_clock.nsecsElapsed() / 1e6 - 10.0);
            m_clock.start();
        });
    }
    void start()
    {
        m_late.clear();
        m_clock.invalidate();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    const std::vector<double> &late() const { return m_late; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<double> m_late;
};

struct Measure
{
    double seconds = 0;
    double cpuMs = 0;
    qint64 frames = 0;   // delivered (pipelines) or painted (grid)
    double lateP50 = 0;
    double lateP99 = 0;
    double toMainMs = 0;   // switch case only
    double toGridMs = 0;
    double guiFresh = 0;     // rebuild case only: the GUI thread's cores from a fresh start,
    double guiRefresh = 0;   // after a refresh click
    double guiTrip = 0;      // and after a trip main canvas -> grid
    double rssWarmMb = 0;    // resident memory after the warm-up
    double rssEndMb = 0;     // and at the end of the measuring time
};

template<typename Count> Measure measure(Count count)
{
    LatenessProbe probe;
    QTest::qWait(kWarmUpMs);
    Measure m;
    m.rssWarmMb = zvtest::residentMegabytes();
    const qint64 before = count();
    const double cpu = cpuMsNow();
    QElapsedTimer clock;
    clock.start();
    probe.start();
    QTest::qWait(kMeasureMs);
    probe.stop();
    m.seconds = clock.nsecsElapsed() / 1e9;
    m.cpuMs = cpuMsNow() - cpu;
    m.rssEndMb = zvtest::residentMegabytes();
    m.frames = count() - before;
    m.lateP50 = percentile(probe.late(), 0.5);
    m.lateP99 = percentile(probe.late(), 0.99);
    return m;
}

Measure runPipelines()
{
    struct Pipeline
    {
        QCamera camera;
        QVideoSink sink;
        QMediaCaptureSession session;
        explicit Pipeline(const QCameraDevice &d)
            : camera(d)
        { }
    };
    std::vector<std::unique_ptr<Pipeline>> pipelines;
    qint64 frames = 0;
    for (const QCameraDevice &d : QMediaDevices::videoInputs()) {
        auto p = std::make_unique<Pipeline>(d);
        p->camera.setCameraFormat(OrbelVideoPreview::choosePreviewCameraFormat(d));
        QObject::connect(&p->sink, &QVideoSink::videoFrameChanged,
                         [&frames](const QVideoFrame &f) { frames += f.isValid(); });
        p->session.setVideoSink(&p->sink);
        p->session.setCamera(&p->camera);
        p->camera.start();
        pipelines.push_back(std::move(p));
    }
    return measure([&] { return frames; });
}

struct GridWindow
{
    std::unique_ptr<OrbelVideo> console;
    std::unique_ptr<device> window;
    GridWindow()
    {
        DBManager *db = DBManager::instance();
        db->initDatabase();
        db->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1"));
        console = std::make_unique<OrbelVideo>();
        window = std::make_unique<device>(nullptr, console.get());
        window->resize(1600, 900);
        window->show();
    }
    ~GridWindow()
    {
        window.reset();
        console.release();   // the window's child now
    }
    bool allTilesShowPictures() const
    {
        for (int slot = 0; slot < kCameras; ++slot) {
            if (!Tile::showsPicture(*Window::tile(*window, slot)))
                return false;
        }
        return true;
    }
    qint64 painted() const
    {
        qint64 n = 0;
        for (int slot = 0; slot < kCameras; ++slot)
            n += qint64(Tile::paintedFrames(*Window::tile(*window, slot)));
        return n;
    }
};

Measure runGrid()
{
    GridWindow grid;
    if (!QTest::qWaitFor([&] { return grid.allTilesShowPictures(); }, 20000))
        return Measure();
    return measure([&] { return grid.painted(); });
}

Measure runSwitch()
{
    GridWindow grid;
    if (!QTest::qWaitFor([&] { return grid.allTilesShowPictures(); }, 20000))
        return Measure();
    QTest::qWait(1000);
    LatenessProbe probe;
    probe.start();
    const double cpu = cpuMsNow();
    QElapsedTimer total;
    total.start();
    std::vector<double> toMain, toGrid;
    for (int i = 0; i < kSwitches; ++i) {
        QElapsedTimer clock;
        clock.start();
        grid.window->onPreviewZoomRequested(i);
        OrbelVideo &console = *grid.console;
        if (!QTest::qWaitFor(
                [&] {
                    return console.isUvcHeldByExclusiveMainCanvas(console.m_currentDeviceId)
                        && Window::stack(*grid.window)->currentIndex() == 0 && console.isVisible();
                },
                10000))
            return Measure();
        const qint64 framesAt = QDateTime::currentMSecsSinceEpoch();
        Q_UNUSED(framesAt);
        // The first frame after the open.
        if (!QTest::qWaitFor([&] { return !Window::switchInProgress(*grid.window); }, 10000))
            return Measure();
        toMain.push_back(clock.nsecsElapsed() / 1e6);
        QTest::qWait(1000);
        clock.restart();
        emit console.previewGridRequested();
        if (!QTest::qWaitFor(
                [&] { return Window::stack(*grid.window)->currentIndex() == 1 && grid.allTilesShowPictures(); }, 20000))
            return Measure();
        toGrid.push_back(clock.nsecsElapsed() / 1e6);
        QTest::qWait(1000);
    }
    probe.stop();
    Measure m;
    m.seconds = total.nsecsElapsed() / 1e9;
    m.cpuMs = cpuMsNow() - cpu;
    m.lateP50 = percentile(probe.late(), 0.5);
    m.lateP99 = percentile(probe.late(), 0.99);
    m.toMainMs = percentile(toMain, 0.5);
    m.toGridMs = percentile(toGrid, 0.5);
    m.frames = 1;
    return m;
}

// The CPU time of the calling thread, user and system.
double threadCpuMsNow()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// The GUI thread's cores over the measuring time.
double guiThreadCores()
{
    QTest::qWait(kWarmUpMs);
    const double cpu = threadCpuMsNow();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    return (threadCpuMsNow() - cpu) / double(clock.elapsed());
}

// The GUI thread's cost with the grid showing in the main window: from a fresh start, after a
// click of the refresh button with nothing changed, and after a trip to the main canvas and back.
Measure runRebuild()
{
    DBManager *db = DBManager::instance();
    db->initDatabase();
    db->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1"));
    MainWindow main;
    main.resize(1600, 900);
    main.show();
    auto *window = main.findChild<device *>();
    auto *console = main.findChild<OrbelVideo *>();
    auto *refresh = window ? window->findChild<QToolButton *>(QStringLiteral("btnFreshDevice")) : nullptr;
    if (!refresh || !console)
        return Measure();
    auto settled = [window] {
        for (int slot = 0; slot < kCameras; ++slot) {
            if (!Tile::showsPicture(*Window::tile(*window, slot)))
                return false;
        }
        return Window::gridShows(*window) && !Window::switchInProgress(*window) && !Window::refreshWaitCursor(*window);
    };
    if (!QTest::qWaitFor(settled, 20000))
        return Measure();
    QElapsedTimer total;
    total.start();
    const double cpu = cpuMsNow();
    Measure m;
    m.guiFresh = guiThreadCores();
    const QPointer<QCheckBox> oldBox = window->checkboxAtRow(0);
    refresh->click();
    if (!QTest::qWaitFor([&] { return oldBox.isNull(); }, 5000) || !QTest::qWaitFor(settled, 20000))
        return Measure();
    m.guiRefresh = guiThreadCores();
    window->onPreviewZoomRequested(0);
    if (!QTest::qWaitFor([&] { return !Window::gridShows(*window) && !Window::switchInProgress(*window); }, 10000))
        return Measure();
    QTest::qWait(1000);
    emit console->previewGridRequested();
    if (!QTest::qWaitFor([&] { return Window::gridShows(*window); }, 10000) || !QTest::qWaitFor(settled, 20000))
        return Measure();
    m.guiTrip = guiThreadCores();
    m.seconds = total.nsecsElapsed() / 1e9;
    m.cpuMs = cpuMsNow() - cpu;
    m.frames = 1;
    return m;
}

int runCase(const QString &name)
{
    const Measure m = name == QLatin1String("pipelines") ? runPipelines()
        : name == QLatin1String("grid")                  ? runGrid()
        : name == QLatin1String("rebuild")               ? runRebuild()
                                                         : runSwitch();
    if (m.seconds <= 0)
        return 1;
    std::printf("%f %f %lld %f %f %f %f %f %f %f %f %f\n", m.seconds, m.cpuMs, static_cast<long long>(m.frames),
                m.lateP50, m.lateP99, m.toMainMs, m.toGridMs, m.guiFresh, m.guiRefresh, m.guiTrip, m.rssWarmMb,
                m.rssEndMb);
    return 0;
}

Measure parse(const QStringList &f)
{
    return {f[0].toDouble(), f[1].toDouble(), f[2].toLongLong(), f[3].toDouble(), f[4].toDouble(),  f[5].toDouble(),
            f[6].toDouble(), f[7].toDouble(), f[8].toDouble(),   f[9].toDouble(), f[10].toDouble(), f[11].toDouble()};
}

void report(const QString &platform, const QList<Measure> &med)
{
    const Measure &floor = med[0], &grid = med[1], &sw = med[2], &rb = med[3];
    const double paints = grid.frames / grid.seconds / kCameras;
    std::printf("== %s, 12 fake cameras 1280x720 YUYV at 10 fps (still pictures), median of %d rounds of %d s\n",
                qPrintable(platform), kRounds, kMeasureMs / 1000);
    std::printf("  12 bare pipelines (floor): %6.1f frames/s      CPU %.2f cores  timer late p50 %.1f p99 %.1f ms\n",
                floor.frames / floor.seconds, cores(floor), floor.lateP50, floor.lateP99);
    std::printf("  grid of 12 tiles:          %6.1f paints/s      CPU %.2f cores  timer late p50 %.1f p99 %.1f ms\n",
                grid.frames / grid.seconds, cores(grid), grid.lateP50, grid.lateP99);
    std::printf("  CPU per painted frame %.2f ms; paints per tile per second %.2f\n",
                grid.frames ? grid.cpuMs / grid.frames : 0.0, paints);
    std::printf("  memory with twelve tiles: VmRSS %.0f MB after %d s, %.0f MB after %d s\n", grid.rssWarmMb,
                kWarmUpMs / 1000, grid.rssEndMb, (kWarmUpMs + kMeasureMs) / 1000);
    std::printf("  grid -> main canvas %.0f ms, main canvas -> grid (every tile a picture) %.0f ms; timer late "
                "p50 %.1f p99 %.1f ms while switching\n",
                sw.toMainMs, sw.toGridMs, sw.lateP50, sw.lateP99);
    const double above = cores(grid) - cores(floor);
    std::printf("  goals: %.2f cores above the pipelines (at most %.1f: %s), %.2f paints per tile per second "
                "(at most %.0f: %s), timer p99 %.1f ms (below %.0f: %s)\n",
                above, kCpuGoalCores, above <= kCpuGoalCores ? "met" : "MISSED", paints, kPaintGoal,
                paints <= kPaintGoal ? "met" : "MISSED", grid.lateP99, kLatenessGoalMs,
                grid.lateP99 < kLatenessGoalMs ? "met" : "MISSED");
    const double worst = std::max(rb.guiRefresh, rb.guiTrip);
    std::printf("  GUI thread: %.2f cores from a fresh start, %.2f after a refresh click, %.2f after a trip main "
                "canvas -> grid; goal after at most %.1fx before: %s\n",
                rb.guiFresh, rb.guiRefresh, rb.guiTrip, kRebuildGoal,
                worst <= kRebuildGoal * rb.guiFresh ? "met" : "MISSED");
}

}   // namespace

int main(int argc, char **argv)
{
    const QStringList cases = {QStringLiteral("pipelines"), QStringLiteral("grid"), QStringLiteral("switch"),
                               QStringLiteral("rebuild")};
    return caseBenchMain<Measure>(argc, argv, {cases, kRounds, 180000, &cameras, &runCase, 12, &parse, &report});
}
