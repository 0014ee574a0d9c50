// The console's sound: the shared capture and playback format (a table over the unit), and end
// to end on the fake camera and the test PulseAudio (tests/env/test-env.sh): the device's own
// input is paired, the binding lands in the device row, the default output carries the 440 Hz
// tone of that input (measured on the null sink's monitor), and closing the camera silences it.
#include <QtTest>

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QProcess>

#include <cmath>

#include "capture/audio_choice.h"
#include "capture/audio_format.h"
#include "console/orbelvideo.h"
#include "orbelvideo_test_access.h"
#include "link/device_key.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "platform/gui/platformconsent.h"
#include "env/store_lock.h"
#include "env/test_env.h"
#include "sound_delay_support.h"
#include "zv_test_main.h"

using A = OrbelVideoTestAccess;
using namespace zvtest;

namespace {

// The input that has to end up paired with the fake camera. init() looks for it among the audio
// inputs, and most end to end tests compare the console's pairing with it.
const QByteArray kDeviceInputId("zv_test_uac");
const QString kMonitor = QStringLiteral("zv_test_sink.monitor");

// One measurement of the speaker's monitor. While measured is false the numbers stay zero and mean
// nothing: carriesTone() and silent() both answer false then, so a recording that came up short
// can pass neither for the tone nor for silence.
struct Level
{
    bool measured = false;
    double rms = 0;        // of full scale
    double tone = 0;       // Goertzel power at 440 Hz
    double otherMax = 0;   // the largest Goertzel power at the other probe frequencies
};

// The power of x at one frequency by the Goertzel recurrence, a single DFT term without the rest
// of the transform. Dividing by the squared length makes windows of different lengths comparable:
// a sine of amplitude 0.5 at that frequency gives about 0.5 * 0.5 / 4 = 0.0625, whether 300 or 500
// ms were recorded. x must not be empty, as the length is the divisor.
double goertzel(const QVector<double> &x, double frequency)
{
    const double w = 2 * M_PI * frequency / kRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + coeff * s1 - s2;
        // s2 has to take the old s1 before s1 is overwritten; the recurrence needs the last two
        // states.
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude follows from the last two states alone, so no complex arithmetic is
    // needed.
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (double(x.size()) * x.size());
}

// Records ms of the null sink's monitor (after 150 ms to settle) and measures it.
Level measureMonitor(int ms)
{
    QProcess parec;
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--device=") + kMonitor, QStringLiteral("--rate=%1").arg(kRate),
                 QStringLiteral("--channels=1"), QStringLiteral("--format=s16le")});
    // Both lengths are in bytes, and the factor 2 (one s16 mono sample) comes after the integer
    // division so that they stay whole samples. For ms = 500: skip is 6615 samples or 13230 bytes,
    // want is 13230 + 44100 = 57330 bytes.
    const qsizetype skip = kRate * 150 / 1000 * 2;
    const qsizetype want = skip + qsizetype(kRate) * ms / 1000 * 2;
    QByteArray raw;
    // The console's pump runs in this event loop: keep it turning while recording.
    const bool complete = QTest::qWaitFor(
        [&] {
            // The condition also does the reading: each poll drains what parec has delivered so
            // far. It may run past want; the surplus is left out of the measurement below.
            raw += parec.readAllStandardOutput();
            return raw.size() >= want;
        },
        ms + 5000);
    // The wait's result is not needed, since the size check below tells a full recording from a
    // short one.
    Q_UNUSED(complete);
    // parec records until it is stopped, so it is killed, and then waited for so that the process
    // has ended before its QProcess is destroyed.
    parec.kill();
    parec.waitForFinished();
    Level level;
    if (raw.size() < want)
        return level;
    // Set only once the whole window is there; an earlier return leaves the level unmeasured.
    level.measured = true;
    QVector<double> x;
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData() + skip);
    double sum = 0;
    // Runs over exactly the ms asked for, scaled to -1..1, so that rms and the Goertzel powers are
    // relative to full scale.
    for (qsizetype i = 0; i < (want - skip) / 2; ++i) {
        x.append(samples[i] / 32768.0);
        sum += x.last() * x.last();
    }
    level.rms = std::sqrt(sum / x.size());
    level.tone = goertzel(x, 440);
    // With the windows used here (300 and 500 ms) each probe frequency makes a whole number of
    // cycles, for example 330 Hz makes 99 in 300 ms. A pure 440 Hz tone therefore leaks next to
    // nothing into them, and a large otherMax means other sound or noise. Another length or
    // frequency should keep that property.
    for (double f : {220.0, 330.0, 660.0, 880.0, 1000.0, 2000.0})
        level.otherMax = std::max(level.otherMax, goertzel(x, f));
    return level;
}

