// The console's sound path while video runs (fake capture device, MJPEG 1920x1080 at 60 fps of the
// desktop picture, and the test PulseAudio of tests/env/test-env.sh):
//  - delay from the input to the speaker: an input of our own ("zv_bench_uac", the monitor of a
//    null sink we play 440 Hz bursts into) is bound to the device; the time from a burst's start on
//    that input to its start on the speaker (the default null sink's monitor) is the passthrough's
//    delay, taken over several pairings. Goals: median at most the speaker queue's target and one
//    input period (60 ms) on every pairing, p99 at most the target and two periods (70 ms) over all
//    bursts, no underrun of the speaker (as the console counts them);
//  - underruns while the GUI thread is held 17 ms now and then with busy processes beside it
//    (goal none);
//  - CPU the sound path costs: the console process and the PulseAudio server with and without the
//    passthrough, video running throughout.
#include <QApplication>
#include <QAudioInput>
#include <QAudioSink>
#include <QScopeGuard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "capture/audio_choice.h"
#include "capture/audio_format.h"
#include "console/orbelvideo.h"
#include "orbelvideo_test_access.h"
#include "sound_delay_support.h"
#include "env/event_loop.h"
#include "env/machine_load.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "link/device_key.h"

using A = OrbelVideoTestAccess;
using namespace zvtest;

namespace {

const char kBenchInput[] = "zv_bench_uac";
const char kBenchInputSink[] = "zv_bench_in";
constexpr int kPairings = 5;
constexpr int kBurstsPerPairing = 5;
constexpr qint64 kMedianGoalMs = kPassthroughQueueTargetMs + kPassthroughPeriodMs;
constexpr qint64 kP99GoalMs = kPassthroughQueueTargetMs + 2 * kPassthroughPeriodMs;
constexpr int kStalls = 40;
constexpr int kStallMs = 17;
constexpr int kBusyProcesses = 8;

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return runEventLoopUntil(condition, ms);
}

double cpuSecondsSelf()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double cpuSecondsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

