// The console's sound path while video runs (fake capture device, MJPEG 1920x1080 at 60 fps, and
// the test PulseAudio of tests/env/test-env.sh):
//  - delay from the source to the speaker: the device input "zv_test_uac" (440 Hz) is unmuted and
//    the time until the tone rises on the null sink's monitor is taken; the same rise read on the
//    input itself gives the console's own share (its capture and playback buffers);
//  - CPU the sound path costs: the console process and the PulseAudio server with and without the
//    passthrough, video running throughout.
#include <QApplication>
#include <QAudioSink>
#include <QAudioSource>
#include <QCryptographicHash>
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
#include <cstdio>
#include <functional>
#include <memory>

#include "console/orbelvideo.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"

class OrbelVideoTestAccess
{
public:
    static bool playing(const OrbelVideo &c) { return c.m_audioSource && c.m_audioSink; }
    static void dropSound(OrbelVideo &c)
    {
        c.detachCaptureSessionAudioInput();
        c.detachCaptureSessionAudioOutput();
    }
};

using A = OrbelVideoTestAccess;

namespace {

constexpr int kRate = 44100;
const char kInput[] = "zv_test_uac";
const char kMonitor[] = "zv_test_sink.monitor";

// A parec reader that notes when the level first rises above a threshold after arm().
class RiseWatch
{
public:
    explicit RiseWatch(const QString &device)
    {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_parec.start(QStringLiteral("parec"), {QStringLiteral("--device=") + device, QStringLiteral("--rate=%1").arg(kRate),
                                                QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                                QStringLiteral("--latency=%1").arg(kRate * 2 / 50)});   // 20 ms
        m_clock.start();
    }
    ~RiseWatch()
    {
        m_parec.kill();
        m_parec.waitForFinished();
    }
    void arm() { m_riseMs = -1; m_armed = true; }
    qint64 riseMs() const { return m_riseMs; }   // on this watch's clock, corrected for the samples after the rise
    qint64 now() const { return m_clock.elapsed(); }
    double lastPeak() const { return m_lastPeak; }

private:
    void read()
    {
        m_pending += m_parec.readAllStandardOutput();
        const qint64 arrival = m_clock.elapsed();
        const int samples = int(m_pending.size() / 2);
        const auto *s = reinterpret_cast<const qint16 *>(m_pending.constData());
        int peak = 0;
        for (int i = 0; i < samples; ++i) {
            peak = std::max(peak, std::abs(int(s[i])));
            if (m_armed && std::abs(int(s[i])) > 3000) {
                m_armed = false;
                m_riseMs = arrival - qint64(samples - i) * 1000 / kRate;
            }
        }
        m_lastPeak = peak / 32768.0;
        m_pending.remove(0, samples * 2);
    }

    QProcess m_parec;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    bool m_armed = false;
    qint64 m_riseMs = -1;
    double m_lastPeak = 0;
};

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

void setMuted(bool muted)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-source-mute"), QString::fromLatin1(kInput),
                                          muted ? QStringLiteral("1") : QStringLiteral("0")});
    waitFor([&pactl] { return pactl.state() == QProcess::NotRunning; }, 5000);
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

struct CpuShare
{
    double console = 0;   // % of one core
    double pulse = 0;
};

CpuShare measureCpu(int ms)
{
    const qint64 pid = pulsePid();
    const double self0 = cpuSecondsSelf(), pulse0 = cpuSecondsOf(pid);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(ms);
    const double wall = clock.elapsed() / 1000.0;
    return {100 * (cpuSecondsSelf() - self0) / wall, 100 * (cpuSecondsOf(pid) - pulse0) / wall};
}

qint64 median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    zvtest::FakeCamControl cams(dir.path());
    zvtest::FakeCamera cam = zvtest::FakeCamControl::captureDevice();
    cam.moving = true;
    cams.setCameras({cam});
    QApplication app(argc, argv);

    if (!waitFor([] { return !QMediaDevices::videoInputs().isEmpty(); }, 10000)) {
        std::fprintf(stderr, "bench_sound: no fake camera (GST_PLUGIN_PATH?)\n");
        return 1;
    }
    bool input = false;
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        input |= d.id() == kInput;
    if (!input) {
        std::fprintf(stderr, "bench_sound: no \"%s\" input; run inside tests/env/test-env.sh\n", kInput);
        return 1;
    }
    DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db")));

    setMuted(false);
    auto console = std::make_unique<OrbelVideo>();
    QSignalSpy started(console.get(), &OrbelVideo::cameraStarted);
    if (!started.wait(10000) || !A::playing(*console)) {
        std::fprintf(stderr, "bench_sound: the console did not start its camera and sound\n");
        return 1;
    }
    QTest::qWait(1500);   // format negotiation and the first frames

    QList<qint64> total, share;
    {
        RiseWatch atInput(QString::fromLatin1(kInput));
        RiseWatch atSpeaker(QString::fromLatin1(kMonitor));
        if (!waitFor([&] { return atSpeaker.lastPeak() > 0.1; }, 5000)) {
            std::fprintf(stderr, "bench_sound: no tone on %s\n", kMonitor);
            return 1;
        }
        for (int trial = 0; trial < 10; ++trial) {
            setMuted(true);
            const bool quiet = waitFor([&] { return atSpeaker.lastPeak() < 0.01 && atInput.lastPeak() < 0.01; }, 3000);
            if (qEnvironmentVariableIsSet("BENCHDBG")) std::fprintf(stderr, "quiet %d speaker %.3f input %.3f\n", quiet, atSpeaker.lastPeak(), atInput.lastPeak());
            QTest::qWait(200);
            atInput.arm();
            atSpeaker.arm();
            const qint64 t0 = atSpeaker.now();
            const qint64 i0 = atInput.now();
            setMuted(false);
            if (!waitFor([&] { return atSpeaker.riseMs() >= 0 && atInput.riseMs() >= 0; }, 3000))
                continue;
            if (qEnvironmentVariableIsSet("BENCHDBG")) std::fprintf(stderr, "t0 %lld i0 %lld speakerRise %lld inputRise %lld\n", t0, i0, atSpeaker.riseMs(), atInput.riseMs());
            total << atSpeaker.riseMs() - t0;
            share << (atSpeaker.riseMs() - t0) - (atInput.riseMs() - i0);
        }
    }
    if (total.isEmpty()) {
        std::fprintf(stderr, "bench_sound: the tone never came back after unmuting\n");
        return 1;
    }
    std::printf("sound delay, input unmuted -> tone on the speaker: median %lld ms (min %lld, max %lld, %lld trials)\n",
                median(total), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()), qint64(total.size()));
    std::printf("  of which the console's passthrough (speaker rise - input rise): median %lld ms (min %lld, max %lld)\n",
                median(share), *std::min_element(share.begin(), share.end()),
                *std::max_element(share.begin(), share.end()));

    const CpuShare withSound = measureCpu(5000);
    A::dropSound(*console);
    QTest::qWait(500);
    const CpuShare withoutSound = measureCpu(5000);
    std::printf("CPU with video (MJPEG 1920x1080@60): console %.1f%% with sound, %.1f%% without -> sound path %.1f%% "
                "of one core\n",
                withSound.console, withoutSound.console, withSound.console - withoutSound.console);
    std::printf("  PulseAudio server: %.1f%% with sound, %.1f%% without\n", withSound.pulse, withoutSound.pulse);
    console.reset();
    return 0;
}
