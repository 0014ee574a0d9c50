// The console's input path to the simulated device on a pseudo-terminal at 2000000 baud.
//
// Keys: from a Qt key event delivered to the console (event filter, key handler, key_pass,
// frame, write and flush) to the complete keyboard frame read by the device; p50 and p99,
// goal p99 below 1 ms.
// Mouse: a burst of moves, then the time from the newest move to the frame that carries it;
// p50 and p99, goal p99 below 2 ms, one frame per burst. Then a steady stream of moves every
// 100 us: the shortest time between two move frames written, goal at least 1 ms.
// The simulator reads on a thread of its own; debug logging is off.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "input_test_support.h"
#include "simulatorthread.h"

using A = OrbelVideoTestAccess;

namespace {

constexpr int kKeyEvents = 5000;
constexpr int kIdleKeyEvents = 1000;
constexpr int kIdlePauseUs = 2000;
constexpr int kBursts = 2000;
constexpr int kMovesPerBurst = 10;
constexpr int kStreamMoves = 5000;
constexpr qint64 kStreamGapNs = 100000;
constexpr qint64 kWaitNs = 2000000000;

// When the console's writes of 13-byte mouse frames returned, and when its move throttle
// fired (the start of each move frame), on the device's clock.
std::vector<qint64> g_mouseWrites;
std::vector<qint64> g_throttleFires;

class FireStamps : public QObject
{
public:
    explicit FireStamps(const DeviceSimulator *sim)
        : m_sim(sim)
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            g_throttleFires.push_back(m_sim->clockNs());
        return false;
    }

private:
    const DeviceSimulator *m_sim;
};

struct Percentiles
{
    double p50, p99, max;
};

Percentiles percentiles(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {values[n / 2] / 1e6, values[(n * 99 + 99) / 100 - 1] / 1e6, values.back() / 1e6};
}

// Runs the console's event loop until done() or the wait runs out.
template<typename Done> bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.nsecsElapsed() > kWaitNs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::yieldCurrentThread();
    }
    return true;
}

void sendMove(OrbelVideo *console, QPoint pos)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(console->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(console, &event);
}

