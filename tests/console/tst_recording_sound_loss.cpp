// Recordings whose sound goes while they run: the sound server ends, or the device's input is
// removed while another input is the default; and a device whose input is listed only after its
// camera opened, by the same sound server or by one that ended and came back meanwhile. The test
// runs a PulseAudio of its own, a copy of the test environment's (tests/env/test-env.sh), so that
// it can end it and remove its inputs.
#include <QtTest>

#include <QAbstractButton>
#include <QMediaDevices>
#include <QMessageBox>
#include <QProcess>

#include <csignal>

#include "console/orbelvideo.h"
#include "env/test_env.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "orbelvideo_test_access.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "recording_test_support.h"
#include "zv_test_main.h"

using A = OrbelVideoTestAccess;
using namespace zvtest;

namespace {

const QString kLost = QStringLiteral("设备声音输入已断开，声音已停止");
const QString kBack = QStringLiteral("设备声音已恢复");

QString run(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A PulseAudio daemon with the modules of the one this process was started with, serving this
// process (and the pactl it runs) alone.
class PrivatePulse
{
public:
    // Renumbered: one more device made first, so that the server numbers its devices anew, as a
    // server started again may.
    bool start(const QString &dir, bool renumbered = false)
    {
        if (m_modules.isEmpty()) {
            for (const QString &line : run(QStringLiteral("pactl"),
                                           {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QStringList fields = line.split(QLatin1Char('\t'));
                if (fields.size() >= 2)
                    m_modules << (fields.value(1) + QLatin1Char(' ') + fields.value(2)).trimmed();
            }
            if (m_modules.isEmpty())
                return false;
            m_dir = dir;
            QDir().mkpath(dir + QStringLiteral("/run/pulse"));
            QDir().mkpath(dir + QStringLiteral("/home"));
            QFile::setPermissions(dir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir + QStringLiteral("/run")));
            qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(dir + QStringLiteral("/run/pulse")));
            qputenv("PULSE_SERVER",
                    QFile::encodeName(QStringLiteral("unix:") + dir + QStringLiteral("/run/pulse/native")));
        }
        QStringList args{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--disallow-exit"),
                         QStringLiteral("--log-target=file:") + m_dir + QStringLiteral("/pulse.log")};
        if (renumbered)
            args << QStringLiteral("--load=module-null-sink sink_name=zv_renumbered");
        for (const QString &module : m_modules)
            args << QStringLiteral("--load=") + module;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.start(QStringLiteral("pulseaudio"), args);
        if (!m_daemon.waitForStarted(5000))
            return false;
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            run(QStringLiteral("pactl"), {QStringLiteral("info")}, &up);
            if (!up)
                QThread::msleep(50);
        }
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("zv_test_sink")});
        startReader();
        return up;
    }

    // The daemon ends at once, as when it crashes.
    void kill()
    {
        m_reader.kill();
        m_reader.waitForFinished(3000);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    ~PrivatePulse() { kill(); }

    // As in test-env.sh: a low-latency reader, so the device's input delivers at once.
    void startReader()
    {
        m_reader.kill();
        m_reader.waitForFinished(3000);
        m_reader.setStandardOutputFile(QProcess::nullDevice());
        m_reader.start(QStringLiteral("parec"),
                       {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), QStringLiteral("zv_test_uac"),
                        QStringLiteral("--raw")});
    }

    // The device's input module: unloaded (the input is removed) or loaded again as it was.
    bool setDeviceInputPresent(bool present)
    {
        const QString args = QStringLiteral(
            "source_name=zv_test_uac master=zv_test_feed.monitor source_properties=device.description=ZV_USB3_Audio");
        bool ok = false;
        if (present) {
            run(QStringLiteral("pactl"),
                QStringList{QStringLiteral("load-module"), QStringLiteral("module-remap-source")}
                    + args.split(QLatin1Char(' ')),
                &ok);
            startReader();
            return ok;
        }
        for (const QString &line :
             run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                 .split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("source_name=zv_test_uac")))
                run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), line.section(QLatin1Char('\t'), 0, 0)},
                    &ok);
        }
        return ok;
    }

    // Another input of the device's tone, in mono.
    bool addMonoDeviceInput()
    {
        bool ok = false;
        run(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
             QStringLiteral("source_name=zv_mono"), QStringLiteral("master=zv_test_feed.monitor"),
             QStringLiteral("channels=1"), QStringLiteral("source_properties=device.description=ZV_USB3_Audio_Mono")},
            &ok);
        return ok;
    }

    // Another input, a 1000 Hz tone, made the default.
    bool addOtherDefaultInput()
    {
        bool a = false, b = false, c = false, d = false;
        run(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
             QStringLiteral("sink_name=zv_other_feed")},
            &a);
        run(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-sine"), QStringLiteral("sink=zv_other_feed"),
             QStringLiteral("frequency=1000")},
            &b);
        run(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
             QStringLiteral("source_name=zv_other"), QStringLiteral("master=zv_other_feed.monitor"),
             QStringLiteral("source_properties=device.description=OtherMic")},
            &c);
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("zv_other")}, &d);
        return a && b && c && d;
    }

