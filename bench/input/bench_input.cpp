// The console's input path to the simulated device on a pseudo-terminal, with 1080p60 video of the
// fake camera's desktop picture running and then idle (camera parked).
//
// Keys: from XTEST at the X server (offscreen: a key event posted to the window) to the keyboard
// frame read by the device, against a trivial X window (plain Xlib) that writes the same frame for
// every key, in the same run; goal p50 and p99 within 1.2 times the trivial window's. A trivial
// window of a Qt program of its own is measured beside them, to tell Qt's share from the console's.
// GUI thread: a 10 ms timer on the console's thread while video runs; goal no gap over 50 ms.
// Mouse: bursts of 10 moves, then the time from the newest move to the frame that carries it; goal
// p99 below 2 ms idle and 3 ms with video; never two frames at the device within 1 ms, judged from
// the frames the device read.
// The simulators read on threads of their own; debug logging is off.
#include <QApplication>
#include <QInputDevice>
#include <QPointingDevice>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "devicesimulator.h"
#include "simulatorthread.h"
#include "fakecamcontrol.h"
#include "link/ch9329.h"
#include "link/dbmanager.h"
#include "link/uart_manager.h"
#include "orbelvideo_test_access.h"
#include "platform/core/serialportcatalog.h"
#include "xtest.h"

using A = OrbelVideoTestAccess;

namespace {

constexpr int kKeyEventsPerRound = 200;
constexpr int kRounds = 2;
constexpr int kBursts = 300;
constexpr int kMovesPerBurst = 10;
constexpr qint64 kWaitNs = 2000000000;
constexpr double kKeyGoal = 1.2;
constexpr double kGapGoalMs = 50;
const QSize kConsoleSize(960, 540);

struct Percentiles
{
    double p50 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<qint64> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {values[n / 2] / 1e6, values[(n * 99 + 99) / 100 - 1] / 1e6, values.back() / 1e6};
}

// Runs fn on the GUI thread and waits for it.
void onGui(const std::function<void()> &fn)
{
    QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

bool spinUntil(const std::function<bool()> &done, qint64 limitNs = kWaitNs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.nsecsElapsed() > limitNs)
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

QByteArray keyFrame(int action)
{
    unsigned char out[CH9329_KB_FRAME_LEN] = {};
    key_convert(0, Qt::Key_A, action, out);
    return QByteArray(reinterpret_cast<const char *>(out), CH9329_KB_FRAME_LEN);
}

// The floor when there is no X server: a window of the program that writes the same frames.
class KeyWriter : public QWidget
{
public:
    KeyWriter(const QString &port, QByteArray press, QByteArray release)
        : m_fd(open(qPrintable(port), O_WRONLY | O_NOCTTY)),
          m_press(std::move(press)),
          m_release(std::move(release))
    { }
    ~KeyWriter() override { ::close(m_fd); }

protected:
    void keyPressEvent(QKeyEvent *) override { (void)!write(m_fd, m_press.constData(), size_t(m_press.size())); }
    void keyReleaseEvent(QKeyEvent *) override { (void)!write(m_fd, m_release.constData(), size_t(m_release.size())); }

private:
    int m_fd;
    QByteArray m_press, m_release;
};

// Key presses and mouse moves as the X server's XTEST makes them, or Qt events offscreen. Those
// are made and sent on the GUI thread, queued as a posted event would be: a pointer event made on
// another thread races with Qt's record of the device's points.
class Injector
{
public:
    Injector()
        : m_x(qGuiApp->platformName() == QLatin1String("xcb") ? openXTest() : nullptr)
    { }
    ~Injector() { closeXTest(m_x); }
    bool viaX() const { return m_x; }
    // Gives the window the X input focus at the server's current time (Qt's own request carries the
    // time of the last event it saw, which the server ignores after another client took the focus).
    void focus(QWidget *window)
    {
        if (m_x)
            xtestFocus(m_x, window->winId());
    }
    void key(bool press, QWidget *target)
    {
        if (m_x) {
            xtestKeyA(m_x, press);
            return;
        }
        QMetaObject::invokeMethod(
            target,
            [target, press] {
                QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier,
                                QStringLiteral("a"));
                QCoreApplication::sendEvent(target, &event);
            },
            Qt::QueuedConnection);
    }
    void move(QWidget *target, QPoint local, QPoint global)
    {
        if (m_x) {
            xtestMove(m_x, global.x(), global.y());
            return;
        }
        QMetaObject::invokeMethod(
            target,
            [target, local, global] {
                QMouseEvent event(QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton, Qt::NoButton,
                                  Qt::NoModifier);
                QCoreApplication::sendEvent(target, &event);
            },
            Qt::QueuedConnection);
    }

private:
    XTestLink *m_x;
};

// The trivial X window in a process of its own.
class KeyWindow
{
public:
    bool start(const QString &program, const QString &port, const QByteArray &press, const QByteArray &release)
    {
        m_process.start(program, {port, QString::fromLatin1(press.toHex()), QString::fromLatin1(release.toHex())});
        return m_process.waitForStarted(5000) && waitFor("ready");
    }
    bool focus()
    {
        m_process.write("focus\n");
        return waitFor("focused");
    }
    ~KeyWindow()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

private:
    bool waitFor(const QByteArray &line)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            if (m_process.canReadLine() && m_process.readLine().trimmed() == line)
                return true;
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    QProcess m_process;
};

// Lateness of a 10 ms timer on the GUI thread, recorded while recording is set.
class GuiClock : public QObject
{
public:
    GuiClock()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (recording.load() && m_last > 0)
                m_gaps.push_back(now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    std::atomic<bool> recording{false};
    std::vector<qint64> gaps() const { return m_gaps; }   // GUI thread only

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<qint64> m_gaps;
};

// When the console's move throttle fires (each move frame is written right then), on the device's
// clock; the GUI thread appends, the driver reads after a phase.
class FireStamps : public QObject
{
public:
    explicit FireStamps(const DeviceSimulator *sim)
        : m_sim(sim)
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            std::lock_guard<std::mutex> g(m_lock);
            m_fires.push_back(m_sim->clockNs());
        }
        return false;
    }
    std::vector<qint64> fires()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_fires;
    }