// Power 100 times that of the strongest other probe is ten times its amplitude. It is written as a
// product so that otherMax may be zero. The rms floor keeps a faint residue at 440 Hz from
// counting as the tone.
bool carriesTone(const Level &l)
{
    return l.measured && l.rms > 0.01 && l.tone > 100 * l.otherMax;
}

// The limit is a tenth of the one in carriesTone(), so a level in between is neither silent nor
// the tone, and a test for either fails on it.
bool silent(const Level &l)
{
    return l.measured && l.rms < 0.001;
}

// The monitor's level once it carries the tone, or after five seconds without.
Level toneOnceItPlays()
{
    // The default Level is unmeasured, so at least one recording is made. The last one is returned
    // even when it lacks the tone: callers have to check it again, and can print it with
    // describe().
    Level playing;
    for (int i = 0; i < 10 && !carriesTone(playing); ++i)
        playing = measureMonitor(500);
    return playing;
}

// Text for a failing QVERIFY2. It tells a recording that never filled up from one that was full
// but had the wrong level.
QString describe(const Level &l)
{
    if (!l.measured)
        return QStringLiteral("no samples from the monitor");
    return QStringLiteral("rms %1, 440 Hz %2, other max %3").arg(l.rms).arg(l.tone).arg(l.otherMax);
}

QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sample)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sample);
    return f;
}

// Asks for the list of inputs afresh on each call, so that a QTRY macro can poll it until a newly
// loaded source shows up.
bool inputListed(const QByteArray &id)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    return std::any_of(inputs.cbegin(), inputs.cend(), [&id](const QAudioDevice &d) { return d.id() == id; });
}

using Formats = QList<QAudioFormat>;

// A support predicate that accepts exactly the listed formats, standing in for a real device. The
// lambda holds its own copy of the list, so it may outlive the argument; an empty list accepts
// nothing.
AudioFormatSupport supports(const Formats &formats)
{
    return [formats](const QAudioFormat &f) { return formats.contains(f); };
}

}   // namespace

// Lets the data tables carry the kind as a column.
Q_DECLARE_METATYPE(SharedAudioFormatKind)
// The passthrough's two queue rules: what a pump writes, and the silence an idle speaker gets.
using QueueRule = qsizetype (*)(qsizetype incoming, qsizetype queued, qsizetype target, qsizetype ceiling, int);
// Lets one table carry the rule itself, so that both rules run through queueLengths(). The last,
// unnamed parameter is the bytes per frame.
Q_DECLARE_METATYPE(QueueRule)

class TestAudioPassthrough : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every test function and around each row of a
    // table, not just once per function.
    void initTestCase();
    void init();
    void cleanup();

    void sharedFormat_data();
    void sharedFormat();
    void queueLengths_data();
    void queueLengths();
    void bufferBytes();
    void speakerUnderrun_data();
    void speakerUnderrun();

    void pairsDeviceInputAndPlaysItsTone();
    void bindingInTheDeviceRow_data();
    void bindingInTheDeviceRow();
    void boundInputKeptWhenItsReadFails();
    void microphoneGrantPairsAgain();
    void delayStaysShortAfterAStall();
    void speakerRunningDryIsCounted();
    void speakerQueueKeptToItsTarget();

private:
    // These helpers are not slots, so Qt Test does not run them as tests. A QVERIFY that fails
    // inside one returns from the helper only; a caller that must not go on has to ask
    // QTest::currentTestFailed().
    void useNewDatabase();
    void writeRow(const QVariant &binding);
    void waitForTheTone(OrbelVideo &console);
    QVariant storedBinding();

    // Declared before m_cams so that it is destroyed after it: the fake camera control is set up
    // on this directory's path.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    // The fake camera's device key, under which its row is written and read. It is empty until the
    // first end to end test, and init() uses that to do its setup only once.
    QString m_did;
    // Numbers the database files, so each useNewDatabase() opens a name not used before in this
    // run: zv1.db, zv2.db and so on.
    int m_databases = 0;
};

