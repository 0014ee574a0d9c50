// Measuring the sound passthrough's delay on the test PulseAudio (tests/env/test-env.sh), for the
// console's tests and the sound benchmark: an input of the test's own (a null sink whose monitor a
// remap source offers under a chosen description), 440 Hz bursts played into it, and watchers that
// note when the level first rises on that input and on the speaker's monitor.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include "env/event_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zvtest {

inline constexpr int kRate = 44100;
inline const QString kSpeakerMonitorName = QStringLiteral("zv_test_sink.monitor");

inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    (void)QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Loads a null sink and a remap source of its monitor; returns the module ids to unload.
inline QStringList loadBurstInput(const QString &sinkName, const QString &sourceName, const QString &description)
{
    QStringList modules;
    modules << run(QStringLiteral("pactl"),
                   {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=%1").arg(sinkName),
                    QStringLiteral("sink_properties=device.description=%1In").arg(sinkName)});
    modules << run(QStringLiteral("pactl"),
                   {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                    QStringLiteral("source_name=%1").arg(sourceName), QStringLiteral("master=%1.monitor").arg(sinkName),
                    QStringLiteral("source_properties=device.description=%1").arg(description)});
    return modules;
}

inline void unloadModules(const QStringList &modules)
{
    for (const QString &m : modules)
        run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m});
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

// A 440 Hz burst as raw s16le mono, written to dir; returns its path.
inline QString writeBurst(const QString &dir, int ms)
{
    QByteArray raw;
    for (int i = 0; i < kRate * ms / 1000; ++i) {
        const auto v = qint16(16384 * std::sin(2 * M_PI * 440 * i / kRate));
        raw.append(reinterpret_cast<const char *>(&v), 2);
    }
    const QString path = dir + QStringLiteral("/burst.raw");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(raw);
    return path;
}

// Plays the burst into the input's sink once both watchers are quiet, in a real event loop (the
// console pumps its sound and the watchers read theirs without qWait's sleeps); the time from its rise on the
// input to its rise on the speaker, -1 when it was not heard on both. totalMs (optional): from the
// player's start to the speaker.
inline qint64 burstDelayMs(const QString &burst, const QString &inputSink, RiseWatch &atInput, RiseWatch &atSpeaker,
                           const QElapsedTimer &clock, qint64 *totalMs = nullptr)
{
    (void)runEventLoopUntil([&] { return atSpeaker.lastPeak() < 0.01 && atInput.lastPeak() < 0.01; }, 3000);
    runEventLoop(300);
    atInput.arm();
    atSpeaker.arm();
    const qint64 t0 = clock.elapsed();
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--playback"), QStringLiteral("--device=%1").arg(inputSink), QStringLiteral("--raw"),
                 QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                 QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--latency-msec=10"), burst});
    const bool risen = runEventLoopUntil([&] { return atSpeaker.riseMs() >= 0 && atInput.riseMs() >= 0; }, 4000);
    (void)runEventLoopUntil([&pacat] { return pacat.state() == QProcess::NotRunning; }, 5000);
    if (!risen)
        return -1;
    if (totalMs)
        *totalMs = atSpeaker.riseMs() - t0;
    return atSpeaker.riseMs() - atInput.riseMs();
}

}   // namespace zvtest