qint64 pulsePid()
{
    QFile f(qEnvironmentVariable("PULSE_RUNTIME_PATH") + QStringLiteral("/pid"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
}

// CPU seconds of this process's PulseAudio client threads (named "threaded-ml").
double cpuSecondsOfAudioThreads()
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "threaded-ml")
            continue;
        QFile f(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 13)
            total += (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

struct CpuShare
{
    double console = 0;        // % of one core
    double audioThreads = 0;   // of which the PulseAudio client threads
    double pulse = 0;          // the PulseAudio server
};

CpuShare measureCpu(int ms)
{
    const qint64 pid = pulsePid();
    const double self0 = cpuSecondsSelf(), threads0 = cpuSecondsOfAudioThreads(), pulse0 = cpuSecondsOf(pid);
    QElapsedTimer clock;
    clock.start();
    runEventLoop(ms);
    const double wall = clock.elapsed() / 1000.0;
    return {100 * (cpuSecondsSelf() - self0) / wall, 100 * (cpuSecondsOfAudioThreads() - threads0) / wall,
            100 * (cpuSecondsOf(pid) - pulse0) / wall};
}

struct Spread
{
    qint64 median = -1, min = -1, max = -1;
};

Spread spread(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? Spread{} : Spread{v.at(v.size() / 2), v.first(), v.last()};
}

// Bursts into the bench input; the delays from the input to the speaker (first two bursts left
// out while the streams settle). totalMedian: from the player's start to the speaker.
QList<qint64> measureDelays(const QString &burst, qint64 *totalMedian)
{
    QList<qint64> shares, totals;
    QElapsedTimer clock;
    clock.start();
    RiseWatch atInput(QString::fromLatin1(kBenchInput), clock);
    RiseWatch atSpeaker(kSpeakerMonitorName, clock);
    runEventLoop(500);
    for (int trial = 0; trial < kBurstsPerPairing + 1; ++trial) {
        qint64 total = -1;
        const qint64 delay = burstDelayMs(burst, QString::fromLatin1(kBenchInputSink), atInput, atSpeaker, clock,
                                          &total);
        if (delay < 0 || trial < 1)   // the first while the streams settle
            continue;
        shares << delay;
        totals << total;
    }
    *totalMedian = spread(totals).median;
    return shares;
}

// The input comes in whole periods a little late and catches up with two at once; a GUI thread
// held kStallMs at any moment on a loaded machine must still find sound queued. The speaker's
// underruns over kStalls such stalls.
quint64 underrunsUnderShortStalls(OrbelVideo &console)
{
    QProcess reader;   // a low-latency reader keeps the null sink pulling in small blocks
    reader.start(QStringLiteral("parec"),
                 {QStringLiteral("--device=") + kSpeakerMonitorName, QStringLiteral("--latency-msec=5")});
    reader.waitForStarted();
    MachineLoad load(kBusyProcesses);
    runEventLoop(300);
    const quint64 before = A::audioUnderruns(console);
    QRandomGenerator random(7);
    for (int i = 0; i < kStalls; ++i) {
        QThread::msleep(kStallMs);
        runEventLoop(100 + int(random.bounded(60)));
        reader.readAllStandardOutput();
    }
    reader.kill();
    reader.waitForFinished();
    return A::audioUnderruns(console) - before;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_sound: %s\n", what);
    return 1;
}

}   // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    zvtest::FakeCamControl cams(dir.path());
    zvtest::FakeCamera cam = zvtest::FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("MJPEG"), {1920, 1080}, 60}};
    cam.desktop = true;
    cams.setCameras({cam});
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false\nzv.*.info=false"));

    if (!waitFor([] { return !QMediaDevices::videoInputs().isEmpty(); }, 10000))
        return fail("no fake camera (GST_PLUGIN_PATH?)");
    if (qEnvironmentVariable("PULSE_RUNTIME_PATH").isEmpty())
        return fail("run inside tests/env/test-env.sh (its PulseAudio)");
    const QStringList modules = loadBurstInput(QString::fromLatin1(kBenchInputSink), QString::fromLatin1(kBenchInput),
                                               QStringLiteral("ZV_USB3_Audio_Bench"));
    const auto unload = qScopeGuard([&modules] { unloadModules(modules); });
    const bool listed = waitFor(
        [] {
            for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
                if (d.id() == kBenchInput)
                    return true;
            }
            return false;
        },
        5000);
    if (!listed)
        return fail("the bench input is not listed");

    // Bind the bench input to the device's row, as the device settings dialog would.
    DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db")));
    const QByteArray cameraId = QMediaDevices::videoInputs().first().id();
    DBManager::instance()->insertOrUpdateDevice({{DeviceColumn::did, deviceKeyOf(cameraId)},
                                                 {DeviceColumn::audioInputDeviceId, audioBindingText(kBenchInput)}});

    auto console = std::make_unique<OrbelVideo>();
    QSignalSpy started(console.get(), &OrbelVideo::cameraStarted);
    if (!started.wait(10000) || A::pairedInput(*console) != kBenchInput)
        return fail("the console did not start its camera with the bench input");
    runEventLoop(1500);   // format negotiation and the first frames

    // The delay stays what the first moments of a pairing left in the buffers, so it is taken over
    // several pairings.
    const QString burst = writeBurst(dir.path(), 300);
    QList<qint64> perPairing, all;
    qint64 totalMedian = -1;
    const quint64 underruns = A::audioUnderruns(*console);
    bool everyPairing = true;
    for (int pairing = 0; pairing < kPairings; ++pairing) {
        if (pairing > 0) {
            console->reapplyUvcAudioForCurrentCamera();
            runEventLoop(500);
        }
        const QList<qint64> shares = measureDelays(burst, &totalMedian);
        if (shares.isEmpty())
            return fail("the burst was never heard on the speaker");
        const Spread s = spread(shares);
        perPairing << s.median;
        all << shares;
        everyPairing = everyPairing && s.median <= kMedianGoalMs;
        std::printf("sound delay, input -> speaker (console passthrough), pairing %d: median %lld ms (min %lld, max "
                    "%lld, %lld bursts); burst start -> heard: %lld ms\n",
                    pairing + 1, s.median, s.min, s.max, qint64(shares.size()), totalMedian);
    }
    std::sort(all.begin(), all.end());
    const qint64 p99 = all.at((all.size() * 99 + 99) / 100 - 1);
    const Spread p = spread(perPairing);
    const quint64 ran = A::audioUnderruns(*console) - underruns;
    std::printf("sound delay over %lld pairings: medians %lld..%lld ms (goal <= %lld on every pairing: %s); p99 over "
                "%lld bursts %lld ms (goal <= %lld: %s); speaker underruns %llu (goal none: %s)\n",
                qint64(perPairing.size()), p.min, p.max, kMedianGoalMs, everyPairing ? "met" : "MISSED",
                qint64(all.size()), p99, kP99GoalMs, p99 <= kP99GoalMs ? "met" : "MISSED", ran,
                ran == 0 ? "met" : "MISSED");
    if (const QAudioFormat f = A::sinkFormat(*console); f.isValid())
        std::printf("  the input's period %lld ms, the speaker's buffer %lld ms (as the streams took them)\n",
                    qint64(f.durationForBytes(A::sourceBufferBytes(*console)) / 1000),
                    qint64(f.durationForBytes(A::sinkBufferBytes(*console)) / 1000));

    const quint64 stalled = underrunsUnderShortStalls(*console);
    std::printf("speaker underruns over %d stalls of %d ms of the GUI thread with %d busy processes: %llu (goal none: "
                "%s)\n",
                kStalls, kStallMs, kBusyProcesses, stalled, stalled == 0 ? "met" : "MISSED");

    // CPU: windows with and without the passthrough, alternating, video running throughout.
    CpuShare with, without;
    constexpr int rounds = 2;
    for (int round = 0; round < rounds; ++round) {
        const CpuShare a = measureCpu(3000);
        A::dropSound(*console);
        runEventLoop(300);
        const CpuShare b = measureCpu(3000);
        console->reapplyUvcAudioForCurrentCamera();
        runEventLoop(300);
        with.console += a.console / rounds;
        with.audioThreads += a.audioThreads / rounds;
        without.audioThreads += b.audioThreads / rounds;
        with.pulse += a.pulse / rounds;
        without.console += b.console / rounds;
        without.pulse += b.pulse / rounds;
    }
    std::printf("CPU with video running (MJPEG 1920x1080@60, %d x 3 s each): console %.1f%% with sound, %.1f%% without "
                "-> sound path %.1f%% of one core in the console\n",
                rounds, with.console, without.console, with.console - without.console);
    std::printf("  the console's PulseAudio client threads: %.1f%% with sound, %.1f%% without\n", with.audioThreads,
                without.audioThreads);
    std::printf("  PulseAudio server: %.1f%% with sound, %.1f%% without -> %.1f%% of one core\n", with.pulse,
                without.pulse, with.pulse - without.pulse);
    console.reset();
    return 0;
}