void TestAudioPassthrough::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    FakeCamera cam = FakeCamControl::captureDevice();
    // A single camera with a single format: init() waits for exactly one video input and takes its
    // key from it.
    cam.formats = {{QStringLiteral("MJPEG"), {640, 480}, 30}};
    m_cams->setCameras({cam});
}

// The tables need nothing; every other test the test PulseAudio and the fake camera.
void TestAudioPassthrough::init()
{
    static const QList<QByteArray> tables{"sharedFormat", "queueLengths", "bufferBytes", "speakerUnderrun"};
    // currentTestFunction() gives the function's name without the row's tag, so every row of a
    // table is matched here.
    if (tables.contains(QTest::currentTestFunction()))
        return;
    bool deviceInput = false;
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        deviceInput |= d.id() == kDeviceInputId;
    // Both ends are required: the input the console should pair, and the null sink as default
    // output, because the level is measured on that sink's monitor.
    ZV_REQUIRE_TEST_ENV(deviceInput && QMediaDevices::defaultAudioOutput().id() == "zv_test_sink",
                        QStringLiteral("needs the test PulseAudio of tests/env/test-env.sh"));
    // Once per run, and only after the sound environment was found. The camera can take a moment
    // to be listed, hence the wait before its key is derived.
    if (m_did.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
        m_did = deviceKeyOf(QMediaDevices::videoInputs().first().id());
        useNewDatabase();
    }
}

void TestAudioPassthrough::cleanup()
{
    // Drops the permission status that microphoneGrantPairsAgain() sets, also when that test fails
    // half way, so that it does not reach the next test.
    PlatformConsent::resetForTesting();
    // The test's console is gone by now, but the next one can start the camera only when the
    // device has been let go, so each test ends by waiting for that.
    QTRY_VERIFY(!m_cams->isHeld(QStringLiteral("/dev/zvfake0")));
}

void TestAudioPassthrough::useNewDatabase()
{
    DBManager *db = DBManager::instance();
    // The manager is a single shared instance, so the old file is closed before the next is opened
    // on it.
    db->closeDatabase();
    QVERIFY(db->initDatabase(m_dir.filePath(QStringLiteral("zv%1.db").arg(++m_databases))));
}

void TestAudioPassthrough::writeRow(const QVariant &binding)
{
    DeviceRecord row{{QStringLiteral("did"), m_did}, {QStringLiteral("device_name"), QStringLiteral("ZV USB3 Video")}};
    // An invalid binding leaves the key out of the record, while an empty string is written as a
    // value. bindingInTheDeviceRow() tests the two as separate cases.
    if (binding.isValid())
        row.insert(QStringLiteral("audio_input_device_id"), binding);
    QVERIFY(DBManager::instance()->insertOrUpdateDevice(row));
}

// Until the console's camera has started and the monitor carries the input's tone.
void TestAudioPassthrough::waitForTheTone(OrbelVideo &console)
{
    // The spy counts only what is emitted after it is made, so call this right after the console
    // is constructed, before any event loop has run.
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QVERIFY(A::playing(console));
    const Level playing = toneOnceItPlays();
    QVERIFY2(carriesTone(playing), qPrintable(describe(playing)));
}

// Invalid when the device has no row, which the tests use to check that none was made; an empty
// but valid value is a row whose binding was cleared.
QVariant TestAudioPassthrough::storedBinding()
{
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(m_did);
    return row.isEmpty() ? QVariant() : row.value(QStringLiteral("audio_input_device_id"));
}