private:
    QStringList m_modules;
    QString m_dir;
    QProcess m_daemon;
    QProcess m_reader;
};

}   // namespace

namespace {

QByteArray inputNamed(const QString &description)
{
    for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        if (input.description() == description)
            return input.id();
    }
    return QByteArray();
}

// The file's picture goes on to the recording's end and holds every frame the console received.
bool holdsPictureToTheEnd(const RecordingProbe &probe, double recordedS, const ReceivedFrames &received)
{
    return probe.videoEndS >= recordedS - 0.5 && holdsReceivedFrames(probe.videoFrames, received);
}

QString pictureText(const RecordingProbe &probe, double recordedS, const ReceivedFrames &received)
{
    return QStringLiteral("%1 pictures up to %2 s of %3 s, %4")
        .arg(probe.videoFrames)
        .arg(probe.videoEndS)
        .arg(recordedS)
        .arg(describe(received));
}

}   // namespace

class TestRecordingSoundLoss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void soundServerEndsWhileRecording_data();
    void soundServerEndsWhileRecording();
    void deviceInputRemovedWhileRecording();
    void deviceInputListedAfterItsCamera_data();
    void deviceInputListedAfterItsCamera();
    void otherInputChosenWhileRecording();

private:
    void startRecording(qint64 minDurationMs);
    QString savedRecording(const QString &target);

    QTemporaryDir m_dir;
    PrivatePulse m_pulse;
    std::unique_ptr<FakeCamControl> m_cams;
    std::unique_ptr<OrbelVideo> m_console;
    QStringList m_log;   // "box:TEXT", "dialog:CAPTION" and "status:TEXT" in order
    QString m_target;
    int m_runs = 0;
    QElapsedTimer m_sinceRecording;
    int m_framesAtStart = 0;   // the console's frame count when the recording began
};

void TestRecordingSoundLoss::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ZV_REQUIRE_TEST_ENV(!run(QStringLiteral("pactl"), {QStringLiteral("info")}).isEmpty(), "a PulseAudio to copy");
    // Before anything in this process speaks to a sound server.
    QVERIFY(m_pulse.start(m_dir.filePath(QStringLiteral("pulse"))));
    const QString tmp = m_dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    FakeCamera cam = FakeCamControl::captureDevice(QStringLiteral("ZV USB3 Video"));
    cam.formats = {{QStringLiteral("MJPEG"), QSize(640, 480), 30}};
    cam.moving = true;
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("zv.db"))));
}

