// Recordings that must keep their sound: twenty in a row on a machine loaded by busy processes,
// and recordings during which the sound stops for a second (the passthrough suspended, or the
// device's input suspended) and comes back. Each file is decoded to its end and the device's
// 440 Hz tone measured in its sound.
#include <QtTest>

#include <QAbstractButton>
#include <QAudioSource>
#include <QMediaDevices>
#include <QMessageBox>

#include <functional>

#include "console/orbelvideo.h"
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

constexpr double kToneHz = 440;

// What is wrong with a recording that ran for span; empty when picture and sound are whole. The
// picture holds the frames the console received meanwhile, however few a busy machine delivered. On
// a machine loaded by the test the console receives only some frames (Qt's video sink drops late
// ones) and the encoder may fall further behind, so there the picture need only be there.
QString recordingProblem(const QString &path, const RecordedSpan &span, const ReceivedFrames &received, double minToneS,
                         bool loaded = false)
{
    const RecordingProbe probe = probeRecording(path);
    if (!probe.problem.isEmpty())
        return QStringLiteral("does not decode: ") + probe.problem;
    const double pictureS = probe.videoEndS - probe.videoStartS;
    const double soundS = probe.soundEndS - probe.soundStartS;
    const ToneFacts tone = measureTone(probe.sound, kToneHz);
    QStringList wrong;
    if (loaded ? probe.videoFrames < 1
               : !holdsReceivedFrames(probe.videoFrames, received) || !span.holds(pictureS, 0.3))
        wrong << QStringLiteral("%1 pictures (%2) over %3 s")
                     .arg(probe.videoFrames)
                     .arg(describe(received))
                     .arg(pictureS);
    if (!span.holds(soundS, 0.3))
        wrong << QStringLiteral("%1 s of sound").arg(soundS);
    if (tone.toneS < minToneS || std::abs(tone.frequencyHz - kToneHz) > 2)
        wrong << QStringLiteral("%1 s of tone at %2 Hz").arg(tone.toneS).arg(tone.frequencyHz);
    return wrong.isEmpty() ? QString()
                           : QStringLiteral("%1 recorded: %2").arg(span.text(), wrong.join(QStringLiteral(", ")));
}

}   // namespace

class TestRecordingLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twentyRecordingsUnderLoadKeepTheirSound();
    void soundSuspendedAndResumed_data();
    void soundSuspendedAndResumed();

private:
    // Records for about seconds, running during() at each time (s) of its list; returns the
    // saved file, how long the recording ran and the frames the console received meanwhile.
    QString recordFor(double seconds, RecordedSpan *span, ReceivedFrames *received,
                      const QList<QPair<double, std::function<void()>>> &during = {});

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    std::unique_ptr<OrbelVideo> m_console;
    std::unique_ptr<QSignalSpy> m_status;
    QStringList m_boxes;
    RecordedSpan m_span;               // of the current recording
    int m_framesAtStart = 0;           // the console's frame count when it began
    ReceivedFrames m_framesReceived;   // and the frames it received until its stop was answered
    QString m_target;
    int m_saved = 0;
};

void TestRecordingLoad::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    FakeCamera cam = FakeCamControl::captureDevice(QStringLiteral("ZV USB3 Video"));
    cam.formats = {{QStringLiteral("MJPEG"), QSize(1280, 720), 30}};
    cam.moving = true;
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("zv.db"))));
}