void TestAudioPassthrough::sharedFormat_data()
{
    QTest::addColumn<bool>("hasOutput");
    QTest::addColumn<Formats>("inputFormats");    // the input's preferred format first
    QTest::addColumn<Formats>("outputFormats");   // the output's preferred format first
    QTest::addColumn<SharedAudioFormatKind>("kind");
    QTest::addColumn<QAudioFormat>("expected");

    // The two devices differ in rate and sample format. merged takes the rate from in (48000) and
    // the sample format from out (Int16), so each row can steer the choice by which list holds it.
    const auto in = format(48000, 2, QAudioFormat::Float);
    const auto out = format(44100, 2, QAudioFormat::Int16);
    const auto merged = format(48000, 2, QAudioFormat::Int16);
    QTest::newRow("no output: the input's format")
        << false << Formats{in} << Formats{} << SharedAudioFormatKind::Input << in;
    QTest::newRow("output takes the input's format")
        << true << Formats{in} << Formats{out, in} << SharedAudioFormatKind::Input << in;
    QTest::newRow("merged: output's sample format at input's rate")
        << true << Formats{in, merged} << Formats{out, merged} << SharedAudioFormatKind::Merged << merged;
    QTest::newRow("merged not taken by the input: output's own")
        << true << Formats{in, out} << Formats{out, merged} << SharedAudioFormatKind::OutputPreferred << out;
    QTest::newRow("merged not taken by the output: output's own")
        << true << Formats{in, merged, out} << Formats{out} << SharedAudioFormatKind::OutputPreferred << out;
    // The input's format is expected here although the output does not list it: the choice always
    // yields a format, and its kind does not tell this case from a real match.
    QTest::newRow("nothing in common: the input's format")
        << true << Formats{in} << Formats{out} << SharedAudioFormatKind::Input << in;
}

void TestAudioPassthrough::sharedFormat()
{
    QFETCH(bool, hasOutput);
    QFETCH(Formats, inputFormats);
    QFETCH(Formats, outputFormats);
    QFETCH(SharedAudioFormatKind, kind);
    QFETCH(QAudioFormat, expected);
    // The output's list is empty in the row without an output, so first() may only be called on it
    // when there is one.
    const SharedAudioFormat shared = chooseSharedAudioFormat(inputFormats.first(), supports(inputFormats), hasOutput,
                                                             hasOutput ? outputFormats.first() : QAudioFormat(),
                                                             supports(outputFormats));
    QCOMPARE(shared.kind, kind);
    QCOMPARE(shared.format, expected);
    QCOMPARE(shared.format.channelConfig(), expected.channelConfig());
}

void TestAudioPassthrough::queueLengths_data()
{
    // Lengths are in bytes. In the rows with 2 bytes per frame, read as 44100 Hz mono, 882 bytes
    // are 10 ms: 1764 is 20 ms, 2646 is 30 ms, 5292 is 60 ms and 88200 is a whole second.
    QTest::addColumn<QueueRule>("rule");
    QTest::addColumn<int>("incoming");
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<int>("bytesPerFrame");
    QTest::addColumn<int>("length");
    // What a pump writes of what came in.
    const QueueRule write = passthroughWriteLength;
    // 882 + 1764 = 2646 stays under the ceiling of 5292, so nothing is dropped. The ceiling
    // decides whether to drop, the target how much is then kept.
    QTest::newRow("write: all of it fits") << write << 1764 << 882 << 2646 << 5292 << 2 << 1764;
    QTest::newRow("write: a backlog, the newest that fit") << write << 88200 << 0 << 2646 << 5292 << 2 << 2646;
    QTest::newRow("write: a late pump over a low queue, all of it")
        << write << 1764 << 441 << 2646 << 5292 << 2 << 1764;
    QTest::newRow("write: two periods at once onto a full queue, all of it")
        << write << 1764 << 3528 << 3528 << 7056 << 2 << 1764;
    // 2646 + 5292 = 7938 passes the ceiling of 7056, so only 3528 - 2646 = 882 bytes are written,
    // filling up to the target and not to the ceiling.
    QTest::newRow("write: past its ceiling, back to target") << write << 5292 << 2646 << 3528 << 7056 << 2 << 882;
    QTest::newRow("write: queue at its ceiling") << write << 882 << 7056 << 3528 << 7056 << 2 << 0;
    QTest::newRow("write: not playing yet, only up to target") << write << 1764 << 2646 << 2646 << 2646 << 2 << 0;
    // 5292 - 4290 = 1002 bytes are free, which is 250 frames of 4 bytes and a half; rounding down
    // to 1000 keeps the channels from swapping.
    QTest::newRow("write: room for half a stereo frame less") << write << 4000 << 4290 << 5292 << 5292 << 4 << 1000;
    QTest::newRow("write: queue far over (the speaker stopped taking)")
        << write << 1764 << 88200 << 2646 << 5292 << 2 << 0;
    // Counting -882 as it stands would leave room for 2646 + 882 = 3528 bytes; taken as an empty
    // queue it is 2646.
    QTest::newRow("write: played more than written, counted as empty")
        << write << 4000 << -882 << 2646 << 2646 << 2 << 2646;
    QTest::newRow("write: nothing came") << write << 0 << 0 << 2646 << 5292 << 2 << 0;
    QTest::newRow("write: no frame size") << write << 1764 << 0 << 2646 << 5292 << 0 << 0;
    // The silence an idle speaker gets first (no ceiling).
    const QueueRule prime = [](qsizetype incoming, qsizetype queued, qsizetype target, qsizetype, int bytesPerFrame) {
        // Drops the ceiling so that the signature matches QueueRule. The lambda captures nothing,
        // which is what lets it convert to a plain function pointer.
        return passthroughPrimeLength(incoming, queued, target, bytesPerFrame);
    };
    // Silence makes up what queue and incoming sound leave of the target: 3528 - 0 - 882 = 2646.
    QTest::newRow("prime: starting, a period in, the rest silence") << prime << 882 << 0 << 3528 << 0 << 2 << 2646;
    QTest::newRow("prime: run dry, what is left counts") << prime << 882 << 882 << 3528 << 0 << 2 << 1764;
    QTest::newRow("prime: a backlog fills it") << prime << 8820 << 0 << 3528 << 0 << 2 << 0;
    QTest::newRow("prime: already full") << prime << 882 << 3528 << 3528 << 0 << 2 << 0;
    QTest::newRow("prime: played more than written, counted as empty")
        << prime << 882 << -441 << 3528 << 0 << 2 << 2646;
    // 7058 - 1000 = 6058 is not a multiple of 4, so the silence is cut to 6056.
    QTest::newRow("prime: whole stereo frames") << prime << 1000 << 0 << 7058 << 0 << 4 << 6056;
    QTest::newRow("prime: no frame size") << prime << 882 << 0 << 3528 << 0 << 0 << 0;
}

