// The main window's own painting, on the fake camera at 1080p60 MJPEG.
//
// Each case runs in a process of its own (the program runs itself with "--case"), offscreen and,
// when a display is there, under Xvfb with GLX:
//   pipeline         QCamera -> QVideoSink alone, no window (the floor)
//   window           the main window as built: its paints per second, the console's frames
//                    painted per second, CPU
//   window-no-paint  the same window with an empty paintEvent
// Goal: the window's CPU at most 1.05 times that of the window without its paintEvent.
#include "app/mainwindow.h"
#include "bench/common/bench_driver.h"
#include "console/orbelvideo.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"

#include <QCamera>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTest>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace zvtest;
using namespace zvbench;

namespace {

constexpr int kWarmUpMs = 3000;
constexpr int kMeasureMs = 8000;
constexpr int kRounds = 3;   // the cases alternate; the median round counts
constexpr double kCpuGoal = 1.05;

// Counts the paint events one object receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject *watched) { watched->installEventFilter(this); }
    qint64 count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

class WindowWithoutPaint : public MainWindow
{
protected:
    void paintEvent(QPaintEvent *) override { }
};

struct Measure
{
    double seconds = 0;
    double cpuMs = 0;
    qint64 windowPaints = 0;
    qint64 frames = 0;   // console paints, or sink frames for the pipeline
};

template<typename Count> Measure measure(Count counts)
{
    QTest::qWait(kWarmUpMs);
    const auto [paints0, frames0] = counts();
    const double cpu0 = cpuMsNow();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    const auto [paints1, frames1] = counts();
    return {clock.nsecsElapsed() / 1e9, cpuMsNow() - cpu0, paints1 - paints0, frames1 - frames0};
}

Measure runPipeline()
{
    QMediaCaptureSession session;
    const QCameraDevice device = QMediaDevices::videoInputs().value(0);
    QCamera camera(device);
    camera.setCameraFormat(device.videoFormats().value(0));   // MJPEG 1920x1080 at 60, as the console picks
    QVideoSink sink;
    qint64 frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&frames] { ++frames; });
    session.setCamera(&camera);
    session.setVideoSink(&sink);
    camera.start();
    return measure([&] { return std::pair<qint64, qint64>(0, frames); });
}

Measure runWindow(bool withPaint)
{
    DBManager::instance()->initDatabase();
    std::unique_ptr<MainWindow> window(withPaint ? new MainWindow : new WindowWithoutPaint);
    window->show();
    PaintCounter windowPaints(window.get());
    PaintCounter consolePaints(window->findChild<OrbelVideo *>());
    return measure([&] { return std::pair<qint64, qint64>(windowPaints.count, consolePaints.count); });
}

int runCase(const QString &name)
{
    const Measure m = name == QStringLiteral("pipeline") ? runPipeline() : runWindow(name == QStringLiteral("window"));
    std::printf("%f %f %lld %lld\n", m.seconds, m.cpuMs, static_cast<long long>(m.windowPaints),
                static_cast<long long>(m.frames));
    return 0;
}

Measure parse(const QStringList &f)
{
    return {f[0].toDouble(), f[1].toDouble(), f[2].toLongLong(), f[3].toLongLong()};
}

QList<FakeCamera> cameras()
{
    return {FakeCamControl::captureDevice()};   // MJPEG up to 1920x1080 at 60 first
}

void report(const QString &platform, const QList<Measure> &med)
{
    const Measure &floor = med[0], &window = med[1], &bare = med[2];
    std::printf("== %s, fake camera 1920x1080 MJPEG at 60 fps, median of %d rounds of %d s\n", qPrintable(platform),
                kRounds, kMeasureMs / 1000);
    std::printf("  pipeline alone (floor):   %6.1f frames/s                          CPU %.2f cores\n",
                floor.frames / floor.seconds, cores(floor));
    for (const auto &[label, m] : {std::pair<const char *, const Measure &>("main window:            ", window),
                                   std::pair<const char *, const Measure &>("without its paintEvent: ", bare)}) {
        std::printf("  %s %6.1f window paints/s  %6.1f console paints/s  CPU %.2f cores (%.2f ms per console paint)\n",
                    label, m.windowPaints / m.seconds, m.frames / m.seconds, cores(m),
                    m.frames ? m.cpuMs / m.frames : 0.0);
    }
    const double ratio = cores(window) / cores(bare);
    std::printf("  window CPU / without paintEvent: %.3f (goal at most %.2f: %s)\n", ratio, kCpuGoal,
                ratio <= kCpuGoal ? "met" : "MISSED");
}

}   // namespace

int main(int argc, char **argv)
{
    const QStringList cases = {QStringLiteral("pipeline"), QStringLiteral("window"), QStringLiteral("window-no-paint")};
    return caseBenchMain<Measure>(argc, argv, {cases, kRounds, 60000, &cameras, &runCase, 4, &parse, &report});
}
