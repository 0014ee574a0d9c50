// The parameter dialog's MPR test at the simulated device on a pseudo-terminal at 2000000 baud:
// the rate of the frames that arrive and the gaps between them over 10 s, with the console idle
// and while it shows 1080p60 MJPEG video from the fake camera. Beside each, the floor: a bare
// 2 ms precise timer in the same process writing the same frame to a port of its own, one a tick,
// the same timer writing the frames due by the clock as the test does (its catch-up), and that
// catch-up timer on a thread of its own.
// Goal: 500 frames/s within 2 %, p99 gap below 4 ms, and the MPR test's p99 gap no more than the
// catch-up timer's on a thread of its own in the same run (the test is paced on a thread too).
// Run without arguments it runs itself offscreen and, when a display is there, on xcb (GLX).
#include <QApplication>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "console/device_command_rules.h"
#include "console/paramcontroldialog.h"
#include "env/event_loop.h"
#include "fakecamcontrol.h"
#include "input_test_support.h"
#include "link/dbmanager.h"
#include "simulatorthread.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

constexpr int kMeasureMs = 10000;
constexpr double kRateGoal = 500.0;
constexpr double kRateTolerance = 0.02;
constexpr double kGapGoalMs = 4.0;
const char kChildVariable[] = "ZV_BENCH_MPR_CHILD";

struct Figures
{
    int frames = 0;
    double rate = 0;
    double p50 = 0, p99 = 0, max = 0;
};

// Frames that arrived at the device while send ran for kMeasureMs.
Figures measure(SimulatorThread &device, const std::function<void(bool)> &send)
{
    const int before = device.mouseFrames.load();
    send(true);
    zvtest::runEventLoop(kMeasureMs);
    send(false);
    zvtest::runEventLoop(100);
    const std::vector<MouseFrame> all = device.mouse();
    std::vector<qint64> stamps;
    for (size_t i = size_t(before); i < all.size(); ++i)
        stamps.push_back(all[i].receivedNs);
    Figures f;
    f.frames = int(stamps.size());
    if (stamps.size() < 2)
        return f;
    f.rate = (stamps.size() - 1) / ((stamps.back() - stamps.front()) / 1e9);
    std::vector<qint64> gaps;
    for (size_t i = 1; i < stamps.size(); ++i)
        gaps.push_back(stamps[i] - stamps[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    f.p50 = gaps[gaps.size() / 2] / 1e6;
    f.p99 = gaps[(gaps.size() * 99 + 99) / 100 - 1] / 1e6;
    f.max = gaps.back() / 1e6;
    return f;
}

bool meetsGoal(const Figures &f)
{
    return qAbs(f.rate - kRateGoal) <= kRateGoal * kRateTolerance && f.p99 < kGapGoalMs;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-22s %5d frames  %6.1f frames/s  gaps p50 %5.2f ms  p99 %5.2f ms  max %6.2f ms  %s\n", what,
                f.frames, f.rate, f.p50, f.p99, f.max, meetsGoal(f) ? "goal met" : "goal missed");
}

// The floor: a 2 ms precise timer writing the press frame to a port of its own, one a tick or, with
// catchUp, those due by the clock. Made and used in the thread it lives in.
class FloorWriter : public QObject
{
public:
    FloorWriter(const QString &portPath, bool catchUp)
        : catchUp(catchUp),
          portPath(portPath)
    { }

    bool open()
    {
        port = new QSerialPort(portPath, this);
        port->setBaudRate(DEFAULT_BAUD_RATE);
        if (!port->open(QIODevice::ReadWrite)) {
            std::printf("  the floor's port did not open: %s\n", qPrintable(port->errorString()));
            return false;
        }
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(MprFrames::kIntervalMs);
        connect(timer, &QTimer::timeout, this, [this] {
            const MprFrames::Tick tick = this->catchUp ? MprFrames::tickAt(clock.elapsed(), counted)
                                                       : MprFrames::Tick{1, 0};
            counted = tick.counted;
            for (int i = 0; i < tick.send; ++i)
                port->write(MprFrames::frame(0));
            port->flush();
        });
        return true;
    }
    void run(bool on)
    {
        clock.start();
        counted = 0;
        on ? timer->start() : timer->stop();
    }
    void close()
    {
        delete timer;
        delete port;
    }

private:
    const bool catchUp;
    const QString portPath;
    QSerialPort *port = nullptr;
    QTimer *timer = nullptr;
    QElapsedTimer clock;
    qint64 counted = 0;
};

Figures floorFigures(SimulatorThread &device, bool catchUp)
{
    FloorWriter writer(device.sim->portPath(), catchUp);
    if (!writer.open())
        return {};
    const Figures f = measure(device, [&](bool on) { writer.run(on); });
    writer.close();
    return f;
}

// The same catch-up timer on a thread of its own, which the video's threads never wake.
Figures threadFloorFigures(SimulatorThread &device)
{
    QThread thread;
    FloorWriter writer(device.sim->portPath(), true);
    writer.moveToThread(&thread);
    thread.start();
    const auto inThread = [&writer](const std::function<void()> &step) {
        QMetaObject::invokeMethod(&writer, step, Qt::BlockingQueuedConnection);
    };
    bool opened = false;
    inThread([&] { opened = writer.open(); });
    const Figures f = opened ? measure(device, [&](bool on) { inThread([&] { writer.run(on); }); }) : Figures{};
    inThread([&] { writer.close(); });
    thread.quit();
    thread.wait();
    return f;
}

Figures mprFigures(SimulatorThread &device, OrbelVideo &console)
{
    // Inside the dialog's modal run, as when the user starts it.
    ParamControlDialog dialog(&console, &console);
    Figures figures;
    QTimer::singleShot(0, &dialog, [&] {
        figures = measure(device, [&dialog](bool on) { on ? dialog.startMprTest() : dialog.stopMprTest(); });
        dialog.accept();
    });
    dialog.exec();
    return figures;
}

bool useVideo(FakeCamControl &control)
{
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("MJPEG"), {1920, 1080}, 60}};
    control.setCameras({cam});
    return QTest::qWaitFor([] { return QMediaDevices::videoInputs().size() == 1; }, 10000);
}

