// Latency from key_convert plus DeviceUartManager::sendData to the complete frame read by the
// simulated device, and the frame rate the link sustains, on a pseudo-terminal at 2000000 baud.
// The simulator reads on a thread of its own so that the two sides do not share one event loop.
#include "link/ch9329.h"
#include "link/uart_manager.h"
#include "platform/core/serialportcatalog.h"

#include "env/event_loop.h"
#include "devicesimulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLatencyFrames = 10000;
constexpr int kRateFrames = 100000;
constexpr int kWindowFrames = 32;   // frames in flight while measuring the rate
constexpr int kWaitMs = 2000;

// Runs the simulator on its own thread and stamps every keyboard frame it reads completely.
class SimulatorThread : public QThread
{
public:
    explicit SimulatorThread(int capacity)
        : stamps(size_t(capacity), 0)
    { }

    // Sized before the thread starts and never resized, so entry i can be read from another thread
    // once received exceeds i.
    std::vector<qint64> stamps;
    std::atomic<int> received{0};
    QSemaphore ready;
    QSemaphore greeted;
    // Points to a local of run(): valid from the release of ready until the thread's event loop
    // ends, null if the device did not start.
    DeviceSimulator *sim = nullptr;
    // Plain ints, written after exec() returns; read them only after wait().
    int badFrames = 0;
    int junkBytes = 0;

protected:
    void run() override
    {
        DeviceSimulator device;
        if (device.start()) {
            sim = &device;
            QObject::connect(&device, &DeviceSimulator::helloReceived, [this] { greeted.release(); });
            QObject::connect(&device, &DeviceSimulator::keyboardFrameReceived, [this](const KeyboardFrame &frame) {
                const int i = received.load(std::memory_order_relaxed);
                // Frames beyond the capacity are still counted, but not stamped.
                if (i < int(stamps.size()))
                    stamps[size_t(i)] = frame.receivedNs;
                // The release store comes after the stamp, so a reader that acquires i + 1 also
                // sees stamps[i].
                received.store(i + 1, std::memory_order_release);
            });
        }
        // Released on failure too, or main() would block in acquire() for good; sim tells the two
        // outcomes apart.
        ready.release();
        if (!sim)
            return;
        exec();
        badFrames = device.badFrameCount();
        junkBytes = device.junkByteCount();
        sim = nullptr;
    }
};

// Waits until the device has read count frames in all.
bool waitForFrames(const SimulatorThread &device, int count)
{
    QElapsedTimer clock;
    clock.start();
    while (device.received.load(std::memory_order_acquire) < count) {
        if (clock.elapsed() > kWaitMs)
            return false;
        // Yields rather than sleeps, as a long sleep could let the window run empty and lower the
        // measured rate. No events are processed here, so a frame that needed this thread's event
        // loop to leave would time out.
        QThread::yieldCurrentThread();
    }
    return true;
}