private:
    const DeviceSimulator *m_sim;
    std::mutex m_lock;
    std::vector<qint64> m_fires;
};

qint64 closestGap(const std::vector<qint64> &stamps, size_t from, int *within1ms)
{
    qint64 closest = -1;
    *within1ms = 0;
    for (size_t i = from + 1; i < stamps.size(); ++i) {
        const qint64 gap = stamps[i] - stamps[i - 1];
        closest = closest < 0 ? gap : std::min(closest, gap);
        *within1ms += gap < 1000000;
    }
    return closest;
}

struct Rig
{
    SimulatorThread consoleDevice;
    SimulatorThread floorDevice;
    QMainWindow *host = nullptr;
    OrbelVideo *console = nullptr;
    KeyWriter *writer = nullptr;        // offscreen floor
    KeyWindow *keyWindow = nullptr;     // X floor (plain Xlib), made on the GUI thread
    KeyWindow *qtKeyWindow = nullptr;   // the Qt floor
    Injector *injector = nullptr;
    GuiClock *guiClock = nullptr;
    FireStamps *fires = nullptr;
    QPoint consoleOrigin;   // the console's top left on the screen
    int lostKeys = 0;
};

// Key events to whichever window has the focus, each after an idle pause of 2 to 6 ms; the time
// from the event to its frame read at the device.
bool measureKeys(Rig &rig, SimulatorThread &device, QWidget *target, std::vector<qint64> &latency,
                 int count = kKeyEventsPerRound)
{
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        QThread::usleep(2000 + random() % 4000);
        const int before = device.keyFrames.load();
        const qint64 sent = device.sim->clockNs();
        rig.injector->key(i % 2 == 0, target);
        if (!spinUntil([&] { return device.keyFrames.load(std::memory_order_acquire) > before; })) {
            ++rig.lostKeys;
            return false;
        }
        latency.push_back(device.keyStamps()[size_t(before)] - sent);
    }
    return true;
}

bool fail(const char *what)
{
    std::fprintf(stderr, "bench_input: %s\n", what);
    return false;
}

