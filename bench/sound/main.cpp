// The console's sound path while video runs (fake capture device, MJPEG 1920x1080 at 60 fps, and
// the test PulseAudio of tests/env/test-env.sh):
//  - delay from the source to the speaker: an input of our own ("zv_bench_uac", the monitor of a
//    null sink we play 440 Hz bursts into) is bound to the device; the time from a burst's start
//    on that input to its start on the speaker (the default null sink's monitor) is the
//    passthrough's delay, taken over several pairings;
//  - CPU the sound path costs: the console process and the PulseAudio server with and without the
//    passthrough, video running throughout.
#include <QApplication>
#include <QAudioInput>
#include <QAudioSink>
#include <QScopeGuard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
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
#include "console/orbelvideo.h"
#include "orbelvideo_test_access.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "link/device_key.h"

using A = OrbelVideoTestAccess;

namespace {

constexpr int kRate = 44100;
const char kBenchInput[] = "zv_bench_uac";
const char kBenchInputSink[] = "zv_bench_in";
const char kSpeakerMonitor[] = "zv_test_sink.monitor";

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    waitFor([&p] { return p.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A parec reader (20 ms latency) that notes when the level first rises after arm(), on its clock.
class RiseWatch
{
public:
    RiseWatch(const QString &device, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("--device=") + device, QStringLiteral("--rate=%1").arg(kRate),
                       QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--latency=%1").arg(kRate * 2 / 50)});
    }
    ~RiseWatch()
    {
        m_parec.kill();
        m_parec.waitForFinished();
    }
    void arm()
    {
        m_riseMs = -1;
        m_armed = true;
    }
    qint64 riseMs() const { return m_riseMs; }
    double lastPeak() const { return m_lastPeak; }

private:
    void read()
    {
        m_pending += m_parec.readAllStandardOutput();
        const qint64 arrival = m_clock.elapsed();   // taken as the time of the last sample read
        const int samples = int(m_pending.size() / 2);
        const auto *s = reinterpret_cast<const qint16 *>(m_pending.constData());
        int peak = 0;
        for (int i = 0; i < samples; ++i) {
            const int v = std::abs(int(s[i]));
            peak = std::max(peak, v);
            if (m_armed && v > 3000) {
                m_armed = false;
                m_riseMs = arrival - qint64(samples - i) * 1000 / kRate;
            }
        }
        m_lastPeak = peak / 32768.0;
        m_pending.remove(0, samples * 2);
    }

    const QElapsedTimer &m_clock;
    QProcess m_parec;
    QByteArray m_pending;
    bool m_armed = false;
    qint64 m_riseMs = -1;
    double m_lastPeak = 0;
};

// A 440 Hz burst as raw s16le mono.
QString writeBurst(const QString &dir, int ms)
{
    QByteArray raw;
    for (int i = 0; i < kRate * ms / 1000; ++i) {
        const auto v = qint16(16384 * std::sin(2 * M_PI * 440 * i / kRate));
        raw.append(reinterpret_cast<const char *>(&v), 2);
    }
    const QString path = dir + QStringLiteral("/burst.raw");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(raw);
    return path;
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
    QTest::qWait(ms);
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

// Loads the bench input; returns the module ids to unload.
QStringList loadBenchInput()
{
    QStringList modules;
    modules << run(QStringLiteral("pactl"),
                   {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=%1").arg(kBenchInputSink),
                    QStringLiteral("sink_properties=device.description=ZvBenchIn")});
    modules << run(QStringLiteral("pactl"),
                   {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                    QStringLiteral("source_name=%1").arg(kBenchInput),
                    QStringLiteral("master=%1.monitor").arg(kBenchInputSink),
                    QStringLiteral("source_properties=device.description=ZV_USB3_Audio_Bench")});
    return modules;
}

// Bursts into the bench input; the delays from the input to the speaker (first two bursts left
// out while the streams settle). totalMedian: from the player's start to the speaker.
QList<qint64> measureDelays(const QString &burst, qint64 *totalMedian)
{
    QList<qint64> shares, totals;
    QElapsedTimer clock;
    clock.start();
    RiseWatch atInput(QString::fromLatin1(kBenchInput), clock);
    RiseWatch atSpeaker(QString::fromLatin1(kSpeakerMonitor), clock);
    QTest::qWait(500);
    for (int trial = 0; trial < 10; ++trial) {
        waitFor([&] { return atSpeaker.lastPeak() < 0.01 && atInput.lastPeak() < 0.01; }, 3000);
        QTest::qWait(300);
        atInput.arm();
        atSpeaker.arm();
        const qint64 t0 = clock.elapsed();
        QProcess pacat;
        pacat.start(QStringLiteral("pacat"),
                    {QStringLiteral("--playback"), QStringLiteral("--device=%1").arg(kBenchInputSink),
                     QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                     QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--latency-msec=10"), burst});
        const bool risen = waitFor([&] { return atSpeaker.riseMs() >= 0 && atInput.riseMs() >= 0; }, 4000);
        waitFor([&pacat] { return pacat.state() == QProcess::NotRunning; }, 5000);
        if (!risen || trial < 2)
            continue;
        shares << atSpeaker.riseMs() - atInput.riseMs();
        totals << atSpeaker.riseMs() - t0;
    }
    *totalMedian = spread(totals).median;
    return shares;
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
    cam.moving = true;
    cams.setCameras({cam});
    QApplication app(argc, argv);

    if (!waitFor([] { return !QMediaDevices::videoInputs().isEmpty(); }, 10000))
        return fail("no fake camera (GST_PLUGIN_PATH?)");
    if (qEnvironmentVariable("PULSE_RUNTIME_PATH").isEmpty())
        return fail("run inside tests/env/test-env.sh (its PulseAudio)");
    const QStringList modules = loadBenchInput();
    const auto unload = qScopeGuard([&modules] {
        for (const QString &m : modules)
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m});
    });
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
    QTest::qWait(1500);   // format negotiation and the first frames

    // The delay stays what the first moments of a pairing left in the buffers, so it is taken over
    // several pairings.
    const QString burst = writeBurst(dir.path(), 600);
    QList<qint64> perPairing;
    qint64 totalMedian = -1;
    for (int pairing = 0; pairing < 4; ++pairing) {
        if (pairing > 0) {
            console->reapplyUvcAudioForCurrentCamera();
            QTest::qWait(1000);
        }
        const QList<qint64> shares = measureDelays(burst, &totalMedian);
        if (shares.isEmpty())
            return fail("the burst was never heard on the speaker");
        const Spread s = spread(shares);
        perPairing << s.median;
        std::printf(
            "sound delay, input -> speaker (console passthrough), pairing %d: median %lld ms (min %lld, max %lld, "
            "%lld bursts); burst start -> heard: %lld ms\n",
            pairing + 1, s.median, s.min, s.max, qint64(shares.size()), totalMedian);
    }
    const Spread p = spread(perPairing);
    std::printf("sound delay over %lld pairings: median %lld ms, min %lld, max %lld\n", qint64(perPairing.size()),
                p.median, p.min, p.max);

    // CPU: windows with and without the passthrough, alternating, video running throughout.
    CpuShare with, without;
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        const CpuShare a = measureCpu(4000);
        A::dropSound(*console);
        QTest::qWait(300);
        const CpuShare b = measureCpu(4000);
        console->reapplyUvcAudioForCurrentCamera();
        QTest::qWait(300);
        with.console += a.console / rounds;
        with.audioThreads += a.audioThreads / rounds;
        without.audioThreads += b.audioThreads / rounds;
        with.pulse += a.pulse / rounds;
        without.console += b.console / rounds;
        without.pulse += b.pulse / rounds;
    }
    std::printf("CPU with video running (MJPEG 1920x1080@60, %d x 4 s each): console %.1f%% with sound, %.1f%% without "
                "-> sound path %.1f%% of one core in the console\n",
                rounds, with.console, without.console, with.console - without.console);
    std::printf("  the console's PulseAudio client threads: %.1f%% with sound, %.1f%% without\n", with.audioThreads,
                without.audioThreads);
    std::printf("  PulseAudio server: %.1f%% with sound, %.1f%% without -> %.1f%% of one core\n", with.pulse,
                without.pulse, with.pulse - without.pulse);
    console.reset();
    return 0;
}
