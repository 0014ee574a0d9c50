// The console's input path to the simulated device on a pseudo-terminal, with 1080p60 video of the
// fake camera's desktop picture running and then idle (camera parked).
//
// Keys: from XTEST at the X server (offscreen: a key event posted to the window) to the keyboard
// frame read by the device, against a trivial X window (plain Xlib) that writes the same frame for
// every key, in the same run; goal p50 and p99 within 1.2 times the trivial window's. A trivial
// window of a Qt program of its own is measured beside them, to tell Qt's share from the console's;
// goal p50 and p99 within 1.2 times its figures with video running, 1.1 times idle.
// GUI thread: a 10 ms timer on the console's thread while video runs; goal no gap over 50 ms.
// Mouse: bursts of 10 moves, then the time from the newest move to the frame that carries it; goal
// p99 below 2 ms idle and 3 ms with video; never two frames at the device within 1 ms, judged from
// the frames the device read. The same trivial windows receive the same bursts, coalesce them the
// same way (a 1 ms single shot armed by the first move) and write the same absolute-mouse frame;
// the console's way is timed in steps (the newest move's arrival, the throttle firing, the read).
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

#include "bench/common/bench_cpu.h"
#include "devicesimulator.h"
#include "simulatorthread.h"
#include "fakecamcontrol.h"
#include "link/ch9329.h"
#include "link/dbmanager.h"
#include "link/uart_manager.h"
#include "orbelvideo_test_access.h"
#include "qt_floor_window.h"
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
constexpr double kQtKeyGoalVideo = 1.2;
constexpr double kQtKeyGoalIdle = 1.1;
constexpr double kGapGoalMs = 50;
const QSize kConsoleSize(960, 540);
// The trivial windows beside the console at the screen's top left, of the console's size, so that a
// position maps to the same absolute-mouse frame in all three.
const QRect kFloorGeometry(QPoint(960, 0), kConsoleSize);
const QRect kQtFloorGeometry(QPoint(960, 540), kConsoleSize);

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
    bool start(const QString &program, const QString &port, const QByteArray &press, const QByteArray &release,
               QRect geometry)
    {
        m_geometry = geometry;
        m_process.start(program,
                        {port, QString::fromLatin1(press.toHex()), QString::fromLatin1(release.toHex()),
                         QString::number(geometry.x()), QString::number(geometry.y()),
                         QString::number(geometry.width()), QString::number(geometry.height())});
        return m_process.waitForStarted(5000) && waitFor("ready");
    }
    QPoint origin() const { return m_geometry.topLeft(); }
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
    QRect m_geometry;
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

// The console's way for a move, on the device's clock: each move's arrival at the console (with its
// position) and each firing of its move throttle (each move frame is written right then). The GUI
// thread appends, the driver reads after a burst.
class PathStamps : public QObject
{
public:
    struct Move
    {
        qint64 at;
        QPoint pos;
    };
    explicit PathStamps(const DeviceSimulator *sim)
        : m_sim(sim)
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            std::lock_guard<std::mutex> g(m_lock);
            m_fires.push_back(m_sim->clockNs());
        } else if (event->type() == QEvent::MouseMove) {
            const qint64 at = m_sim->clockNs();
            std::lock_guard<std::mutex> g(m_lock);
            m_moves.push_back({at, static_cast<QMouseEvent *>(event)->position().toPoint()});
        }
        return false;
    }
    std::vector<qint64> fires()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_fires;
    }
    std::vector<Move> moves()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_moves;
    }

private:
    const DeviceSimulator *m_sim;
    std::mutex m_lock;
    std::vector<qint64> m_fires;
    std::vector<Move> m_moves;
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
    FloorWindow *writer = nullptr;      // offscreen floor
    KeyWindow *keyWindow = nullptr;     // X floor (plain Xlib), made on the GUI thread
    KeyWindow *qtKeyWindow = nullptr;   // the Qt floor
    Injector *injector = nullptr;
    GuiClock *guiClock = nullptr;
    PathStamps *path = nullptr;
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

bool benchKeys(Rig &rig, const char *when, double qtGoal)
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
        const double q50 = c.p50 / q.p50, q99 = c.p99 / q.p99;
        std::printf("  %-14s p50 %.3f ms  p99 %.3f ms  max %.3f ms  (a Qt program's window: the console is p50 x %.2f, "
                    "p99 x %.2f of it; goal <= %.1f each: %s)\n",
                    "trivial Qt window:", q.p50, q.p99, q.max, q50, q99, qtGoal,
                    q50 <= qtGoal && q99 <= qtGoal ? "met" : "MISSED");
    }
    return true;
}