bool focusConsole(Rig &rig)
{
    onGui([&] {
        rig.injector->focus(rig.host);
        rig.host->activateWindow();
        rig.console->setFocus();
    });
    return spinUntil(
        [&] {
            bool ready = false;
            onGui([&] {
                ready = QGuiApplication::applicationState() == Qt::ApplicationActive && rig.console->hasFocus();
            });
            return ready;
        },
        qint64(5000) * 1000000);
}

bool focusFloor(Rig &rig, KeyWindow *window)
{
    if (!rig.injector->viaX())
        return true;
    bool focused = false;
    onGui([&] { focused = window->focus(); });
    return focused;
}

bool benchKeys(Rig &rig, const char *when)
{
    // The first key after the focus left the console waits until the console gives up its keyboard
    // grab (several hundred ms): one press and release into the trivial window go first, unmeasured.
    std::vector<qint64> floor, qtFloor, console, warmUp;
    for (int r = 0; r < kRounds; ++r) {
        if (!focusFloor(rig, rig.keyWindow) || !measureKeys(rig, rig.floorDevice, rig.writer, warmUp, 2)
            || !measureKeys(rig, rig.floorDevice, rig.writer, floor))
            return fail("the trivial window did not take the keys");
        if (rig.injector->viaX()
            && (!focusFloor(rig, rig.qtKeyWindow) || !measureKeys(rig, rig.floorDevice, rig.writer, warmUp, 2)
                || !measureKeys(rig, rig.floorDevice, rig.writer, qtFloor)))
            return fail("the trivial Qt window did not take the keys");
        if (!focusConsole(rig) || !measureKeys(rig, rig.consoleDevice, rig.console, console))
            return fail("the console did not take the keys");
    }
    const Percentiles f = percentiles(floor), c = percentiles(console);
    const double r50 = c.p50 / f.p50, r99 = c.p99 / f.p99;
    std::printf("keys %s (%s -> frame read at the device), %zu events each, 2-6 ms apart:\n", when,
                rig.injector->viaX() ? "XTEST at the X server" : "event posted to the window", console.size());
    std::printf("  %-14s p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
                rig.injector->viaX() ? "trivial X window:" : "trivial window:", f.p50, f.p99, f.max);
    std::printf("  %-14s p50 %.3f ms  p99 %.3f ms  max %.3f ms  -> p50 x %.2f, p99 x %.2f (goal <= %.1f each): %s\n",
                "console:", c.p50, c.p99, c.max, r50, r99, kKeyGoal,
                r50 <= kKeyGoal && r99 <= kKeyGoal ? "met" : "MISSED");
    // Presses and releases alternate; the platform's key layer may hold a release back.
    std::vector<qint64> presses, releases;
    for (size_t i = 0; i < console.size(); ++i)
        (i % 2 ? releases : presses).push_back(console[i]);
    const Percentiles p = percentiles(presses), q = percentiles(releases);
    QString layer;
    onGui([&] { layer = A::keyLayer(*rig.console).name(); });
    std::printf("  %-14s presses p50 %.3f ms  p99 %.3f ms; releases p50 %.3f ms  p99 %.3f ms (key layer: %s)\n",
                "console:", p.p50, p.p99, q.p50, q.p99, qPrintable(layer));
    if (!qtFloor.empty()) {
        const Percentiles q = percentiles(qtFloor);
        std::printf("  %-14s p50 %.3f ms  p99 %.3f ms  max %.3f ms  (a Qt program's window: the console is p50 x %.2f, "
                    "p99 x %.2f of it)\n",
                    "trivial Qt window:", q.p50, q.p99, q.max, c.p50 / q.p50, c.p99 / q.p99);
    }
    return true;
}