// The greeting leaves from the event loop, as in the program.
bool waitForGreeting(SimulatorThread &device)
{
    QElapsedTimer clock;
    clock.start();
    while (!device.greeted.tryAcquire()) {
        if (clock.elapsed() > kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Even i presses and odd i releases, so each run of an even length ends with the key up.
bool sendKeyFrame(DeviceUartManager &link, int i)
{
    unsigned char frame[CH9329_KB_FRAME_LEN];
    if (key_convert(UART_PROTOCOL_CH9329, Qt::Key_A, i % 2 ? KEY_ACTION_RELEASE : KEY_ACTION_PRESS, frame) != 0)
        return false;
    return link.sendData(QByteArray(reinterpret_cast<const char *>(frame), CH9329_KB_FRAME_LEN));
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

struct Percentiles
{
    double p50, p99, max;
};

// Needs at least one value. With n = 10000 the p50 is index 5000 and the p99 index (990000 + 99) /
// 100 - 1 = 9899, the 9900th smallest; with n = 1 all three are the same value.
Percentiles percentiles(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {ms(values[n / 2]), ms(values[(n * 99 + 99) / 100 - 1]), ms(values.back())};
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false"));

    // One stamp for each frame of both runs; the rate run's stamps follow the latency run's.
    SimulatorThread simThread(kLatencyFrames + kRateFrames);
    simThread.start();
    simThread.ready.acquire();
    if (!simThread.sim) {
        std::fprintf(stderr, "bench_link: the simulated device did not start\n");
        return 1;
    }
    DeviceSimulator *sim = simThread.sim;
    const QString path = sim->portPath();
    qputenv(SerialPortCatalog::kExtraPortsVariable, (path + QStringLiteral("=ZV CDC")).toLocal8Bit());

    int status = 1;
    {
        // The block destroys the link before the simulator's thread is stopped, so the device
        // outlives it.
        DeviceUartManager link(QStringLiteral("bench"));
        if (!link.openSerialPort(path, DEFAULT_BAUD_RATE) || !waitForGreeting(simThread)) {
            std::fprintf(stderr, "bench_link: the link did not open: %s\n", qPrintable(link.statusText));
        } else {
            zvtest::runEventLoop(300);   // let the greeting's information query and its reply pass

            std::vector<qint64> latency;    // until the device has read the frame
            std::vector<qint64> sendCost;   // until sendData returned
            latency.reserve(kLatencyFrames);
            sendCost.reserve(kLatencyFrames);
            bool ok = true;
            for (int i = 0; i < kLatencyFrames && ok; ++i) {
                // Taken from the simulator's clock, so that the device's stamp can be subtracted
                // from it.
                const qint64 t0 = sim->clockNs();
                ok = sendKeyFrame(link, i);
                const qint64 sentAt = sim->clockNs();
                // The next frame waits until this one is read, so no queueing enters the latency,
                // and stamp i belongs to frame i.
                ok = ok && waitForFrames(simThread, i + 1);
                if (ok) {
                    latency.push_back(simThread.stamps[size_t(i)] - t0);
                    sendCost.push_back(sentAt - t0);
                }
            }

            const int base = kLatencyFrames;
            const qint64 start = sim->clockNs();
            // Frame i waits until base + i - 31 frames are read, which leaves at most 31 unread
            // before it and 32 with it. For i up to 31 that count is at most base, already
            // reached, so the first 32 go out without a wait.
            for (int i = 0; i < kRateFrames && ok; ++i)
                ok = waitForFrames(simThread, base + i + 1 - kWindowFrames) && sendKeyFrame(link, i);
            ok = ok && waitForFrames(simThread, base + kRateFrames);
            // Ends at the device's own stamp of the last frame, so this thread's delay in noticing
            // it does not count. Meaningful only if ok.
            const qint64 elapsed = simThread.stamps[size_t(base + kRateFrames - 1)] - start;

            if (!ok) {
                std::fprintf(stderr, "bench_link: frames were lost (link status: %s)\n", qPrintable(link.statusText));
            } else {
                const Percentiles total = percentiles(latency);
                const Percentiles send = percentiles(sendCost);
                const double rate = double(kRateFrames) / (double(elapsed) / 1e9);
                // 8N1 puts 10 bits on the line for a byte (start, 8 data, stop), so 2000000 baud
                // carries 200000 bytes/s, divided here by the frame length.
                const double wireRate = DEFAULT_BAUD_RATE / 10.0 / CH9329_KB_FRAME_LEN;
                std::printf("link latency (key_convert + sendData -> frame read at the device), %zu frames:\n",
                            latency.size());
                std::printf("  p50 %.3f ms  p99 %.3f ms  max %.3f ms  (goal p99 < 0.5 ms: %s)\n", total.p50, total.p99,
                            total.max, total.p99 < 0.5 ? "met" : "MISSED");
                std::printf("  of which key_convert + sendData: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", send.p50,
                            send.p99, send.max);
                std::printf("link rate, %d frames, at most %d in flight: %.0f frames/s (%.1f MB/s)\n", kRateFrames,
                            kWindowFrames, rate, rate * CH9329_KB_FRAME_LEN / 1e6);
                std::printf("  a real line at %d baud 8N1 carries at most %.0f keyboard frames/s\n", DEFAULT_BAUD_RATE,
                            wireRate);
                status = 0;
            }
        }
    }
    // Ends exec() in run(), which then stores the two counts; wait() makes them visible here.
    simThread.quit();
    simThread.wait();
    // Damaged input fails the run even when both measurements finished and were printed.
    if (simThread.badFrames || simThread.junkBytes) {
        std::fprintf(stderr, "bench_link: the device saw %d bad frames and %d junk bytes\n", simThread.badFrames,
                     simThread.junkBytes);
        status = 1;
    }
    return status;
}