void TestRecordingSoundLoss::init()
{
    m_log.clear();
    m_target = m_dir.filePath(QStringLiteral("recording-%1.mp4").arg(++m_runs));
    setModalBoxRunner([this](QMessageBox &box) {
        m_log << QStringLiteral("box:") + box.text();
        box.button(QMessageBox::Ok)->click();
    });
    setSaveFileRunner([this](const SaveFileQuestion &q) {
        m_log << QStringLiteral("dialog:") + q.caption;
        return m_target;
    });
    m_console = std::make_unique<OrbelVideo>();
    connect(m_console.get(), &OrbelVideo::statusBarMessageRequested, this,
            [this](const QString &text) { m_log << QStringLiteral("status:") + text; });
    QSignalSpy started(m_console.get(), &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(A::hasPicture(*m_console), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(recordStreamsOfThisProcess().size(), 1, 10000);
}

void TestRecordingSoundLoss::cleanup()
{
    m_console.reset();
    setModalBoxRunner({});
    setSaveFileRunner({});
    QTRY_VERIFY(!m_cams->isHeld(QStringLiteral("/dev/zvfake0")));
}

void TestRecordingSoundLoss::startRecording(qint64 minDurationMs)
{
    m_console->onBtnRecordClicked();
    RecorderBackend *recorder = A::recorder(*m_console);
    QVERIFY(recorder);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::RecordingState, 5000);
    m_sinceRecording.start();
    m_framesAtStart = A::frameSerial(*m_console);
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= minDurationMs, 10000);
}

// The recording is offered and saved as usual: the file's path, once the save's box came.
QString TestRecordingSoundLoss::savedRecording(const QString &target)
{
    if (!QTest::qWaitFor([this] { return m_log.contains(QStringLiteral("status:视频已保存")); }, 15000))
        return QString();
    return m_log.contains(QStringLiteral("dialog:保存录屏")) ? target : QString();
}

void TestRecordingSoundLoss::soundServerEndsWhileRecording_data()
{
    QTest::addColumn<bool>("byLimit");
    QTest::newRow("stopped by the button") << false;
    QTest::newRow("stopped by the time limit") << true;
}

void TestRecordingSoundLoss::soundServerEndsWhileRecording()
{
    QFETCH(bool, byLimit);
    startRecording(2000);
    const double lostAtS = m_sinceRecording.elapsed() / 1000.0;
    m_pulse.kill();
    QElapsedTimer away;
    away.start();
    QTRY_VERIFY_WITH_TIMEOUT(!A::audioSource(*m_console), 5000);   // let go at once
    QVERIFY(m_log.contains(QStringLiteral("status:") + kLost));
    QTest::qWait(1000);   // the picture goes on
    QVERIFY(A::isRecording(*m_console));
    const double recordedS = m_sinceRecording.elapsed() / 1000.0;
    const ReceivedFrames received = receivedFrames(*m_console, m_framesAtStart);
    if (byLimit)
        A::limitTimer(*m_console)->start(0);
    else
        m_console->onBtnRecordClicked();
    const QString file = savedRecording(m_target);
    QVERIFY2(!file.isEmpty(), qPrintable(m_log.join(QLatin1Char('|'))));
    QVERIFY(!m_log.contains(QStringLiteral("box:视频已保存\n本次录制没有录到声音")));

    const RecordingProbe probe = probeRecording(file);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    QVERIFY2(holdsPictureToTheEnd(probe, recordedS, received), qPrintable(pictureText(probe, recordedS, received)));
    const ToneFacts tone = measureTone(probe.sound, 440);
    QVERIFY2(tone.toneS >= lostAtS - 0.5,
             qPrintable(QStringLiteral("%1 s of tone, lost at %2 s").arg(tone.toneS).arg(lostAtS)));
    int decoded = 0;
    const QString ffprobe = ffprobeProblem(file, &decoded);
    QVERIFY2(ffprobe.isEmpty() && decoded == probe.videoFrames, qPrintable(ffprobe + QString::number(decoded)));

    // The server comes back, later than Qt's sound client tries it again by itself and with its
    // devices numbered anew: so does the console's sound. (The next case sees that the console's
    // list of inputs is the new server's.)
    const qint64 awayMs = 5000 - away.elapsed();
    if (awayMs > 0)
        QTest::qWait(int(awayMs));
    QVERIFY(m_pulse.start(QString(), true));
    QTRY_VERIFY_WITH_TIMEOUT(A::audioSource(*m_console) && recordStreamsOfThisProcess().size() == 1, 20000);
    QVERIFY(m_log.contains(QStringLiteral("status:") + kBack));
}