// Key events back to back, or each after an idle pause of the given length.
bool benchKeys(OrbelVideo *console, SimulatorThread &device, int count, int pauseUs)
{
    std::vector<qint64> sent;
    std::vector<qint64> handled;   // until the console's handler returned, the frame written and flushed
    sent.reserve(size_t(count));
    const int base = device.keyFrames.load();
    for (int i = 0; i < count; ++i) {
        if (pauseUs)
            QThread::usleep(pauseUs);
        QKeyEvent event(i % 2 ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        sent.push_back(device.sim->clockNs());
        QCoreApplication::sendEvent(console, &event);
        handled.push_back(device.sim->clockNs() - sent.back());
        QElapsedTimer clock;
        clock.start();
        while (device.keyFrames.load(std::memory_order_acquire) < base + i + 1) {
            if (clock.nsecsElapsed() > kWaitNs)
                return false;
            QThread::yieldCurrentThread();
        }
    }
    const std::vector<qint64> stamps = device.keyStamps();
    std::vector<qint64> latency;
    for (int i = 0; i < count; ++i)
        latency.push_back(stamps[size_t(base + i)] - sent[size_t(i)]);
    const Percentiles p = percentiles(latency);
    if (pauseUs)
        std::printf("key event -> keyboard frame read at the device, %d events each after %.1f ms idle:\n", count,
                    pauseUs / 1000.0);
    else
        std::printf("key event -> keyboard frame read at the device, %d events back to back:\n", count);
    std::printf("  p50 %.3f ms  p99 %.3f ms  max %.3f ms  (goal p99 < 1 ms: %s)\n", p.p50, p.p99, p.max,
                p.p99 < 1.0 ? "met" : "MISSED");
    const Percentiles h = percentiles(handled);
    std::printf("  of which in the console until the frame was written: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", h.p50,
                h.p99, h.max);
    return true;
}

bool benchMouseBursts(OrbelVideo *console, SimulatorThread &device)
{
    std::vector<qint64> latency;
    std::vector<qint64> writeLatency;
    int extraFrames = 0;
    for (int b = 0; b < kBursts; ++b) {
        const int before = device.mouseFrames.load();
        const size_t writesBefore = g_mouseWrites.size();
        QPoint last;
        for (int m = 0; m < kMovesPerBurst; ++m) {
            last = QPoint(10 + (b * 7 + m * 13) % 900, 10 + (b * 11 + m * 5) % 500);
            sendMove(console, last);
        }
        const qint64 lastAt = device.sim->clockNs();
        const quint16 wantX = quint16(last.x() * 2 * 4096 / 1920), wantY = quint16(last.y() * 2 * 4096 / 1080);
        if (!spinUntil([&] { return device.mouseFrames.load(std::memory_order_acquire) > before; }))
            return false;
        QThread::usleep(1500);   // a second frame, if one came, arrives meanwhile
        QCoreApplication::processEvents();
        const std::vector<MouseFrame> frames = device.mouse();
        const MouseFrame &f = frames[size_t(before)];
        if (f.x != wantX || f.y != wantY) {
            std::fprintf(stderr, "bench_input: the frame carried (%d, %d), not the newest move (%d, %d)\n", f.x, f.y,
                         wantX, wantY);
            return false;
        }
        extraFrames += int(frames.size()) - before - 1;
        latency.push_back(f.receivedNs - lastAt);
        if (g_mouseWrites.size() > writesBefore)
            writeLatency.push_back(g_mouseWrites[writesBefore] - lastAt);
    }
    const Percentiles p = percentiles(latency);
    const Percentiles w = percentiles(writeLatency);
    std::printf("burst of %d mouse moves -> frame with the newest position, %d bursts:\n", kMovesPerBurst, kBursts);
    std::printf("  read at the device: p50 %.3f ms  p99 %.3f ms  max %.3f ms  (goal p99 < 2 ms: %s)\n", p.p50, p.p99,
                p.max, p.p99 < 2.0 ? "met" : "MISSED");
    std::printf("  written by the console: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", w.p50, w.p99, w.max);
    std::printf("  frames beyond one per burst: %d\n", extraFrames);
    return true;
}

bool benchMouseStream(OrbelVideo *console, SimulatorThread &device)
{
    const int before = device.mouseFrames.load();
    const size_t writesBefore = g_mouseWrites.size();
    const size_t firesBefore = g_throttleFires.size();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kStreamMoves; ++i) {
        sendMove(console, QPoint(10 + i % 900, 10 + (i / 900) * 50));
        const qint64 due = qint64(i + 1) * kStreamGapNs;
        while (clock.nsecsElapsed() < due)
            QCoreApplication::processEvents();
    }
    const qint64 elapsedNs = clock.nsecsElapsed();
    QThread::msleep(20);
    QCoreApplication::processEvents();
    std::vector<MouseFrame> frames = device.mouse();
    frames.erase(frames.begin(), frames.begin() + before);
    const std::vector<qint64> writes(g_mouseWrites.begin() + qsizetype(writesBefore), g_mouseWrites.end());
    const std::vector<qint64> fires(g_throttleFires.begin() + qsizetype(firesBefore), g_throttleFires.end());
    qint64 minGap = -1;
    for (size_t i = 1; i < fires.size(); ++i)
        minGap = minGap < 0 ? fires[i] - fires[i - 1] : std::min(minGap, fires[i] - fires[i - 1]);
    int mostReadInAnyMs = 0;
    for (size_t i = 0, j = 0; i < frames.size(); ++i) {
        while (frames[i].receivedNs - frames[j].receivedNs >= 1000000)
            ++j;
        mostReadInAnyMs = std::max(mostReadInAnyMs, int(i - j + 1));
    }
    std::printf("steady stream of %d moves every %.1f ms over %.0f ms: %zu move frames written, %zu read\n",
                kStreamMoves, kStreamGapNs / 1e6, elapsedNs / 1e6, writes.size(), frames.size());
    std::printf("  shortest time between the starts of two move frames: %.3f ms  (goal at least 1 ms: %s)\n",
                minGap / 1e6, minGap >= 1000000 ? "met" : "MISSED");
    std::printf("  most frames read by the device in any 1 ms: %d\n", mostReadInAnyMs);
    return true;
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false"));

    SimulatorThread device;
    device.start();
    device.ready.acquire();
    if (!device.sim) {
        std::fprintf(stderr, "bench_input: the simulated device did not start\n");
        return 1;
    }
    const QString path = device.sim->portPath();
    qputenv(SerialPortCatalog::kExtraPortsVariable, (path + QStringLiteral("=ZV CDC")).toLocal8Bit());

    int status = 1;
    {
        zvtest::InputHost host;
        OrbelVideo *console = host.console;
        host.show();
        console->setFocus();
        QCoreApplication::processEvents();
        A::currentDeviceId(*console) = zvtest::kInputCameraId;
        DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console->getCurrentDeviceDid());
        if (!uart->openSerialPort(path, DEFAULT_BAUD_RATE)) {
            std::fprintf(stderr, "bench_input: the link did not open: %s\n", qPrintable(uart->statusText));
        } else {
            DeviceSimulator *sim = device.sim;
            QObject::connect(uart->serialPort, &QIODevice::bytesWritten, [sim](qint64 n) {
                if (n == CH9329_MOUSE_FRAME_LEN)
                    g_mouseWrites.push_back(sim->clockNs());
            });
            FireStamps fireStamps(sim);
            A::throttleTimer(*console)->installEventFilter(&fireStamps);
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 300)
                QCoreApplication::processEvents();   // the greeting's information query and its reply
            if (benchKeys(console, device, kKeyEvents, 0) && benchKeys(console, device, kIdleKeyEvents, kIdlePauseUs)
                && benchMouseBursts(console, device) && benchMouseStream(console, device))
                status = 0;
            else
                std::fprintf(stderr, "bench_input: frames were lost\n");
            uart->closeSerialPort();
        }
    }
    device.quit();
    device.wait();
    return status;
}