bool benchMouse(Rig &rig, const char *when, double goalMs)
{
    std::vector<qint64> latency;
    int extraFrames = 0;
    const int first = rig.consoleDevice.mouseFrames.load();
    const size_t firstFire = rig.fires->fires().size();
    for (int b = 0; b < kBursts; ++b) {
        const int before = rig.consoleDevice.mouseFrames.load();
        QPoint last;
        for (int m = 0; m < kMovesPerBurst; ++m) {
            last = QPoint(10 + (b * 7 + m * 13) % 900, 10 + (b * 11 + m * 5) % 500);
            rig.injector->move(rig.console, last, rig.consoleOrigin + last);
        }
        const qint64 lastAt = rig.consoleDevice.sim->clockNs();
        const quint16 wantX = quint16(last.x() * 2 * 4096 / 1920), wantY = quint16(last.y() * 2 * 4096 / 1080);
        qint64 arrived = -1;
        const bool seen = spinUntil([&] {
            const std::vector<MouseFrame> frames = rig.consoleDevice.mouse();
            for (size_t i = size_t(before); i < frames.size(); ++i)
                if (frames[i].x == wantX && frames[i].y == wantY) {
                    arrived = frames[i].receivedNs;
                    return true;
                }
            return false;
        });
        if (!seen) {
            const std::vector<MouseFrame> frames = rig.consoleDevice.mouse();
            std::fprintf(stderr,
                         "bench_input: burst %d: no frame carried the newest move (%d, %d); %zu frames since the "
                         "burst, the last read (%d, %d)\n",
                         b, wantX, wantY, frames.size() - size_t(before), frames.empty() ? -1 : int(frames.back().x),
                         frames.empty() ? -1 : int(frames.back().y));
            return false;
        }
        QThread::usleep(3000);   // a later frame of the burst, if one comes, arrives meanwhile
        latency.push_back(arrived - lastAt);
        extraFrames += rig.consoleDevice.mouseFrames.load() - before - 1;
    }
    std::vector<qint64> reads;
    for (const MouseFrame &f : rig.consoleDevice.mouse())
        reads.push_back(f.receivedNs);
    int within1ms = 0, firesWithin1ms = 0;
    const qint64 closest = closestGap(reads, size_t(first), &within1ms);
    const qint64 closestFire = closestGap(rig.fires->fires(), firstFire, &firesWithin1ms);
    const Percentiles p = percentiles(latency);
    std::printf("mouse %s: bursts of %d moves (%s), %d bursts; the newest position read at the device:\n", when,
                kMovesPerBurst, rig.injector->viaX() ? "XTEST" : "posted events", kBursts);
    std::printf("  p50 %.3f ms  p99 %.3f ms  max %.3f ms  (goal p99 < %.0f ms: %s); frames beyond the newest: %d\n",
                p.p50, p.p99, p.max, goalMs, p.p99 < goalMs ? "met" : "MISSED", extraFrames);
    std::printf("  %zu frames read: closest two %.3f ms apart, %d pairs within 1 ms (goal none: %s); written by the "
                "console (its throttle firing): closest two %.3f ms apart, %d pairs within 1 ms\n",
                reads.size() - size_t(first), closest / 1e6, within1ms, within1ms == 0 ? "met" : "MISSED",
                closestFire / 1e6, firesWithin1ms);
    return true;
}

void reportGuiGaps(Rig &rig)
{
    std::vector<qint64> gaps;
    onGui([&] { gaps = rig.guiClock->gaps(); });
    std::vector<qint64> lateness;
    for (qint64 g : gaps)
        lateness.push_back(std::max<qint64>(0, g - 10000000));
    const Percentiles l = percentiles(lateness);
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()) / 1e6;
    std::printf(
        "GUI thread while video runs: a 10 ms timer, %zu ticks: lateness p50 %.2f ms  p99 %.2f ms  max %.2f ms; "
        "longest gap %.1f ms (goal <= %.0f ms): %s\n",
        gaps.size(), l.p50, l.p99, l.max, longest, kGapGoalMs, longest <= kGapGoalMs ? "met" : "MISSED");
}