void TestAudioPassthrough::queueLengths()
{
    QFETCH(QueueRule, rule);
    QFETCH(int, incoming);
    QFETCH(int, queued);
    QFETCH(int, target);
    QFETCH(int, ceiling);
    QFETCH(int, bytesPerFrame);
    QFETCH(int, length);
    QCOMPARE(rule(incoming, queued, target, ceiling, bytesPerFrame), qsizetype(length));
}

void TestAudioPassthrough::bufferBytes()
{
    // 10 ms at 44100 Hz are 441 frames of 2 bytes, 882 in all. The next line has 8-byte frames
    // (two floats): 50 ms at 48000 Hz are 2400 frames, or 19200 bytes.
    QCOMPARE(passthroughBufferBytes(format(44100, 1, QAudioFormat::Int16), kPassthroughPeriodMs), qsizetype(882));
    QCOMPARE(passthroughBufferBytes(format(48000, 2, QAudioFormat::Float), kPassthroughPlaybackMs), qsizetype(19200));
    // The speaker's queue target: 50 ms, five periods.
    QCOMPARE(passthroughQueueTarget(format(44100, 1, QAudioFormat::Int16)), qsizetype(4410));
    QCOMPARE(passthroughQueueTarget(format(48000, 2, QAudioFormat::Float)), qsizetype(19200));
}

// Going idle counts as an underrun in two cases: when the speaker was active just before, whatever
// the error says, or when the back end reports an underrun itself. Idle after a start or a resume
// without that error does not count, since no sound was cut off.
void TestAudioPassthrough::speakerUnderrun_data()
{
    QTest::addColumn<QAudio::State>("previous");
    QTest::addColumn<QAudio::State>("state");
    QTest::addColumn<QAudio::Error>("error");
    QTest::addColumn<bool>("underrun");
    QTest::newRow("playing, ran dry, no error (PulseAudio push mode)")
        << QAudio::ActiveState << QAudio::IdleState << QAudio::NoError << true;
    QTest::newRow("playing, ran dry, underrun error")
        << QAudio::ActiveState << QAudio::IdleState << QAudio::UnderrunError << true;
    QTest::newRow("started, waiting for its first sound")
        << QAudio::StoppedState << QAudio::IdleState << QAudio::NoError << false;
    QTest::newRow("started, a back end that reports an underrun")
        << QAudio::StoppedState << QAudio::IdleState << QAudio::UnderrunError << true;
    QTest::newRow("sound again") << QAudio::IdleState << QAudio::ActiveState << QAudio::NoError << false;
    QTest::newRow("stopped while playing") << QAudio::ActiveState << QAudio::StoppedState << QAudio::NoError << false;
    QTest::newRow("suspended while playing")
        << QAudio::ActiveState << QAudio::SuspendedState << QAudio::NoError << false;
    QTest::newRow("resumed to idle") << QAudio::SuspendedState << QAudio::IdleState << QAudio::NoError << false;
}

