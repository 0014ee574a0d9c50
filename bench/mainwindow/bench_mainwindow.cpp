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
#include "console/orbelvideo.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"

#include <QApplication>
#include <QCamera>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoSink>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace zvtest;

namespace {

constexpr int kWarmUpMs = 3000;
constexpr int kMeasureMs = 8000;
constexpr int kRounds = 3;   // the cases alternate; the median round counts
constexpr double kCpuGoal = 1.05;

double cpuMsNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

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
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*=false\nqt.*=false"));
    if (!QTest::qWaitFor([] { return QMediaDevices::videoInputs().size() == 1; }, 10000))
        return 1;
    const Measure m = name == QStringLiteral("pipeline") ? runPipeline() : runWindow(name == QStringLiteral("window"));
    std::printf("%f %f %lld %lld\n", m.seconds, m.cpuMs, static_cast<long long>(m.windowPaints),
                static_cast<long long>(m.frames));
    return 0;
}

bool runChild(const QString &platform, const QString &name, Measure &m)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), name});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return false;
    const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (f.size() != 4)
        return false;
    m = {f[0].toDouble(), f[1].toDouble(), f[2].toLongLong(), f[3].toLongLong()};
    return true;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--case") {
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        return runCase(QString::fromLatin1(argv[2]));
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(var, dir.path().toLocal8Bit());
    FakeCamControl cams(dir.path());
    cams.setCameras({FakeCamControl::captureDevice()});   // MJPEG up to 1920x1080 at 60 first

    QStringList platforms = {QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << QStringLiteral("xcb");
    const QStringList cases = {QStringLiteral("pipeline"), QStringLiteral("window"), QStringLiteral("window-no-paint")};
    const auto cores = [](const Measure &m) { return m.cpuMs / 1000.0 / m.seconds; };
    bool ok = true;
    for (const QString &platform : platforms) {
        QList<QList<Measure>> rounds(cases.size());
        for (int r = 0; r < kRounds && ok; ++r) {
            for (int c = 0; c < cases.size() && ok; ++c) {
                Measure m;
                ok = runChild(platform, cases.at(c), m);
                rounds[c] << m;
            }
        }
        if (!ok) {
            std::printf("%s: a case could not be measured\n", qPrintable(platform));
            break;
        }
        // The round with the median CPU of each case.
        QList<Measure> med;
        for (QList<Measure> &list : rounds) {
            std::sort(list.begin(), list.end(),
                      [&](const Measure &a, const Measure &b) { return cores(a) < cores(b); });
            med << list.at(list.size() / 2);
        }
        const Measure &floor = med[0], &window = med[1], &bare = med[2];
        std::printf("== %s, fake camera 1920x1080 MJPEG at 60 fps, median of %d rounds of %d s\n", qPrintable(platform),
                    kRounds, kMeasureMs / 1000);
        std::printf("  pipeline alone (floor):   %6.1f frames/s                          CPU %.2f cores\n",
                    floor.frames / floor.seconds, cores(floor));
        for (const auto &[label, m] : {std::pair<const char *, const Measure &>("main window:            ", window),
                                       std::pair<const char *, const Measure &>("without its paintEvent: ", bare)}) {
            std::printf(
                "  %s %6.1f window paints/s  %6.1f console paints/s  CPU %.2f cores (%.2f ms per console paint)\n",
                label, m.windowPaints / m.seconds, m.frames / m.seconds, cores(m), m.frames ? m.cpuMs / m.frames : 0.0);
        }
        const double ratio = cores(window) / cores(bare);
        std::printf("  window CPU / without paintEvent: %.3f (goal at most %.2f: %s)\n", ratio, kCpuGoal,
                    ratio <= kCpuGoal ? "met" : "MISSED");
    }
    return ok ? 0 : 1;
}