bool drive(Rig &rig)
{
    const bool ready = spinUntil(
        [&] {
            bool ok = false;
            onGui([&] {
                DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(
                    rig.console->getCurrentDeviceDid());
                ok = A::frameSerial(*rig.console) > 30 && uart->serialPort && uart->serialPort->isOpen();
            });
            return ok;
        },
        qint64(20000) * 1000000);
    if (!ready) {
        std::fprintf(stderr, "bench_input: the console shows no video or has no link\n");
        return false;
    }
    onGui([&] { rig.consoleOrigin = rig.console->mapToGlobal(QPoint(0, 0)); });
    QThread::msleep(500);   // the link's greeting and information query

    rig.guiClock->recording = true;
    if (!benchKeys(rig, "with 1080p60 running") || !focusConsole(rig) || !benchMouse(rig, "with 1080p60 running", 3))
        return false;
    rig.guiClock->recording = false;
    reportGuiGaps(rig);

    onGui([&] { rig.console->parkMainCameraForGridLayout(); });
    QThread::msleep(500);
    return benchKeys(rig, "idle (camera parked)") && focusConsole(rig) && benchMouse(rig, "idle (camera parked)", 2);
}

}   // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QTemporaryDir dir;
    zvtest::FakeCamControl cams(dir.path());
    zvtest::FakeCamera cam = zvtest::FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("MJPEG"), {1920, 1080}, 60}};
    cam.desktop = true;
    cams.setCameras({cam});
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false\nzv.*.info=false"));

    Rig rig;
    for (SimulatorThread *t : {&rig.consoleDevice, &rig.floorDevice}) {
        t->start();
        t->ready.acquire();
        if (!t->sim) {
            std::fprintf(stderr, "bench_input: the simulated device did not start\n");
            return 1;
        }
    }
    // The console connects its device's link by itself: the first port named "ZV CDC".
    qputenv(SerialPortCatalog::kExtraPortsVariable,
            (rig.consoleDevice.sim->portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
    DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db")));

    // Qt makes its input devices on first use; the events posted from the driver need them made here.
    (void)QInputDevice::primaryKeyboard();
    (void)QPointingDevice::primaryPointingDevice();
    const QByteArray press = keyFrame(0), release = keyFrame(1);
    Injector injector;
    GuiClock guiClock;
    rig.injector = &injector;
    rig.guiClock = &guiClock;
    KeyWriter writer(rig.floorDevice.sim->portPath(), press, release);
    rig.writer = &writer;

    KeyWindow keyWindow;
    if (injector.viaX()
        && !keyWindow.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zv_key_window"),
                            rig.floorDevice.sim->portPath(), press, release)) {
        std::fprintf(stderr, "bench_input: the trivial X window did not start\n");
        return 1;
    }
    rig.keyWindow = &keyWindow;
    KeyWindow qtKeyWindow;
    if (injector.viaX()
        && !qtKeyWindow.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zv_qt_key_window"),
                              rig.floorDevice.sim->portPath(), press, release)) {
        std::fprintf(stderr, "bench_input: the trivial Qt window did not start\n");
        return 1;
    }
    rig.qtKeyWindow = &qtKeyWindow;
    FireStamps fires(rig.consoleDevice.sim);
    rig.fires = &fires;
    QMainWindow host;
    rig.host = &host;
    rig.console = new OrbelVideo(&host);
    host.setCentralWidget(rig.console);
    rig.console->setFixedSize(kConsoleSize);
    A::throttleTimer(*rig.console)->installEventFilter(&fires);
    host.move(0, 0);
    host.show();
    std::printf("platform: %s; console %dx%d, camera MJPEG 1920x1080 at 60 fps (desktop picture); the devices read "
                "%s\n",
                qPrintable(QGuiApplication::platformName()), kConsoleSize.width(), kConsoleSize.height(),
                rig.consoleDevice.realTime ? "at a real-time priority" : "at normal priority");

    bool ok = false;
    QThread driver;
    QObject::connect(&driver, &QThread::started, [&] {
        ok = drive(rig);
        driver.quit();
    });
    QObject::connect(&driver, &QThread::finished, &app, &QCoreApplication::quit);
    driver.start();
    app.exec();
    driver.wait();
    if (rig.lostKeys)
        std::fprintf(stderr, "bench_input: %d key frames never reached the device\n", rig.lostKeys);
    for (SimulatorThread *t : {&rig.consoleDevice, &rig.floorDevice}) {
        t->quit();
        t->wait();
    }
    return ok ? 0 : 1;
}