void TestAudioPassthrough::speakerUnderrun()
{
    QFETCH(QAudio::State, previous);
    QFETCH(QAudio::State, state);
    QFETCH(QAudio::Error, error);
    QFETCH(bool, underrun);
    QCOMPARE(isSpeakerUnderrun(previous, state, error), underrun);
}

void TestAudioPassthrough::pairsDeviceInputAndPlaysItsTone()
{
    writeRow(QVariant());
    // Silence beforehand shows that the tone measured later comes from the console and not from
    // something already playing.
    const Level before = measureMonitor(300);
    QVERIFY2(silent(before), qPrintable(describe(before)));

    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    // The session records the input only for Qt's recorder; the own recorder takes the sound the
    // passthrough reads.
    QCOMPARE(A::inputAttached(console), recorderKindForThisRun() == RecorderKind::QtRecorder);
    QCOMPARE(A::pairedInputId(console), kDeviceInputId);
    QVERIFY(A::playing(console));
    // The row holds the binding in the text form of audioBindingText(); the console's own reader
    // has to give back the plain id.
    QCOMPARE(storedBinding().toString(), audioBindingText(kDeviceInputId));
    QCOMPARE(console.savedAudioInputDeviceIdFromDb(), kDeviceInputId);

    // The first samples take a moment to come through the two streams.
    const Level playing = toneOnceItPlays();
    QVERIFY2(carriesTone(playing), qPrintable(describe(playing)));

    // closeCamera() has to have removed the audio objects by the time it returns, while
    // cameraClosed comes later through the event loop: wait() succeeds only on a signal emitted
    // after it is called.
    QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
    console.closeCamera(true);
    QVERIFY(!A::hasAudioObjects(console));
    QVERIFY(closed.wait());
    const Level after = measureMonitor(300);
    QVERIFY2(silent(after), qPrintable(describe(after)));
}

void TestAudioPassthrough::bindingInTheDeviceRow_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<QVariant>("binding");   // invalid: no such key written
    QTest::addColumn<QVariant>("stored");    // invalid: no row afterwards
    const QVariant paired = audioBindingText(kDeviceInputId);
    QTest::newRow("unbound: the automatic choice is stored") << true << QVariant() << paired;
    QTest::newRow("empty binding: automatic, then stored") << true << QVariant(QString()) << paired;
    // The binding names an input that is not present, so the pairing may replace it.
    // boundInputKeptWhenItsReadFails() covers the opposite case, where the binding could not be
    // read and has to stay.
    QTest::newRow("unplugged input: automatic choice replaces it")
        << true << QVariant(audioBindingText("gone")) << paired;
    QTest::newRow("no row: nothing written, none made") << false << QVariant() << QVariant();
}

void TestAudioPassthrough::bindingInTheDeviceRow()
{
    QFETCH(bool, row);
    QFETCH(QVariant, binding);
    QFETCH(QVariant, stored);
    // A fresh database for each row, because the last case depends on the device having no row,
    // and earlier cases leave one.
    useNewDatabase();
    if (row)
        writeRow(binding);

    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QCOMPARE(A::pairedInputId(console), kDeviceInputId);
    // Validity is compared first, so that a missing row and an empty binding are not taken for
    // each other; both would read as an empty string.
    QCOMPARE(storedBinding().isValid(), stored.isValid());
    if (stored.isValid())
        QCOMPARE(storedBinding().toString(), stored.toString());

    // The settings dialog's "automatic" choice: an empty binding, and the next pairing stores again.
    console.saveAudioInputDeviceBindingForCurrentDevice(QByteArray());
    QCOMPARE(storedBinding().isValid(), stored.isValid());
    if (row)
        QCOMPARE(storedBinding().toString(), QString());
    // Pairing stores its choice before it returns, as the row is checked at once with no event
    // loop in between. Without a row it still must not make one.
    console.reapplyUvcAudioForCurrentCamera();
    QCOMPARE(storedBinding().isValid(), stored.isValid());
    if (stored.isValid())
        QCOMPARE(storedBinding().toString(), stored.toString());
}