// One burst's way through the console: the newest move's arrival after it was made, the throttle
// firing after that arrival, of which the single shot's lateness beyond its 1 ms, and the frame's
// read after the firing.
struct MoveSteps
{
    qint64 total = 0, arrival = 0, firing = 0, late = 0, read = 0;
};

struct MouseRun
{
    std::vector<qint64> latency;
    std::vector<MoveSteps> steps;   // the console's only
    int extraFrames = 0;
};

// The steps of the burst that ended at lastAt with a move to last, read at the device at readAt,
// from the console's stamps after the given counts; false if one is missing.
bool stepsOf(PathStamps &path, size_t movesFrom, size_t firesFrom, QPoint last, qint64 lastAt, qint64 readAt,
             MoveSteps *steps)
{
    const std::vector<PathStamps::Move> moves = path.moves();
    const std::vector<qint64> fires = path.fires();
    if (moves.size() <= movesFrom)
        return false;
    auto newest = std::find_if(moves.rbegin(), moves.rend() - qsizetype(movesFrom),
                               [&](const PathStamps::Move &m) { return m.pos == last; });
    if (newest == moves.rend() - qsizetype(movesFrom))
        return false;
    auto fire = std::find_if(fires.begin() + qsizetype(firesFrom), fires.end(),
                             [&](qint64 f) { return f >= newest->at; });
    if (fire == fires.end())
        return false;
    // The single shot was armed by the first move after the firing before it.
    const qint64 previous = fire == fires.begin() ? -1 : *(fire - 1);
    auto armed = std::find_if(moves.begin() + qsizetype(movesFrom), moves.end(),
                              [&](const PathStamps::Move &m) { return m.at > previous; });
    *steps = {readAt - lastAt, newest->at - lastAt, *fire - newest->at,
              std::max<qint64>(0, *fire - armed->at - 1000000), readAt - *fire};
    return true;
}

// Bursts of moves to the window at origin (offscreen: posted to target), each followed by a pause
// of 3 ms; the time from the newest move to the frame that carries it, read at the device.
bool measureMouse(Rig &rig, SimulatorThread &device, QWidget *target, QPoint origin, int bursts, int seed,
                  MouseRun &run, bool unmeasured = false)
{
    const bool console = target == rig.console;
    for (int b = seed; b < seed + bursts; ++b) {
        const int before = device.mouseFrames.load();
        const size_t movesFrom = console ? rig.path->moves().size() : 0;
        const size_t firesFrom = console ? rig.path->fires().size() : 0;
        QPoint last;
        for (int m = 0; m < kMovesPerBurst; ++m) {
            last = QPoint(10 + (b * 7 + m * 13) % 900, 10 + (b * 11 + m * 5) % 500);
            rig.injector->move(target, last, origin + last);
        }
        const qint64 lastAt = device.sim->clockNs();
        const quint16 wantX = quint16(last.x() * 2 * 4096 / 1920), wantY = quint16(last.y() * 2 * 4096 / 1080);
        qint64 arrived = -1;
        const bool seen = spinUntil([&] {
            const std::vector<MouseFrame> frames = device.mouse();
            for (size_t i = size_t(before); i < frames.size(); ++i)
                if (frames[i].x == wantX && frames[i].y == wantY) {
                    arrived = frames[i].receivedNs;
                    return true;
                }
            return false;
        });
        if (!seen) {
            const std::vector<MouseFrame> frames = device.mouse();
            std::fprintf(stderr,
                         "bench_input: burst %d: no frame carried the newest move (%d, %d); %zu frames since the "
                         "burst, the last read (%d, %d)\n",
                         b, wantX, wantY, frames.size() - size_t(before), frames.empty() ? -1 : int(frames.back().x),
                         frames.empty() ? -1 : int(frames.back().y));
            return false;
        }
        QThread::usleep(3000);   // a later frame of the burst, if one comes, arrives meanwhile
        if (unmeasured)
            continue;
        run.latency.push_back(arrived - lastAt);
        run.extraFrames += device.mouseFrames.load() - before - 1;
        MoveSteps steps;
        if (console && stepsOf(*rig.path, movesFrom, firesFrom, last, lastAt, arrived, &steps))
            run.steps.push_back(steps);
    }
    return true;
}