void TestRecordingLoad::init()
{
    m_boxes.clear();
    setModalBoxRunner([this](QMessageBox &box) {
        m_boxes << box.text();
        if (box.icon() == QMessageBox::Question) {
            m_span.stopAnswered();
            m_framesReceived = receivedFrames(*m_console, m_framesAtStart);
        }
        box.button(QMessageBox::Ok)->click();
    });
    setSaveFileRunner([this](const SaveFileQuestion &) { return m_target; });
    m_console = std::make_unique<OrbelVideo>();
    m_status = std::make_unique<QSignalSpy>(m_console.get(), &OrbelVideo::statusBarMessageRequested);
    QSignalSpy started(m_console.get(), &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(A::hasPicture(*m_console), 10000);
    m_saved = 0;
}

void TestRecordingLoad::cleanup()
{
    suspendDeviceInput(false);
    m_status.reset();
    m_console.reset();
    setModalBoxRunner({});
    setSaveFileRunner({});
    QTRY_VERIFY(!m_cams->isHeld(QStringLiteral("/dev/zvfake0")));
}

QString TestRecordingLoad::recordFor(double seconds, RecordedSpan *span, ReceivedFrames *received,
                                     const QList<QPair<double, std::function<void()>>> &during)
{
    static int count = 0;
    m_target = m_dir.filePath(QStringLiteral("clip-%1.mp4").arg(++count));
    m_span.clicked();
    m_console->onBtnRecordClicked();
    RecorderBackend *recorder = A::recorder(*m_console);
    if (!recorder
        || !QTest::qWaitFor([&] { return recorder->recorderState() == QMediaRecorder::RecordingState; }, 5000))
        return QString();
    m_span.recording();
    m_framesAtStart = A::frameSerial(*m_console);
    const auto waitUntil = [this](double s) {
        QTest::qWait(std::max(0, int(s * 1000 - m_span.sinceRecordingS() * 1000)));
    };
    for (const auto &step : during) {
        waitUntil(step.first);
        step.second();
    }
    waitUntil(seconds);
    m_console->onBtnRecordClicked();   // "stop?" answered Ok; the save dialog answers m_target
    *span = m_span;
    *received = m_framesReceived;
    ++m_saved;
    if (!QTest::qWaitFor([&] { return m_status->count(QList<QVariant>{QStringLiteral("视频已保存")}) == m_saved; },
                         20000))
        return QString();
    return m_target;
}

void TestRecordingLoad::twentyRecordingsUnderLoadKeepTheirSound()
{
    MachineLoad load;
    QVERIFY(load.processes() >= 1);
    QStringList problems;
    QStringList delivered;   // frames the console received during each recording
    for (int i = 0; i < 20; ++i) {
        RecordedSpan span;
        ReceivedFrames received;
        const QString file = recordFor(3.0, &span, &received);
        delivered << QString::number(received.count);
        const QString problem = file.isEmpty() ? QStringLiteral("not saved")
                                               : recordingProblem(file, span, received, 2.5, true);
        if (!problem.isEmpty())
            problems << QStringLiteral("clip %1: %2").arg(i + 1).arg(problem);
        QFile::remove(file);
    }
    qInfo("%d of 20 recordings whole with %d busy processes; frames the console received: %s",
          20 - int(problems.size()), load.processes(), qPrintable(delivered.join(QLatin1Char(' '))));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(!m_boxes.contains(QStringLiteral("视频已保存\n本次录制没有录到声音")));
}

void TestRecordingLoad::soundSuspendedAndResumed_data()
{
    QTest::addColumn<bool>("passthrough");
    QTest::newRow("passthrough suspended") << true;
    QTest::newRow("device input suspended") << false;
}

void TestRecordingLoad::soundSuspendedAndResumed()
{
    QFETCH(bool, passthrough);
    OrbelVideo &console = *m_console;
    const auto suspend = [&console, passthrough](bool on) {
        if (!passthrough) {
            suspendDeviceInput(on);
        } else if (on) {
            A::audioSource(console)->suspend();
        } else {
            A::audioSource(console)->resume();
        }
    };
    QVERIFY(A::audioSource(console));
    RecordedSpan span;
    ReceivedFrames received;
    const QString file = recordFor(4.0, &span, &received,
                                   {{1.0, [&] { suspend(true); }}, {2.2, [&] { suspend(false); }}});
    QVERIFY(!file.isEmpty());
    // The sound lasts as long as the picture: the second without sound is silence in its place.
    const QString problem = recordingProblem(file, span, received, 2.0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const ToneFacts tone = measureTone(probeRecording(file).sound, kToneHz);
    QCOMPARE(tone.gaps.size(), 1);
    const double gapS = tone.gaps.first().second - tone.gaps.first().first;
    QVERIFY2(tone.gaps.first().first >= 0.7 && tone.gaps.first().first <= 1.5 && gapS >= 0.8 && gapS <= 1.6,
             qPrintable(QStringLiteral("gap %1 s to %2 s").arg(tone.gaps.first().first).arg(tone.gaps.first().second)));
    QCOMPARE(m_boxes.last(), QStringLiteral("视频已保存"));
}

ZV_TEST_MAIN(TestRecordingLoad)
#include "tst_recording_load.moc"