void TestRecordingSoundLoss::deviceInputRemovedWhileRecording()
{
    // With another input as the default, the device's input is removed: the recording keeps its
    // picture but takes no other input's sound, and the device's sound returns with its input.
    QVERIFY(m_pulse.addOtherDefaultInput());
    startRecording(2000);
    const double removedAtS = m_sinceRecording.elapsed() / 1000.0;
    QVERIFY(m_pulse.setDeviceInputPresent(false));
    QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(QStringLiteral("status:") + kLost), 5000);
    QTest::qWait(1500);
    QVERIFY(!A::audioSource(*m_console));
    QVERIFY2(recordStreamsOfThisProcess().isEmpty(), qPrintable(recordStreamsOfThisProcess().join(QLatin1Char(','))));
    QVERIFY(A::isRecording(*m_console));

    QVERIFY(m_pulse.setDeviceInputPresent(true));
    QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(QStringLiteral("status:") + kBack), 10000);
    const double backAtS = m_sinceRecording.elapsed() / 1000.0;
    QTest::qWait(2000);
    const double recordedS = m_sinceRecording.elapsed() / 1000.0;
    const ReceivedFrames received = receivedFrames(*m_console, m_framesAtStart);
    m_console->onBtnRecordClicked();
    const QString file = savedRecording(m_target);
    QVERIFY2(!file.isEmpty(), qPrintable(m_log.join(QLatin1Char('|'))));

    const RecordingProbe probe = probeRecording(file);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    QVERIFY2(holdsPictureToTheEnd(probe, recordedS, received), qPrintable(pictureText(probe, recordedS, received)));
    int decoded = 0;
    const QString ffprobe = ffprobeProblem(file, &decoded);
    QVERIFY2(ffprobe.isEmpty() && decoded == probe.videoFrames, qPrintable(ffprobe + QString::number(decoded)));
    const double other = measureTone(probe.sound, 1000).toneS;
    QVERIFY2(other <= 0.1, qPrintable(QStringLiteral("%1 s of the other input's tone").arg(other)));
    const ToneFacts tone = measureTone(probe.sound, 440);
    const double expected = removedAtS + (recordedS - backAtS);
    QStringList gaps;
    for (const auto &gap : tone.gaps)
        gaps << QStringLiteral("%1-%2").arg(gap.first).arg(gap.second);
    QVERIFY2(tone.toneS >= expected - 1.0,
             qPrintable(QStringLiteral("%1 s of the device's tone, %2 s expected (removed at %3 s, back at %4 s of "
                                       "%5 s; sound %6-%7 s, gaps %8)")
                            .arg(tone.toneS)
                            .arg(expected)
                            .arg(removedAtS)
                            .arg(backAtS)
                            .arg(recordedS)
                            .arg(probe.soundStartS)
                            .arg(probe.soundEndS)
                            .arg(gaps.join(QLatin1Char(' ')))));
    QVERIFY(m_log.indexOf(QStringLiteral("status:") + kLost) < m_log.indexOf(QStringLiteral("status:") + kBack));
}

void TestRecordingSoundLoss::deviceInputListedAfterItsCamera_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("serverRestarts");
    QTest::newRow("plugged in again, bound to its input") << true << false;
    QTest::newRow("plugged in, paired automatically") << false << false;
    QTest::newRow("plugged in again as the sound server starts again") << true << true;
}