// The user bound another USB input than the one the automatic rule takes, and another program holds
// the store as the pairing reads that binding: the sound plays for now on the automatic choice, the
// row keeps the user's binding, and the next pairing follows it again.
void TestAudioPassthrough::boundInputKeptWhenItsReadFails()
{
    const QByteArray bound("zv_desk_mic");
    const QStringList modules = loadBurstInput(QStringLiteral("zv_desk_in"), QString::fromLatin1(bound),
                                               QStringLiteral("Desk_USB_Audio"));
    // Made before the console, so it runs after the console is destroyed: the input is unloaded
    // only when nothing reads from it any more. It also runs when a QVERIFY returns early.
    const auto unload = qScopeGuard([&modules] { unloadModules(modules); });
    // The source must be listed before the console starts, or the binding would look like that of
    // an unplugged input and be replaced.
    QTRY_VERIFY_WITH_TIMEOUT(inputListed(bound), 5000);
    writeRow(audioBindingText(bound));
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QCOMPARE(A::pairedInputId(console), bound);
    {
        // The lock lives for this block only, so the checks of the stored binding and the second
        // pairing below read the store again. Exactly one failed read shows that the pairing did
        // hit the lock.
        const StoreLockedAcrossOneRead lock(DBManager::instance()->databaseFile());
        QVERIFY(lock.isHeld());
        console.setupUvcAudioPlayback(console.currentCameraDevice());
        QCOMPARE(lock.failedReads(), 1);
    }
    QCOMPARE(A::pairedInputId(console), kDeviceInputId);
    QVERIFY(A::playing(console));
    QCOMPARE(storedBinding().toString(), audioBindingText(bound));
    console.reapplyUvcAudioForCurrentCamera();
    QCOMPARE(A::pairedInputId(console), bound);
    console.closeCamera(true);
}

void TestAudioPassthrough::microphoneGrantPairsAgain()
{
    writeRow(QVariant());
    // Set before the console exists, so that its first pairing already finds the question open.
    PlatformConsent::setStatusForTesting(PlatformConsent::Resource::Microphone, PlatformConsent::Status::Undetermined);
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QVERIFY(A::playing(console));   // the question does not hold up the sound
    // Each pairing raises the generation, so first + 1 below means that the grant made the console
    // pair again.
    const quint64 first = A::generation(console);
    QVERIFY(PlatformConsent::pendingRequestCountForTesting(PlatformConsent::Resource::Microphone) >= 1);

    PlatformConsent::answerForTesting(PlatformConsent::Resource::Microphone, PlatformConsent::Status::Granted);
    QTRY_COMPARE(A::generation(console), first + 1);
    QVERIFY(A::playing(console));
    QCOMPARE(A::pairedInputId(console), kDeviceInputId);
}