void printSteps(const std::vector<MoveSteps> &steps)
{
    if (steps.empty())
        return;
    auto of = [&](qint64 MoveSteps::*step) {
        std::vector<qint64> values;
        for (const MoveSteps &s : steps)
            values.push_back(s.*step);
        return percentiles(values);
    };
    std::vector<MoveSteps> slowest = steps;
    std::sort(slowest.begin(), slowest.end(), [](const MoveSteps &a, const MoveSteps &b) { return a.total > b.total; });
    slowest.resize(std::max<size_t>(1, steps.size() / 100));
    MoveSteps mean;
    for (const MoveSteps &s : slowest)
        for (qint64 MoveSteps::*step : {&MoveSteps::arrival, &MoveSteps::firing, &MoveSteps::late, &MoveSteps::read})
            mean.*step += s.*step / qint64(slowest.size());
    const Percentiles a = of(&MoveSteps::arrival), f = of(&MoveSteps::firing), l = of(&MoveSteps::late),
                      r = of(&MoveSteps::read);
    std::printf("  console's way, %zu bursts (p50 / p99 / mean of the slowest 1 %%): newest move to its arrival "
                "%.3f / %.3f / %.3f ms; arrival to the throttle firing %.3f / %.3f / %.3f ms (the single shot late "
                "beyond its 1 ms: %.3f / %.3f / %.3f ms); firing to the frame read %.3f / %.3f / %.3f ms\n",
                steps.size(), a.p50, a.p99, mean.arrival / 1e6, f.p50, f.p99, mean.firing / 1e6, l.p50, l.p99,
                mean.late / 1e6, r.p50, r.p99, mean.read / 1e6);
}