bool linkConsole(OrbelVideo &console, SimulatorThread &device)
{
    if (console.getCurrentDeviceDid().isEmpty())
        A::currentDeviceId(console) = kInputCameraId;
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());
    if (!console.isDeviceUartConnected() && !uart->openSerialPort(device.sim->portPath(), DEFAULT_BAUD_RATE))
        return false;
    QTest::qWait(300);   // the greeting's information query and its reply
    return console.isDeviceUartConnected();
}

bool runCase(SimulatorThread &device, bool video)
{
    std::printf("%s\n", video ? "with 1080p60 MJPEG video on the console (1280x720)" : "console idle, no camera");
    InputHost host(QSize(1280, 720));
    host.show();
    OrbelVideo &console = *host.console;
    if (video && !QTest::qWaitFor([&] { return A::frameSerial(console) > 60; }, 15000)) {
        std::printf("  no video reached the console\n");
        return false;
    }
    if (!linkConsole(console, device)) {
        std::printf("  the link did not open\n");
        return false;
    }
    const int framesBefore = A::frameSerial(console);
    QElapsedTimer meanwhile;
    meanwhile.start();
    // The port is the console's while its link is open: the floor runs with the link closed.
    console.closeSerialPort();
    print("floor (bare timer)", floorFigures(device, false));
    print("bare timer, catch-up", floorFigures(device, true));
    const Figures threadFloor = threadFloorFigures(device);
    print("own thread, catch-up", threadFloor);
    if (!linkConsole(console, device)) {
        std::printf("  the link did not open again\n");
        return false;
    }
    const Figures mpr = mprFigures(device, console);
    print("MPR test", mpr);
    std::printf("  MPR test p99 gap %.2f ms against %.2f ms of the timer on its own thread: %s\n", mpr.p99,
                threadFloor.p99, mpr.p99 <= threadFloor.p99 ? "goal met" : "goal missed");
    if (video)
        std::printf("  video frames meanwhile: %.1f per second\n",
                    (A::frameSerial(console) - framesBefore) / (meanwhile.elapsed() / 1000.0));
    console.closeCamera(true);
    QTest::qWait(300);
    return true;
}

int runChild(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qunsetenv("ZAVRION_GPU_VIDEO");
    QTemporaryDir dir;
    FakeCamControl control(dir.path());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false\nzv.*.info=false"));
    if (!DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db"))))
        return 1;
    SimulatorThread device;
    device.start();
    device.ready.acquire();
    if (!device.sim)
        return 1;
    qputenv(SerialPortCatalog::kExtraPortsVariable, (device.sim->portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadText = load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : QByteArray("?");
    std::printf("platform %s, %d s per figure, load average %s on %d cores\n",
                qPrintable(QGuiApplication::platformName()), kMeasureMs / 1000, loadText.constData(),
                QThread::idealThreadCount());
    bool ok = runCase(device, false);
    ok = useVideo(control) && runCase(device, true) && ok;
    control.setCameras({});
    device.quit();
    device.wait();
    return ok ? 0 : 1;
}

}   // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QStringList platforms{QStringLiteral("offscreen")};
    if (qEnvironmentVariableIsSet("DISPLAY"))
        platforms << QStringLiteral("xcb");
    int status = 0;
    for (const QString &platform : platforms) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(argv[0]), {});
        if (!child.waitForFinished(300000) || child.exitCode() != 0)
            status = 1;
    }
    return status;
}