// What the input gathers while the GUI thread is held (500 ms here) is dropped, not queued in front
// of the speaker, so a burst played after the stall reaches the speaker within the queue's target
// and two periods of the input; queued, it came 500 ms later still.
void TestAudioPassthrough::delayStaysShortAfterAStall()
{
    const QStringList modules = loadBurstInput(QStringLiteral("zv_delay_in"), QStringLiteral("zv_delay_uac"),
                                               QStringLiteral("ZV_USB3_Audio_Delay"));
    const auto unload = qScopeGuard([&modules] { unloadModules(modules); });
    QTRY_VERIFY_WITH_TIMEOUT(inputListed("zv_delay_uac"), 5000);
    writeRow(audioBindingText("zv_delay_uac"));
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QCOMPARE(A::pairedInput(console), QByteArray("zv_delay_uac"));
    const QAudioFormat f = A::sinkFormat(console);
    QCOMPARE(A::sourceBufferBytes(console), passthroughBufferBytes(f, kPassthroughPeriodMs));
    // durationForBytes() gives microseconds, hence the factor 1000 on the limit in milliseconds.
    QVERIFY2(f.durationForBytes(A::sinkBufferBytes(console)) <= 1000 * kPassthroughPlaybackMs,
             qPrintable(QString::number(f.durationForBytes(A::sinkBufferBytes(console)))));

    // One clock for both watchers, so that their times can be subtracted. They keep a reference to
    // it, so it has to be declared before them and outlive them.
    QElapsedTimer clock;
    clock.start();
    RiseWatch atInput(QStringLiteral("zv_delay_uac"), clock);
    RiseWatch atSpeaker(kSpeakerMonitorName, clock);
    const QString burst = writeBurst(m_dir.path(), 300);
    // A first burst without a stall, with no limit on its delay: it shows that the path from this
    // input to the speaker works, so a failure after the stall points to the stall.
    QVERIFY(burstDelayMs(burst, QStringLiteral("zv_delay_in"), atInput, atSpeaker, clock) >= 0);
    // msleep() blocks the thread without running its event loop, unlike QTest::qWait(), which
    // would let the console keep pumping.
    QThread::msleep(500);   // nothing pumps meanwhile
    const qint64 delay = burstDelayMs(burst, QStringLiteral("zv_delay_in"), atInput, atSpeaker, clock);
    // The limit is 50 + 2 * 10 = 70 ms; with the stall's 500 ms still queued the delay would be
    // far above it. The lower bound rejects -1, a burst that was not heard on both sides.
    QVERIFY2(delay >= 0 && delay <= kPassthroughQueueTargetMs + 2 * kPassthroughPeriodMs,
             qPrintable(QString::number(delay)));
    console.closeCamera(true);
}

// While the GUI thread is held (300 ms) nothing feeds the speaker, whose queue holds 50 ms: it runs
// dry, and that is counted as an underrun; the sound then plays on.
void TestAudioPassthrough::speakerRunningDryIsCounted()
{
    writeRow(QVariant());
    OrbelVideo console;
    waitForTheTone(console);
    // A failed check inside waitForTheTone() ends only that helper, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed())
        return;

    // Compared as a difference, since underruns may already have been counted while the sound was
    // starting.
    const quint64 before = A::audioUnderruns(console);
    QThread::msleep(300);
    // Polled, because the speaker's change of state can reach the console only when this thread's
    // event loop runs again after the sleep.
    QTRY_VERIFY(A::audioUnderruns(console) >= before + 1);
    const Level after = measureMonitor(500);
    QVERIFY2(carriesTone(after), qPrintable(describe(after)));
    console.closeCamera(true);
}

// Right after every pump the speaker's queue is at most its target and a period (the input's
// catching up), whatever the machine's timing.
void TestAudioPassthrough::speakerQueueKeptToItsTarget()
{
    writeRow(QVariant());
    OrbelVideo console;
    waitForTheTone(console);
    if (QTest::currentTestFailed())
        return;

    const QAudioFormat f = A::sinkFormat(console);
    qint64 most = 0;
    int pumps = 0;
    // The connection's context object. It is declared after most and pumps, so it is destroyed
    // first and the connection ends before the variables the lambda refers to are gone.
    const QObject watch;
    // Connected after the console's pump, so each reading follows a pump.
    connect(A::audioSourceIo(console), &QIODevice::readyRead, &watch, [&] {
        most = std::max(most, A::speakerQueueBytes(console));
        ++pumps;
    });
    runEventLoop(3000);
    // For 44100 Hz mono Int16 that is 4410 + 882 = 5292 bytes, or 60 ms.
    const qint64 bound = passthroughQueueTarget(f) + passthroughBufferBytes(f, kPassthroughPeriodMs);
    // Without any pump most would stay 0 and pass the limit, so a minimum number of readings is
    // required too. Ten is far below what 3 s of 10 ms periods can bring, which leaves room for a
    // slow machine.
    QVERIFY2(pumps >= 10 && most <= bound,
             qPrintable(QStringLiteral("%1 pumps, queue up to %2 bytes of %3").arg(pumps).arg(most).arg(bound)));
    console.closeCamera(true);
}

ZV_TEST_MAIN(TestAudioPassthrough)
#include "tst_audio_passthrough.moc"