// Rounds of bursts into the trivial X window, the trivial Qt window (X only) and the console; the
// first two bursts into each window of a round go unmeasured (the pointer enters it).
bool benchMouse(Rig &rig, const char *when, double goalMs)
{
    MouseRun floor, qtFloor, console;
    const int first = rig.consoleDevice.mouseFrames.load();
    const size_t firstFire = rig.path->fires().size();
    const int perRound = kBursts / kRounds;
    for (int r = 0; r < kRounds; ++r) {
        const int seed = r * perRound;
        const QPoint floorAt = rig.injector->viaX() ? rig.keyWindow->origin() : QPoint();
        if (!measureMouse(rig, rig.floorDevice, rig.writer, floorAt, 2, seed, floor, true)
            || !measureMouse(rig, rig.floorDevice, rig.writer, floorAt, perRound, seed, floor))
            return fail("the trivial window did not write the moves");
        if (rig.injector->viaX()
            && (!measureMouse(rig, rig.floorDevice, rig.writer, rig.qtKeyWindow->origin(), 2, seed, qtFloor, true)
                || !measureMouse(rig, rig.floorDevice, rig.writer, rig.qtKeyWindow->origin(), perRound, seed, qtFloor)))
            return fail("the trivial Qt window did not write the moves");
        if (!focusConsole(rig)
            || !measureMouse(rig, rig.consoleDevice, rig.console, rig.consoleOrigin, 2, seed, console, true)
            || !measureMouse(rig, rig.consoleDevice, rig.console, rig.consoleOrigin, perRound, seed, console))
            return fail("the console did not write the moves");
    }
    std::vector<qint64> reads;
    for (const MouseFrame &f : rig.consoleDevice.mouse())
        reads.push_back(f.receivedNs);
    int within1ms = 0, firesWithin1ms = 0;
    const qint64 closest = closestGap(reads, size_t(first), &within1ms);
    const qint64 closestFire = closestGap(rig.path->fires(), firstFire, &firesWithin1ms);
    const Percentiles f = percentiles(floor.latency), p = percentiles(console.latency);
    std::printf("mouse %s: bursts of %d moves (%s), %zu bursts each; the newest position read at the device:\n", when,
                kMovesPerBurst, rig.injector->viaX() ? "XTEST" : "posted events", console.latency.size());
    std::printf("  %-18s p50 %.3f ms  p99 %.3f ms  max %.3f ms  (goal p99 < %.0f ms: %s); frames beyond the newest: "
                "%d\n",
                rig.injector->viaX() ? "trivial X window:" : "trivial window:", f.p50, f.p99, f.max, goalMs,
                f.p99 < goalMs ? "met" : "missed", floor.extraFrames);
    std::printf("  %-18s p50 %.3f ms  p99 %.3f ms  max %.3f ms  -> p50 x %.2f, p99 x %.2f of it (goal p99 < %.0f "
                "ms: %s); frames beyond the newest: %d\n",
                "console:", p.p50, p.p99, p.max, p.p50 / f.p50, p.p99 / f.p99, goalMs,
                p.p99 < goalMs ? "met" : "MISSED", console.extraFrames);
    if (!qtFloor.latency.empty()) {
        const Percentiles q = percentiles(qtFloor.latency);
        std::printf("  %-18s p50 %.3f ms  p99 %.3f ms  max %.3f ms  (a Qt program's window: the console is p50 x "
                    "%.2f, p99 x %.2f of it); frames beyond the newest: %d\n",
                    "trivial Qt window:", q.p50, q.p99, q.max, p.p50 / q.p50, p.p99 / q.p99, qtFloor.extraFrames);
    }
    std::printf("  console: %zu frames read: closest two %.3f ms apart, %d pairs within 1 ms (goal none: %s); written "
                "by the console (its throttle firing): closest two %.3f ms apart, %d pairs within 1 ms\n",
                reads.size() - size_t(first), closest / 1e6, within1ms, within1ms == 0 ? "met" : "MISSED",
                closestFire / 1e6, firesWithin1ms);
    printSteps(console.steps);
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

// The CPU this process used since it was made, in cores, beside the machine's load average: a
// busy machine delays every window's input alike, the floors' too.
class ProcessLoad
{
public:
    ProcessLoad()
        : m_cpuMs(zvbench::cpuMsNow())
    {
        m_clock.start();
    }
    void report(const char *when) const
    {
        double loadAverage[1] = {0};
        getloadavg(loadAverage, 1);
        std::printf("this process %s: %.2f cores of CPU (the console's video and the benchmark's own spinning "
                    "driver); the machine's load average %.1f\n",
                    when, (zvbench::cpuMsNow() - m_cpuMs) / double(m_clock.elapsed()), loadAverage[0]);
    }

private:
    double m_cpuMs;
    QElapsedTimer m_clock;
};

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
    const ProcessLoad load;
    if (!benchKeys(rig, "with 1080p60 running", kQtKeyGoalVideo) || !focusConsole(rig)
        || !benchMouse(rig, "with 1080p60 running", 3))
        return false;
    rig.guiClock->recording = false;
    reportGuiGaps(rig);
    load.report("while video ran");

    onGui([&] { rig.console->parkMainCameraForGridLayout(); });
    QThread::msleep(500);
    const ProcessLoad idleLoad;
    if (!benchKeys(rig, "idle (camera parked)", kQtKeyGoalIdle) || !focusConsole(rig)
        || !benchMouse(rig, "idle (camera parked)", 2))
        return false;
    idleLoad.report("while idle");
    return true;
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
    const int floorPort = open(qPrintable(rig.floorDevice.sim->portPath()), O_WRONLY | O_NOCTTY);
    FloorWindow writer(floorPort, press, release);
    writer.resize(kConsoleSize);
    rig.writer = &writer;

    KeyWindow keyWindow;
    if (injector.viaX()
        && !keyWindow.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zv_key_window"),
                            rig.floorDevice.sim->portPath(), press, release, kFloorGeometry)) {
        std::fprintf(stderr, "bench_input: the trivial X window did not start\n");
        return 1;
    }
    rig.keyWindow = &keyWindow;
    KeyWindow qtKeyWindow;
    if (injector.viaX()
        && !qtKeyWindow.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zv_qt_key_window"),
                              rig.floorDevice.sim->portPath(), press, release, kQtFloorGeometry)) {
        std::fprintf(stderr, "bench_input: the trivial Qt window did not start\n");
        return 1;
    }
    rig.qtKeyWindow = &qtKeyWindow;
    PathStamps path(rig.consoleDevice.sim);
    rig.path = &path;
    QMainWindow host;
    rig.host = &host;
    rig.console = new OrbelVideo(&host);
    host.setCentralWidget(rig.console);
    rig.console->setFixedSize(kConsoleSize);
    A::throttleTimer(*rig.console)->installEventFilter(&path);
    rig.console->installEventFilter(&path);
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
    ::close(floorPort);
    return ok ? 0 : 1;
}