// A device whose sound input is listed later than its camera: the camera opens while its input (the
// one it is bound to, or any of its kind) is missing, and its sound plays once the input is listed,
// also when it is listed by a sound server that ended meanwhile and came back.
void TestRecordingSoundLoss::deviceInputListedAfterItsCamera()
{
    QFETCH(bool, bound);
    QFETCH(bool, serverRestarts);
    const DeviceRecord row{{QStringLiteral("did"), m_console->getCurrentDeviceDid()},
                           {QStringLiteral("device_name"), QStringLiteral("ZV USB3 Video")}};
    QVERIFY(DBManager::instance()->insertOrUpdateDevice(row));
    m_console->reapplyUvcAudioForCurrentCamera();
    const QByteArray input = A::pairedInputId(*m_console);
    QVERIFY(!input.isEmpty());
    QCOMPARE(m_console->savedAudioInputDeviceIdFromDb(), input);

    QVERIFY(m_pulse.setDeviceInputPresent(false));
    QTRY_VERIFY_WITH_TIMEOUT(inputNamed(QStringLiteral("ZV_USB3_Audio")).isEmpty(), 10000);
    if (!bound)
        QVERIFY(m_console->saveAudioInputDeviceBindingForCurrentDevice(QByteArray()));
    const QByteArray camera = m_console->m_currentDeviceId;
    m_console->closeCamera(true);
    m_console->openCamera(camera);
    QTRY_VERIFY_WITH_TIMEOUT(A::hasPicture(*m_console), 10000);
    QVERIFY(!A::audioSource(*m_console));

    if (serverRestarts) {
        // Back with the input, later than Qt's sound client tries it again by itself.
        m_pulse.kill();
        QTest::qWait(5000);
        QVERIFY(m_pulse.start(QString(), true));
    } else {
        QVERIFY(m_pulse.setDeviceInputPresent(true));
    }
    QTRY_VERIFY_WITH_TIMEOUT(A::pairedInputId(*m_console) == input && recordStreamsOfThisProcess().size() == 1, 20000);
}

void TestRecordingSoundLoss::otherInputChosenWhileRecording()
{
    // The device's sound input is changed for one of another shape (mono) while recording, as in
    // the device settings: the recording's sound goes on as the tone it is, not as noise.
    QVERIFY(m_pulse.addMonoDeviceInput());
    QByteArray mono;
    QTRY_VERIFY_WITH_TIMEOUT(!(mono = inputNamed(QStringLiteral("ZV_USB3_Audio_Mono"))).isEmpty(), 10000);
    const DeviceRecord row{{QStringLiteral("did"), m_console->getCurrentDeviceDid()},
                           {QStringLiteral("device_name"), QStringLiteral("ZV USB3 Video")}};
    QVERIFY(DBManager::instance()->insertOrUpdateDevice(row));
    startRecording(2000);
    QVERIFY(m_console->saveAudioInputDeviceBindingForCurrentDevice(mono));
    m_console->reapplyUvcAudioForCurrentCamera();
    QCOMPARE(A::pairedInputId(*m_console), mono);
    QTest::qWait(3000);
    const double recordedS = m_sinceRecording.elapsed() / 1000.0;
    m_console->onBtnRecordClicked();
    const QString file = savedRecording(m_target);
    QVERIFY2(!file.isEmpty(), qPrintable(m_log.join(QLatin1Char('|'))));

    const RecordingProbe probe = probeRecording(file);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    const ToneFacts tone = measureTone(probe.sound, 440);
    const double doubled = measureTone(probe.sound, 880).toneS;
    QVERIFY2(tone.toneS >= recordedS - 1.0 && doubled <= 0.1,
             qPrintable(QStringLiteral("%1 s of the tone and %2 s of it doubled in %3 s")
                            .arg(tone.toneS)
                            .arg(doubled)
                            .arg(recordedS)));
}

ZV_TEST_MAIN(TestRecordingSoundLoss)
#include "tst_recording_sound_loss.moc"
