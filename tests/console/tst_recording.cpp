// Recordings and snapshots of the console on the fake camera and the test PulseAudio's device
// input (a 440 Hz tone): the MP4 that is saved with picture and sound, the names offered, the time
// limit, the save step's targets and failures, camera closes during a recording and during the
// save dialog, errors raised inside the recording start, a missing encoder and a full disk.
#include <QtTest>

#include <QAbstractButton>
#include <QImageReader>
#include <QMediaDevices>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "capture/mp4_tracks.h"
#include "console/orbelvideo.h"
#include "orbelvideo_test_access.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "recording_test_support.h"
#include "zv_test_main.h"
#ifdef ZV_HAVE_PIPELINE_RECORDER
#include "platform/media/pipeline_recorder.h"
#include "recorder_pipeline_watch.h"
#endif

using A = OrbelVideoTestAccess;
using namespace zvtest;

namespace {

// Given to the fake camera as its format and expected back as the size of a saved snapshot.
const QSize kPictureSize(640, 480);
// What the box runner set in init() logs for the closing notice: "box:" and the full text of the
// box, so a comparison leaves no room for a further line in the notice.
const QString kSaved = QStringLiteral("box:视频已保存");
// The same notice with a second line saying that the recording caught no sound; expected where the
// device's input is suspended.
const QString kSavedWithoutSound = QStringLiteral("box:视频已保存\n本次录制没有录到声音");
// Date and time joined without colons. The pattern is not anchored, so it also matches inside a
// longer text.
const QRegularExpression kTimeText(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d"));

// Only the permission bits of the path. A failed stat gives -1, which equals no real mode, so a
// comparison with 0700 fails instead of passing by accident.
int folderMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Lets work that was put off to the event loop run before a test looks at the result. A zero timer
// fires only from the loop, so its flag shows that a turn has happened; false after 2 seconds
// without one.
bool nextLoopTurn()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 2000);
}

#ifdef ZV_HAVE_PIPELINE_RECORDER
// An encoder that keeps up with 20 pictures a second at most: x264enc behind an identity that
// sleeps 50 ms on each picture. Named to the recorder as "zvslowx264enc".
struct SlowEncoder
{
    // The parent instance has to be the first member: GObject casts the same pointer to GstBin and
    // to SlowEncoder.
    GstBin parent;
};
struct SlowEncoderClass
{
    // First member for the same reason as in the instance struct.
    GstBinClass parent;
};
// Also generates zv_slow_encoder_get_type(), with which the slow encoder test registers the
// element.
G_DEFINE_TYPE(SlowEncoder, zv_slow_encoder, GST_TYPE_BIN)
void zv_slow_encoder_class_init(SlowEncoderClass *)
{ }
// Runs for each new instance: builds sleeper and encoder inside the bin, links them, and shows
// their outer pads as the bin's own, so that a pipeline can use the bin like a single encoder
// element.
void zv_slow_encoder_init(SlowEncoder *self)
{
    GstElement *sleeper = gst_element_factory_make("identity", nullptr);
    GstElement *encoder = gst_element_factory_make("x264enc", nullptr);
    // In microseconds: 50000 is 50 ms a picture, and 1000 / 50 gives the limit of 20 pictures a
    // second.
    g_object_set(sleeper, "sleep-time", guint(50000), nullptr);
    // The fastest preset and no lookahead keep x264's own time and delay small, so that the sleep
    // sets the pace.
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    // The bin takes over the floating references of both elements, so neither is released here.
    gst_bin_add_many(GST_BIN(self), sleeper, encoder, nullptr);
    gst_element_link(sleeper, encoder);
    // The sleeper's input becomes the bin's "sink" and the encoder's output its "src"; the link
    // between the two stays inside.
    for (auto [element, name] : {std::pair{sleeper, "sink"}, std::pair{encoder, "src"}}) {
        GstPad *pad = gst_element_get_static_pad(element, name);
        gst_element_add_pad(GST_ELEMENT(self), gst_ghost_pad_new(name, pad));
        // gst_element_get_static_pad() returned a reference of our own; the ghost pad keeps its
        // target by itself.
        gst_object_unref(pad);
    }
}

// Texts of the warnings seen while collectWarning() is installed; the test that uses it empties it
// first.
QStringList g_warnings;
// The handler that was active before; it gets each message after collectWarning() and is put back
// at the end of the test.
QtMessageHandler g_previousHandler = nullptr;
// Keeps warnings only, but passes messages of every type on, so the test's output stays complete.
void collectWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
    g_previousHandler(type, context, text);
}
#endif

}   // namespace

// Each test gets a fresh console on one fake camera that lasts for the whole run. Message boxes
// and save dialogs never wait for a user: runners installed in init() log them in m_log and answer
// them from m_questionAnswer and m_answer. Comparing m_log therefore checks both what was shown
// and in which order.
class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() once, and init() and cleanup() around each test and each row of
    // a _data function.
    void initTestCase();
    void init();
    void cleanup();

    void recordingIsSavedAsPlayableMp4();
    void lostSoundIsToldAndTheInputIsCapturedOnce();
    void soundRecordedWhereNothingPlays();
    void stalledPictureIsHeldToTheEnd();
    void slowEncoderRecordsEveryOtherPictureAndSaysSo();
    void missingEncoderIsToldAndLeavesNoFile();
    void fullDiskStopsAndKeepsWhatWasWritten();
    void limitStopsWithNoticeFirstAndCancelLeavesNothing();
    void saveTargets_data();
    void saveTargets();
    void closeDuringSaveDialogStillSaves();
    void endsWhileRecordingKeepTheFile_data();
    void endsWhileRecordingKeepTheFile();
    void quitWhileRecordingAsksFirst();
    void unwritableTempFolderIsToldInABox();
    void snapshotNamesAreUnique();
    void toolPanelReturnsToItsHeightAfterRecording();
    void errorInsideRecordStartResetsTheControls();
    void snapshotIsPngOfPictureSize();
    void snapshotOnAFullDisk_data();
    void snapshotOnAFullDisk();
    void keptRecordingMovedToAnotherFileSystem_data();
    void keptRecordingMovedToAnotherFileSystem();
    void notReadyWarnings_data();
    void notReadyWarnings();
    void recordingWithoutAPictureKeepsNothing_data();
    void recordingWithoutAPictureKeepsNothing();

private:
    void openConsole();
    void startRecording(qint64 minDurationMs);
    void setRecorderVideoEncoder(const QByteArray &factory);
    void stopByButton();
    QStringList recordingFolders() const;
    QString onlyTempRecording() const;

    // Holds the temporary folder, the database and the saved files; shared by all tests, so names
    // used twice can meet an older file.
    QTemporaryDir m_dir;
    QString m_tmp;   // TMPDIR of the console
    // Declared before the console, so it is destroyed after it.
    std::unique_ptr<FakeCamControl> m_cams;
    std::unique_ptr<OrbelVideo> m_console;
    // Status messages of the present console; openConsole() makes a new spy with each console.
    std::unique_ptr<QSignalSpy> m_status;
    QStringList m_log;   // "box:TEXT" and "dialog:CAPTION" in order
    // The questions behind the "dialog:" entries of m_log, in the same order; the tests read the
    // offered path from them.
    QList<SaveFileQuestion> m_questions;
    std::function<QString()> m_answer;            // the save dialog's answer
    std::function<void(QMessageBox &)> m_onBox;   // runs before a box is answered
    // Answers boxes with the question icon only; other boxes get Ok whatever stands here.
    QMessageBox::StandardButton m_questionAnswer = QMessageBox::Ok;
    RecordedSpan m_span;               // of the latest recording
    // Base for receivedFrames(), so pictures shown before the recording do not count.
    int m_framesAtStart = 0;           // the console's frame count when it began
    ReceivedFrames m_framesReceived;   // and the frames it received until its stop was answered
};

// Prepares what all tests share: a temporary folder of their own, the fake capture device and the
// database. The environment has to be set before the first console is made in init().
void TestRecording::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tmp = m_dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(m_tmp));
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
    // Proves that Qt took the new folder. The checks for leftover recordings look in m_tmp and
    // would find nothing, and pass, if recordings went elsewhere.
    QCOMPARE(QDir::tempPath(), m_tmp);

    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    // The device's own capture device: the console pairs it with the test PulseAudio's
    // "ZV_USB3_Audio" input, so recordings carry its sound.
    FakeCamera cam = FakeCamControl::captureDevice(QStringLiteral("ZV USB3 Video"));
    // The 30 pictures a second are the base of the counts expected below: 1500 ms of recording is
    // about 45 pictures.
    cam.formats = {{QStringLiteral("MJPEG"), kPictureSize, 30}};   // as the device sends
    cam.moving = true;
    m_cams->setCameras({cam});
    // Qt learns of the device with some delay; a console made earlier could find no camera.
    // Exactly one device also means that no other camera can be picked.
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("zv.db"))));
#ifdef ZV_HAVE_PIPELINE_RECORDER
    // Started before any recording, because cleanup() requires the count of living pipelines to
    // return to 0 after each test.
    watchRecorderPipelines();
#endif
}

// Resets logs and answers, installs the two runners and only then opens the console, so that a box
// shown while it starts is already caught.
void TestRecording::init()
{
    m_log.clear();
    m_questions.clear();
    // An empty path stands for a cancelled dialog; a test that wants a file saved sets its own
    // answer.
    m_answer = [] { return QString(); };
    m_onBox = nullptr;
    m_questionAnswer = QMessageBox::Ok;
    // Order for each box: log it, let m_onBox act, note the stop if this is one, then click. So
    // m_onBox can change conditions, such as the file size limit, before the console goes on.
    setModalBoxRunner([this](QMessageBox &box) {
        m_log << QStringLiteral("box:") + box.text();
        if (m_onBox)
            m_onBox(box);
        // The icon tells a question from a notice. A test that sets Cancel for the question still
        // gets its notices confirmed with Ok.
        const auto answer = box.icon() == QMessageBox::Question ? m_questionAnswer : QMessageBox::Ok;
        // Ok on a question is the moment the recording is told to end, so its time and frame count
        // are fixed here, before the click hands control back to the console. A question answered
        // Cancel leaves the span running.
        if (box.icon() == QMessageBox::Question && answer == QMessageBox::Ok) {
            m_span.stopAnswered();
            m_framesReceived = receivedFrames(*m_console, m_framesAtStart);
        }
        // The box has to offer the chosen standard button, since the button is looked up by it.
        box.button(answer)->click();
    });
    // The question is stored before m_answer runs, so an answer may read m_questions.last() or
    // count the questions asked so far.
    setSaveFileRunner([this](const SaveFileQuestion &q) {
        m_log << QStringLiteral("dialog:") + q.caption;
        m_questions << q;
        return m_answer();
    });
    openConsole();
}

// Runs after failed tests too, so it undoes whatever a test may have left: suspended sound, a file
// size limit, a replaced encoder, a recording still running.
void TestRecording::cleanup()
{
    suspendDeviceInput(false);
    // The limit holds for the whole process, so one left in place would cut files of the following
    // tests.
    setFileSizeLimit(RLIM_INFINITY);
    setRecorderVideoEncoder(QByteArray());
    // The console goes before the runners are taken away: destroying it can end a running
    // recording, and what it shows then must not open a real box.
    m_status.reset();
    m_console.reset();
    setModalBoxRunner({});
    setSaveFileRunner({});
    // The device may be let go a little later than the console; the next init() opens the same
    // one.
    QTRY_VERIFY(!m_cams->isHeld(QStringLiteral("/dev/zvfake0")));
#ifdef ZV_HAVE_PIPELINE_RECORDER
    // However its recordings ended, none left its pipeline (and the file, the buffers) behind.
    QTRY_COMPARE(recorderPipelinesAlive(), 0);
#endif
    // onlyTempRecording() accepts a single folder only, so one left by a failed test would spoil
    // the next.
    for (const QString &folder : recordingFolders())
        QDir(QDir(m_tmp).filePath(folder)).removeRecursively();
}

// Makes the console and returns once its camera runs and a picture is there, since snapshots and
// most recordings need one. Called by init(), and again by the test that destroys the console.
void TestRecording::openConsole()
{
    m_console = std::make_unique<OrbelVideo>();
    m_status = std::make_unique<QSignalSpy>(m_console.get(), &OrbelVideo::statusBarMessageRequested);
    // Attached before the event loop runs, so a camera that starts quickly is not missed; wait()
    // counts only signals that arrive while it waits.
    QSignalSpy started(m_console.get(), &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(A::hasPicture(*m_console), 10000);
}

// Clicks record and waits until the recorder itself reports at least minDurationMs. With 0 it
// returns as soon as the recorder is in its recording state.
void TestRecording::startRecording(qint64 minDurationMs)
{
    // One mark before the click and one after the recording state is seen: the true start lies
    // between the two, and lengths are compared with that span instead of a single guess.
    m_span.clicked();
    m_console->onBtnRecordClicked();
    // The console counts as recording as soon as the click returns, while the recorder's own state
    // may follow up to 5 seconds later.
    QVERIFY(A::isRecording(*m_console));
    RecorderBackend *recorder = A::recorder(*m_console);
    QVERIFY(recorder);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::RecordingState, 5000);
    m_span.recording();
    m_framesAtStart = A::frameSerial(*m_console);
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= minDurationMs, 10000);
}

// Names the encoder through the environment; an empty name removes the variable, which is not the
// same as setting it to an empty text. To be called before the recording is started.
void TestRecording::setRecorderVideoEncoder(const QByteArray &factory)
{
    if (factory.isEmpty())
        qunsetenv("ZAVRION_RECORDER_VIDEO_ENCODER");
    else
        qputenv("ZAVRION_RECORDER_VIDEO_ENCODER", factory);
}

// The record button is also the stop button: while recording, a click asks first. The answer is
// set to Ok here because a test may have left Cancel. The save can still be under way on return,
// so callers wait for its status message or box.
void TestRecording::stopByButton()
{
    m_questionAnswer = QMessageBox::Ok;
    m_console->onBtnRecordClicked();
}

// Looks in m_tmp only; a test that points TMPDIR elsewhere has to search there itself.
QStringList TestRecording::recordingFolders() const
{
    return QDir(m_tmp).entryList({QStringLiteral("zavrion-rec-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Path of the one temporary recording, or an empty text if there is no folder, more than one, or a
// folder that holds anything but a single file. Stray files beside the recording thus fail the
// test.
QString TestRecording::onlyTempRecording() const
{
    const QStringList folders = recordingFolders();
    if (folders.size() != 1)
        return QString();
    const QDir folder(QDir(m_tmp).filePath(folders.first()));
    const QStringList files = folder.entryList(QDir::Files);
    return files.size() == 1 ? folder.filePath(files.first()) : QString();
}

void TestRecording::recordingIsSavedAsPlayableMp4()
{
    const QString target = m_dir.filePath(QStringLiteral("saved.mp4"));
    m_answer = [target] { return target; };
    // 2500 ms leaves room for the later checks of at least 2 whole seconds in the name and 2000 ms
    // in the player.
    startRecording(2500);

    // The temporary file: "zavrion_<ms>.mp4" alone in a private folder of the temporary folder.
    const QString temp = onlyTempRecording();
    // Thirteen digits fit milliseconds since 1970 for any date from 2001 to 2286. An empty path,
    // from a missing or second file, fails here as well.
    QVERIFY2(QRegularExpression(QStringLiteral("^zavrion_\\d{13}\\.mp4$")).match(QFileInfo(temp).fileName()).hasMatch(),
             qPrintable(temp));
    QCOMPARE(folderMode(QFileInfo(temp).absolutePath()), 0700);

    m_questionAnswer = QMessageBox::Cancel;   // "stop?" answered Cancel: the recording goes on
    m_console->onBtnRecordClicked();
    // A stop put off to the event loop would take effect in this turn and show in the next checks.
    QVERIFY(nextLoopTurn());
    QVERIFY(A::isRecording(*m_console));
    QCOMPARE(A::recorder(*m_console)->recorderState(), QMediaRecorder::RecordingState);
    QVERIFY(m_questions.isEmpty());
#ifdef ZV_HAVE_PIPELINE_RECORDER
    const bool ownPipeline = recorderKindForThisRun() == RecorderKind::OwnPipeline;
    // Qt's own recorder makes no pipeline of the watched kind, so 0 is expected with it.
    QCOMPARE(recorderPipelinesAlive(), ownPipeline ? 1 : 0);
#endif

    stopByButton();
    // Taken after the stop, since the box runner sets the end mark while stopByButton() runs.
    const RecordedSpan span = m_span;
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 10000);
#ifdef ZV_HAVE_PIPELINE_RECORDER
    QCOMPARE(recorderPipelinesAlive(), 0);   // let go at once, not when the console goes
#endif
    // The question stands twice, once for the Cancel and once for the Ok; then the dialog. With
    // the notice as fourth entry, any additional box would break the count.
    QCOMPARE(m_log.mid(0, 3),
             (QStringList{QStringLiteral("box:确定结束当前录制并保存文件吗？"),
                          QStringLiteral("box:确定结束当前录制并保存文件吗？"), QStringLiteral("dialog:保存录屏")}));
    QCOMPARE(m_log.size(), 4);
    QCOMPARE(m_log.last(), kSaved);
    QVERIFY(!A::isRecording(*m_console));
    QVERIFY(!A::recordTimersRunning(*m_console));

    // The name offered: Movies, "zavrion-video-<date>-<seconds>s.mp4".
    const QFileInfo offered(m_questions.first().defaultPath);
    QCOMPARE(offered.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    const auto name =
        QRegularExpression(QStringLiteral("^zavrion-video-(.+)-(\\d+)s\\.mp4$")).match(offered.fileName());
    QVERIFY2(name.hasMatch(), qPrintable(offered.fileName()));
    QVERIFY(kTimeText.match(name.captured(1)).hasMatch());
    // The name carries whole seconds: 2.5 s recorded has to show as 2 or more.
    QVERIFY(name.captured(2).toInt() >= 2);

    // The container with its picture and the device's sound, as long as the recording ran.
    const Mp4Tracks facts = readMp4TracksFromFile(target);
    // Brands are four characters long, so "qt  " needs its two spaces.
    QVERIFY2(QByteArrayList({"isom", "mp41", "mp42", "qt  "}).contains(facts.majorBrand), facts.majorBrand.constData());
    QVERIFY(facts.hasMdat);
    // Exactly one kind of sound and one kind of picture track: a missing or an additional kind
    // fails.
    QVERIFY2(facts.samples.keys() == (QList<QByteArray>{"soun", "vide"}), qPrintable(describe(facts)));
    QVERIFY2(span.holds(facts.durationS, 0.3),
             qPrintable(QStringLiteral("%1 s in the file, %2 recorded").arg(facts.durationS).arg(span.text())));
    const RecordingProbe probe = probeRecording(target);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    QVERIFY2(holdsReceivedFrames(probe.videoFrames, m_framesReceived),
             qPrintable(QStringLiteral("%1 of %2").arg(probe.videoFrames).arg(describe(m_framesReceived))));
    // Measured from the sound's own start, so a track that begins late does not look longer than
    // it is.
    const double soundS = probe.soundEndS - probe.soundStartS;
    QVERIFY2(span.holds(soundS, 0.3),
             qPrintable(QStringLiteral("%1 s of sound, %2 recorded").arg(soundS).arg(span.text())));
    const ToneFacts tone = measureTone(probe.sound, 440);
    // The length above would also pass for silence; here the tone itself has to last. For a
    // shortest span of 2.5 s, at least 2.2 s of tone are required.
    QVERIFY2(tone.toneS >= span.minS() - 0.3, qPrintable(QString::number(tone.toneS)));
    // Catches sound stored with the wrong sample rate: 48 kHz sound played as 44.1 kHz would come
    // out near 404 Hz.
    QVERIFY2(std::abs(tone.frequencyHz - 440) <= 2, qPrintable(QString::number(tone.frequencyHz)));

    qint64 playerMs = 0;
    const QString problem = playProblem(target, &playerMs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(playerMs >= 2000, qPrintable(QString::number(playerMs)));
    // The private folder goes with the file once the recording is saved.
    QVERIFY(recordingFolders().isEmpty());
}

void TestRecording::lostSoundIsToldAndTheInputIsCapturedOnce()
{
    // The device's input delivers nothing while the recording runs: the picture is saved and the
    // user is told that the sound is missing. The input is captured once, by the passthrough; the
    // recording takes its sound from there.
    QTRY_COMPARE_WITH_TIMEOUT(recordStreamsOfThisProcess().size(), 1, 10000);
    // Suspended before the start, so that not a single sample reaches the recording.
    QVERIFY(suspendDeviceInput(true));

    const QString target = m_dir.filePath(QStringLiteral("silent.mp4"));
    m_answer = [target] { return target; };
    startRecording(1500);
    // Still one stream while recording: the recorder has not opened the input a second time.
    QCOMPARE(recordStreamsOfThisProcess().size(), 1);
    stopByButton();
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 10000);
    QVERIFY(suspendDeviceInput(false));
    QCOMPARE(m_log.last(), kSavedWithoutSound);
    const Mp4Tracks facts = readMp4TracksFromFile(target);
    // 1500 ms at 30 a second is about 45 pictures; 25 leaves room for a slow machine.
    QVERIFY2(facts.samplesOf("vide") >= 25 && facts.soundMissing(), qPrintable(describe(facts)));
    qint64 playerMs = 0;
    const QString problem = playProblem(target, &playerMs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestRecording::soundRecordedWhereNothingPlays()
{
    // Without a default output the passthrough plays nothing and reads nothing; a recording still
    // takes the device's sound.
    A::dropPlayback(*m_console);
    // Confirms the condition of the test; with playback still running it would prove nothing new.
    QVERIFY(!A::playsSound(*m_console));
    const QString target = m_dir.filePath(QStringLiteral("unplayed.mp4"));
    m_answer = [target] { return target; };
    startRecording(2000);
    // Read before the stop, so the recording is at least this long and the tone can be held to it.
    const double recordedS = m_span.sinceRecordingS();   // at least
    stopByButton();
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 10000);
    QCOMPARE(m_log.last(), kSaved);
    const RecordingProbe probe = probeRecording(target);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    const ToneFacts tone = measureTone(probe.sound, 440);
    QVERIFY2(tone.toneS >= recordedS - 0.3, qPrintable(QString::number(tone.toneS)));
}

void TestRecording::stalledPictureIsHeldToTheEnd()
{
    // No frame reaches the recorder after the start (a source that froze): the picture shown at
    // the start lasts the whole recording instead of making a track players skip as a preview.
    if (recorderKindForThisRun() != RecorderKind::OwnPipeline)
        QSKIP("Qt's recorder takes its frames from the camera");
    const QString target = m_dir.filePath(QStringLiteral("stalled.mp4"));
    m_answer = [target] { return target; };
    // startRecording() is not used because it can run the event loop, and frames would reach the
    // recorder before the connection is cut below.
    m_console->onBtnRecordClicked();
    RecorderBackend *recorder = A::recorder(*m_console);
    QVERIFY(recorder && recorder->recorderState() == QMediaRecorder::RecordingState);
    // disconnect() returns false if there was nothing to cut, so this also proves that the
    // recorder gets its frames from this sink.
    QVERIFY(disconnect(A::sink(*m_console), nullptr, recorder, nullptr));
    QElapsedTimer clock;
    clock.start();
    // The duration has to grow although no picture arrives; it follows the recording, not the
    // frames.
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= 2000, 10000);
    const double recordedS = clock.elapsed() / 1000.0;
    stopByButton();
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 10000);
    const RecordingProbe probe = probeRecording(target);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    // One picture is enough, provided it is shown for the whole time: the span of the track is
    // checked, not the count.
    QVERIFY2(probe.videoFrames >= 1 && probe.videoEndS - probe.videoStartS >= recordedS - 0.3,
             qPrintable(QStringLiteral("%1 pictures from %2 s to %3 s")
                            .arg(probe.videoFrames)
                            .arg(probe.videoStartS)
                            .arg(probe.videoEndS)));
    QVERIFY2(measureTone(probe.sound, 440).toneS >= recordedS - 0.3, "the sound goes on");
}

// An encoder slower than the camera falls behind: from then on the recorder records every other
// picture, says so once, and every picture it records is in the file.
void TestRecording::slowEncoderRecordsEveryOtherPictureAndSaysSo()
{
#ifdef ZV_HAVE_PIPELINE_RECORDER
    if (recorderKindForThisRun() != RecorderKind::OwnPipeline)
        QSKIP("Qt's recorder builds its own pipeline");
    // Registered without a plugin, for this process only. GST_RANK_NONE keeps automatic element
    // selection away from it, so only a recorder that is given the name uses it.
    QVERIFY(gst_element_register(nullptr, "zvslowx264enc", GST_RANK_NONE, zv_slow_encoder_get_type()));
    setRecorderVideoEncoder("zvslowx264enc");
    const QString target = m_dir.filePath(QStringLiteral("slow.mp4"));
    m_answer = [target] { return target; };
    g_warnings.clear();
    g_previousHandler = qInstallMessageHandler(collectWarning);
    // A failing check returns early from the test; the guard puts the old handler back in that
    // case too.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
    // Number of warnings so far that contain the text.
    const auto saying = [](const QString &text) { return g_warnings.filter(text).size(); };
    startRecording(0);
    // framesRecorded() belongs to the program's own recorder, so the common interface is not
    // enough.
    auto *recorder = qobject_cast<PipelineRecorder *>(A::recorder(*m_console));
    QVERIFY(recorder);
    // 30 a second into 20 a second: 30 pictures behind after a few seconds, 60 drop.
    QTRY_COMPARE_WITH_TIMEOUT(saying(QStringLiteral("编码跟不上，录制帧率减半: 15 fps")), 1, 30000);
    // From here 15 pictures a second go to an encoder that manages 20, so the backlog shrinks. The
    // 30 further pictures take about 2 seconds.
    const quint64 atSwitch = recorder->framesRecorded();
    QTRY_VERIFY_WITH_TIMEOUT(recorder->framesRecorded() >= atSwitch + 30, 10000);
    // Read right before the stop, because the comparison with the decoded pictures allows just one
    // more.
    const quint64 recorded = recorder->framesRecorded();
    stopByButton();
    // Longer than the usual 10 seconds: pictures still waiting pass the encoder at 50 ms each
    // before the file can be finished.
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 20000);

    int decoded = 0;
    const QString problem = ffprobeProblem(target, &decoded);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Every picture recorded, and the last one held to the stop.
    QVERIFY2(quint64(decoded) >= recorded && quint64(decoded) <= recorded + 1,
             qPrintable(QStringLiteral("%1 decoded, %2 recorded").arg(decoded).arg(recorded)));
    // No warning of dropped pictures and none of pictures that could not be copied; the halving is
    // still reported once, also after the stop.
    QCOMPARE(saying(QStringLiteral("录制丢帧")), 0);
    QCOMPARE(saying(QStringLiteral("无法复制的帧")), 0);
    QCOMPARE(saying(QStringLiteral("录制帧率减半")), 1);
#else
    QSKIP("the program's own recorder is not built");
#endif
}

void TestRecording::missingEncoderIsToldAndLeavesNoFile()
{
    if (recorderKindForThisRun() != RecorderKind::OwnPipeline)
        QSKIP("Qt's recorder builds its own pipeline");
    setRecorderVideoEncoder("zv-no-such-encoder");
    // The missing element is reported before the click returns, so the status is checked without
    // waiting.
    m_console->onBtnRecordClicked();
    QVERIFY2(m_status->contains({QStringLiteral("录制错误: 缺少 GStreamer 元件: zv-no-such-encoder")}),
             qPrintable(m_status->isEmpty() ? QString() : m_status->last().first().toString()));
    QVERIFY(!A::isRecording(*m_console));
    QVERIFY(!A::recordTimersRunning(*m_console));
    // The failed recorder has been let go; the next click has to make a new one, which then reads
    // the encoder's name again.
    QVERIFY(!A::recorder(*m_console));
    QVERIFY(recordingFolders().isEmpty());
    // Told in the status only: no box and no save dialog.
    QVERIFY(m_log.isEmpty());

    // The console goes on: pictures keep coming, and the next recording works.
    const int serial = A::frameSerial(*m_console);
    QTRY_VERIFY_WITH_TIMEOUT(A::frameSerial(*m_console) > serial + 5, 5000);
    setRecorderVideoEncoder(QByteArray());
    const QString target = m_dir.filePath(QStringLiteral("after.mp4"));
    m_answer = [target] { return target; };
    startRecording(1000);
    stopByButton();
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 10000);
    QCOMPARE(m_log.last(), kSaved);
    QVERIFY(readMp4TracksFromFile(target).durationS >= 1.0);
}

void TestRecording::fullDiskStopsAndKeepsWhatWasWritten()
{
    if (recorderKindForThisRun() != RecorderKind::OwnPipeline)
        QSKIP("Qt's recorder keeps nothing of a file it could not finish");
    const QString target = m_dir.filePath(QStringLiteral("cut.mp4"));
    // The limit holds for each file the process writes, the saved one included, so it is lifted
    // before the target is handed over.
    m_answer = [target] {
        setFileSizeLimit(RLIM_INFINITY);   // the save goes elsewhere
        return target;
    };
    // The error box comes before the dialog and lifts the limit already, as space freed by the
    // user would.
    m_onBox = [](QMessageBox &) { setFileSizeLimit(RLIM_INFINITY); };
    startRecording(2500);
    // The disk fills: the recording may grow by 64 KiB more.
    const QString temp = onlyTempRecording();
    QVERIFY(!temp.isEmpty());
    // A limit on the file's size stands in for the full disk: with 1000000 bytes written, writes
    // past 1065536 fail.
    setFileSizeLimit(rlim_t(QFileInfo(temp).size() + 65536));

    // Nobody presses stop; the failed write alone has to end the recording and lead to the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!m_questions.isEmpty(), 10000);
    QVERIFY(!A::isRecording(*m_console));
    QCOMPARE(m_log.size(), 3);
    QVERIFY2(m_log.first().startsWith(QStringLiteral("box:录制错误: ")), qPrintable(m_log.first()));
    QVERIFY2(m_log.first().endsWith(QStringLiteral("\n已录下的内容已保留")), qPrintable(m_log.first()));
    QCOMPARE(m_log.at(1), QStringLiteral("dialog:保存录屏"));
    QVERIFY2(m_status->first().first().toString().startsWith(QStringLiteral("录制错误: ")),
             qPrintable(m_status->first().first().toString()));
    QVERIFY(m_status->contains({QStringLiteral("视频已保存")}));

    // What was written up to the last index update (every second) plays.
    const Mp4Tracks facts = readMp4TracksFromFile(target);
    // 2500 ms were recorded and the index may be up to one second old, which leaves at least 1.5 s
    // readable.
    QVERIFY2(facts.readable && facts.durationS >= 1.5, qPrintable(QString::number(facts.durationS)));
    // 1.5 s at 30 a second is 45 pictures, of which 40 are required.
    QVERIFY2(facts.samplesOf("vide") >= 40 && facts.samplesOf("soun") > 0, qPrintable(describe(facts)));
    const RecordingProbe probe = probeRecording(target);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    QVERIFY2(measureTone(probe.sound, 440).toneS >= 1.0, qPrintable(QString::number(probe.sound.size())));
    QVERIFY(recordingFolders().isEmpty());
}

void TestRecording::limitStopsWithNoticeFirstAndCancelLeavesNothing()
{
    startRecording(0);
    QTimer *limit = A::limitTimer(*m_console);
    QVERIFY(limit->isActive() && limit->isSingleShot());
    // 30 * 60 * 1000 ms. Checked before start(300), which replaces the interval.
    QCOMPARE(limit->interval(), 1800000);
    limit->start(300);   // the 30-minute limit, shortened

    QTRY_VERIFY_WITH_TIMEOUT(!m_questions.isEmpty(), 10000);   // the dialog, cancelled
    // The notice comes first, then the dialog, without the usual question. Nothing follows, since
    // init() left the dialog's answer empty.
    QCOMPARE(
        m_log,
        (QStringList{QStringLiteral("box:录制达到系统限制，已停止。请确认。"), QStringLiteral("dialog:保存录屏")}));
    const auto name = QRegularExpression(QStringLiteral("-(\\d+)s\\.mp4$")).match(m_questions.first().defaultPath);
    QVERIFY(name.hasMatch());
    // About 300 ms were recorded, so the name says 0 or 1 second, not the 1800 of the full limit.
    QVERIFY(name.captured(1).toInt() <= 1);
    QVERIFY(!A::isRecording(*m_console));
    // A cancelled dialog discards the recording together with its folder.
    QVERIFY(recordingFolders().isEmpty());
    QVERIFY(!m_status->contains({QStringLiteral("视频已保存")}));
}

void TestRecording::saveTargets_data()
{
    // "kind" chooses the target and what goes wrong with it; "saved" says whether the file ends up
    // there.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("saved");
    QTest::newRow("existing file is replaced") << "existing" << true;
    QTest::newRow("the temporary file itself") << "temporary" << true;
    QTest::newRow("write fails: old file and recording kept") << "write-fails" << false;
    QTest::newRow("missing folder: recording kept") << "missing-folder" << false;
}

void TestRecording::saveTargets()
{
    QFETCH(QString, kind);
    QFETCH(bool, saved);
    QString target = m_dir.filePath(QStringLiteral("target.mp4"));
    if (kind == QLatin1String("missing-folder"))
        target = m_dir.filePath(QStringLiteral("no/such/folder/target.mp4"));
    // The rows share m_dir, so the target of the row before may still exist.
    QFile::remove(target);
    const QByteArray old("an older file");
    if (kind == QLatin1String("existing") || kind == QLatin1String("write-fails")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    QString temp;
    // Runs while the dialog is open. The temporary file is complete and still in place then, so
    // its path can be noted, or even be chosen as the target.
    m_answer = [&] {
        temp = onlyTempRecording();
        if (kind == QLatin1String("temporary"))
            target = temp;
        if (kind == QLatin1String("write-fails"))
            setFileSizeLimit(4096);   // the recording is larger
        return target;
    };
    // The failure box ends the simulated full disk, so the checks that follow run without a limit.
    m_onBox = [](QMessageBox &) { setFileSizeLimit(RLIM_INFINITY); };

    startRecording(1000);
    stopByButton();
    // The question, the dialog and the result, whichever it is.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.size() == 3, 10000);
    QVERIFY(!temp.isEmpty());

    if (saved) {
        // Either notice will do: this test is about the target, not about the sound.
        QVERIFY2(m_log.last() == kSaved || m_log.last() == kSavedWithoutSound, qPrintable(m_log.last()));
        QVERIFY(m_status->contains({QStringLiteral("视频已保存")}));
        QVERIFY(readMp4TracksFromFile(target).durationS >= 1.0);
        // The temporary file may remain only where it was itself the target; saving it onto itself
        // must not delete it.
        QCOMPARE(QFile::exists(temp), kind == QLatin1String("temporary"));
        if (kind != QLatin1String("temporary"))
            QVERIFY(recordingFolders().isEmpty());
        return;
    }
    // Told, with the place where the recording stays; nothing else lost.
    QVERIFY2(m_log.last().contains(QStringLiteral("保存文件失败")), qPrintable(m_log.last()));
    // The box has to name the path, as the user has no other way to find the recording.
    QVERIFY2(m_log.last().contains(temp), qPrintable(m_log.last()));
    QVERIFY(readMp4TracksFromFile(temp).durationS >= 1.0);
    if (kind == QLatin1String("write-fails")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old file is untouched, so the new content was not written straight over it.
        QCOMPARE(f.readAll(), old);
        // The pattern with hidden files also finds a partial copy left beside the target under a
        // longer name.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("target.mp4*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("target.mp4")});
    }
}

void TestRecording::closeDuringSaveDialogStillSaves()
{
    const QString target = m_dir.filePath(QStringLiteral("closed.mp4"));
    QSignalSpy closed(m_console.get(), &OrbelVideo::cameraClosed);
    // The camera is closed from inside the dialog, while the console is still waiting for its
    // answer; the path returned afterwards must still be used.
    m_answer = [&] {
        m_console->closeCamera(true);   // e.g. the device window switches devices meanwhile
        return target;
    };
    startRecording(1000);
    stopByButton();
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 10000);
    // Closing in the middle of the save is announced once, not again when the save is done.
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!A::hasCamera(*m_console));
    QVERIFY(readMp4TracksFromFile(target).durationS >= 1.0);
    QVERIFY(recordingFolders().isEmpty());
    QVERIFY(nextLoopTurn());   // the recorder, deleted later, goes without harm
}

void TestRecording::endsWhileRecordingKeepTheFile_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("camera closed (another device chosen)") << "close";
    QTest::newRow("camera gone from the list") << "lost";
    QTest::newRow("forced reopen of a stalled stream") << "reopen";
    QTest::newRow("console destroyed") << "destroy";
}

// However a recording ends without the stop button, what it recorded is kept in the videos folder,
// without a dialog, and the user is told where.
void TestRecording::endsWhileRecordingKeepTheFile()
{
    QFETCH(QString, end);
    startRecording(2000);
    // Read before the end is caused, so it is a lower limit for what the file must hold.
    const double recordedS = m_span.sinceRecordingS();
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The videos folder is not emptied by the tests; files found now are subtracted later, so only
    // new ones count.
    const QStringList before = QDir(movies).entryList({QStringLiteral("zavrion-video-*.mp4")}, QDir::Files);
    const QString camera = QStringLiteral("/dev/zvfake0");
    QStringList statuses;
    connect(m_console.get(), &OrbelVideo::statusBarMessageRequested, this,
            [&statuses](const QString &text) { statuses << text; });
    // Counted now, because one of the rows destroys the console and there is nothing to ask
    // afterwards.
    const ReceivedFrames received = receivedFrames(*m_console, m_framesAtStart);
    if (end == QLatin1String("close")) {
        m_console->closeCamera(true);
    } else if (end == QLatin1String("lost")) {
        m_console->loseMainCamera();
    } else if (end == QLatin1String("reopen")) {
        // The stream stalls while the recording goes on; it is released again after openCamera(),
        // so the reopened camera can deliver.
        m_cams->setStalled(camera, true);
        // The open of the same device finds its last frame older than it accepts.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() - A::lastFrameMs(*m_console) > 2500, 10000);
        m_console->openCamera(A::currentDeviceId(*m_console));
        m_cams->setStalled(camera, false);
    } else {
        m_console.reset();
    }
    // Checked without waiting, like the files below: the recording has to be finished and moved
    // before the ending call returns.
    QVERIFY(!m_console || !A::isRecording(*m_console));
    QVERIFY(m_questions.isEmpty());
    QStringList kept = QDir(movies).entryList({QStringLiteral("zavrion-video-*.mp4")}, QDir::Files);
    for (const QString &name : before)
        kept.removeAll(name);
    QCOMPARE(kept.size(), 1);
    const QString file = QDir(movies).filePath(kept.first());
    const QString told = QStringLiteral("录制已结束，视频已保存到: ") + file;
    QVERIFY2(statuses.contains(told), qPrintable(statuses.join(QLatin1Char('|'))));
    // A living console also shows a box, which may come later than the status message. A destroyed
    // one can tell by the status message only.
    if (m_console) {
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(QStringLiteral("box:") + told), 5000);
        QCOMPARE(m_log.size(), 1);
    }
    const RecordingProbe probe = probeRecording(file);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    QVERIFY2(holdsReceivedFrames(probe.videoFrames, received) && probe.videoEndS >= recordedS - 0.5,
             qPrintable(QStringLiteral("%1 pictures of %2 up to %3 s")
                            .arg(probe.videoFrames)
                            .arg(describe(received))
                            .arg(probe.videoEndS)));
    QVERIFY2(measureTone(probe.sound, 440).toneS >= recordedS - 0.5, "with its sound");
    int decoded = 0;
    const QString ffprobe = ffprobeProblem(file, &decoded);
    // A second, independent reader has to decode the same number of pictures.
    QVERIFY2(ffprobe.isEmpty() && decoded == probe.videoFrames, qPrintable(ffprobe + QString::number(decoded)));
    QVERIFY(recordingFolders().isEmpty());
    QFile::remove(file);
    // Opening a new console also shows that the destroyed one let go of the camera in the middle
    // of its recording.
    if (!m_console)
        openConsole();
}

void TestRecording::quitWhileRecordingAsksFirst()
{
    startRecording(1000);
    m_questionAnswer = QMessageBox::Cancel;
    // False means that the program must not quit; the recording goes on as if nothing had been
    // asked.
    QVERIFY(!m_console->confirmQuitWhileRecording());
    QCOMPARE(m_log, QStringList{QStringLiteral("box:正在录制。结束录制并保存文件后退出吗？")});
    QVERIFY(A::isRecording(*m_console));
    QCOMPARE(A::recorder(*m_console)->recorderState(), QMediaRecorder::RecordingState);

    m_questionAnswer = QMessageBox::Ok;
    // True comes only after the recording is finished and kept, so the caller may quit at once.
    QVERIFY(m_console->confirmQuitWhileRecording());
    QVERIFY(!A::isRecording(*m_console));
    // The cancelled question, the confirmed one and the notice; no save dialog in between.
    QCOMPARE(m_log.size(), 3);
    const QString prefix = QStringLiteral("box:录制已结束，视频已保存到: ");
    QVERIFY2(m_log.last().startsWith(prefix), qPrintable(m_log.last()));
    // The text after the prefix is the path; the file lies in the videos folder and is removed
    // below.
    const QString file = m_log.last().mid(prefix.size());
    QVERIFY(readMp4TracksFromFile(file).durationS >= 1.0);
    QFile::remove(file);
    // Nothing recording: no question.
    QVERIFY(m_console->confirmQuitWhileRecording());
    QCOMPARE(m_log.size(), 3);
}

void TestRecording::unwritableTempFolderIsToldInABox()
{
    // A read-only temporary folder; as root, this thread's file access runs as nobody meanwhile.
    const QString readOnly = m_dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkpath(readOnly));
    // No write permission for anyone. Reading and entering stay allowed for others, because the
    // test may act as another user below.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    qputenv("TMPDIR", QFile::encodeName(readOnly));
    const bool asRoot = ::geteuid() == 0;
    // Root is not held back by permission bits. setfsuid() changes the user for file access of
    // this thread only, so it can be set back to 0 right after the click.
    if (asRoot)
        ::setfsuid(65534);
    m_console->onBtnRecordClicked();
    if (asRoot)
        ::setfsuid(0);
    // Restored before the first check, since a failing check returns and would leave the variable
    // set for the following tests.
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
    QVERIFY(!A::isRecording(*m_console));
    QCOMPARE(m_log, QStringList{QStringLiteral("box:录制错误: 无法创建临时文件夹\n") + readOnly});
    QVERIFY(QDir(readOnly).isEmpty());
}

void TestRecording::snapshotNamesAreUnique()
{
    // Two snapshots at once, each saved where offered: the second name is another file.
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    // Accepts each offered path unchanged; the runner has already stored the question when this is
    // called.
    m_answer = [this] { return m_questions.last().defaultPath; };
    m_console->onBtnCaptureClicked();
    // Usually within the same second as the first, so a name made of the time alone would come
    // twice and the second picture would replace the first.
    m_console->onBtnCaptureClicked();
    QCOMPARE(m_questions.size(), 2);
    const QString first = m_questions.at(0).defaultPath;
    const QString second = m_questions.at(1).defaultPath;
    QVERIFY2(first != second, qPrintable(second));
    QVERIFY(QFile::exists(first) && QFile::exists(second));
    QFile::remove(first);
    QFile::remove(second);
}

void TestRecording::toolPanelReturnsToItsHeightAfterRecording()
{
    // The panel placed again while the seconds show beside the record button (as leaving full
    // screen does) is wider by them; once the recording ends it has its own size again.
    m_console->resize(1280, 720);
    // The panel gets its real size and place only in a window that is shown.
    m_console->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_console.get()));
    A::clickToolSwitch(*m_console);
    QWidget *panel = A::flowPanel(*m_console);
    QTRY_VERIFY(panel && panel->isVisible());
    // Taken before the recording, without the seconds beside the button.
    const QSize size = panel->size();
    startRecording(500);
    // The new window size makes the console place its panel again while the seconds are visible.
    m_console->resize(1200, 700);
    QTRY_VERIFY(panel->width() > size.width());
    m_answer = [this] { return m_dir.filePath(QStringLiteral("panel.mp4")); };
    stopByButton();
    QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("视频已保存")}), 10000);
    QTRY_COMPARE(panel->size(), size);
}

void TestRecording::errorInsideRecordStartResetsTheControls()
{
    // The backend reports an error from within record() (here raised as the recorder enters its
    // recording state, which it announces inside record()).
    RecorderBackend *recorder = A::ensureRecorder(*m_console);
    QVERIFY(recorder);
    connect(recorder, &RecorderBackend::recorderStateChanged, this, [recorder](QMediaRecorder::RecorderState s) {
        // Only for the recording state: an error on every change would also be raised while the
        // recorder stops.
        if (s == QMediaRecorder::RecordingState)
            emit recorder->errorOccurred(QMediaRecorder::ResourceError, QStringLiteral("simulated"));
    });
    m_console->onBtnRecordClicked();
    // No waiting: the connection is direct, so the error has been raised and handled before the
    // click returns.
    QVERIFY(m_status->contains({QStringLiteral("录制错误: simulated")}));
    QVERIFY(!A::isRecording(*m_console));
    QVERIFY(!A::recordTimersRunning(*m_console));
    QVERIFY(!A::recorder(*m_console));
    QVERIFY(recordingFolders().isEmpty());

    // The next click starts a new recording instead of asking to stop one.
    m_console->onBtnRecordClicked();
    // A console that still believed it was recording would have asked here whether to stop.
    QVERIFY(m_log.isEmpty());
    QVERIFY(A::isRecording(*m_console));
    // A new recorder, without the connection that raises the error. Its recording is left running
    // and ends with the console in cleanup().
    QVERIFY(A::recorder(*m_console) && A::recorder(*m_console) != recorder);
}

void TestRecording::snapshotIsPngOfPictureSize()
{
    const QString target = m_dir.filePath(QStringLiteral("snap.png"));
    m_answer = [target] { return target; };
    m_console->onBtnCaptureClicked();
    // No question before a snapshot: the dialog and the notice have both come by the time the
    // click returns.
    QCOMPARE(m_log, (QStringList{QStringLiteral("dialog:保存截图"), QStringLiteral("box:图片已保存")}));
    QVERIFY(m_status->contains({QStringLiteral("图片已保存")}));

    const QFileInfo offered(m_questions.first().defaultPath);
    QCOMPARE(offered.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    const auto name = QRegularExpression(QStringLiteral("^zavrion-picture-(.+)\\.png$")).match(offered.fileName());
    QVERIFY2(name.hasMatch(), qPrintable(offered.fileName()));
    QVERIFY(kTimeText.match(name.captured(1)).hasMatch());
    QVERIFY(!name.captured(1).contains(QLatin1Char(':')));

    QImageReader reader(target);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), kPictureSize);
}

void TestRecording::snapshotOnAFullDisk_data()
{
    // -1 limits files to 1024 bytes; 100 stops a picture of 30000 bytes at 29900, when almost
    // everything is written.
    QTest::addColumn<int>("roomLeft");     // bytes short of the whole picture, as the disk fills
    QTest::newRow("full at once") << -1;   // room for 1 KiB
    QTest::newRow("full at the last bytes") << 100;
}

// The picture chosen to replace an existing file meets a full disk: the user is told, and the
// existing file stays as it was, with nothing beside it.
void TestRecording::snapshotOnAFullDisk()
{
    QFETCH(int, roomLeft);
    // Two folders with the same file name: the listing of the "full" one at the end shows
    // everything written beside the target.
    const QString whole = m_dir.filePath(QStringLiteral("whole/snap.png"));
    QVERIFY(QDir().mkpath(QFileInfo(whole).absolutePath()));
    const QString target = m_dir.filePath(QStringLiteral("full/snap.png"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    const QByteArray old("an older picture");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    // The same picture twice in one turn of the event loop: first whole, then onto the full disk.
    m_answer = [&] {
        // The runner adds the question before asking for the answer, so the count is 1 for the
        // first snapshot and 2 for the second.
        if (m_questions.size() == 1)
            return whole;
        const qint64 size = QFileInfo(whole).size();
        // The size of the whole picture is known only from the first save, so the limit is set
        // here, just before the second is written.
        setFileSizeLimit(rlim_t(roomLeft < 0 ? 1024 : size - roomLeft));
        return target;
    };
    m_onBox = [](QMessageBox &) { setFileSizeLimit(RLIM_INFINITY); };
    m_console->onBtnCaptureClicked();
    // Makes sure that both limits, 1024 bytes and 100 bytes short, really cut the picture.
    QVERIFY(QFileInfo(whole).size() > 2048);
    // Only the second snapshot is to be judged. m_questions is not cleared, because m_answer goes
    // by its size.
    m_log.clear();
    m_status->clear();
    m_console->onBtnCaptureClicked();
    // Lifted here as well, in case no box came to do it.
    setFileSizeLimit(RLIM_INFINITY);

    QCOMPARE(m_log, (QStringList{QStringLiteral("dialog:保存截图"), QStringLiteral("box:无法保存图像到: ") + target}));
    QVERIFY(!m_status->contains({QStringLiteral("图片已保存")}));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    // Hidden files are listed too, so a partly written temporary file would show.
    QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("snap.png")});
}

void TestRecording::keptRecordingMovedToAnotherFileSystem_data()
{
    QTest::addColumn<bool>("diskFills");
    QTest::newRow("room for it") << false;
    QTest::newRow("disk fills meanwhile") << true;
}

// With the temporary folder on another file system than the videos folder (as where /tmp is kept
// in memory), a recording ended by a camera close is copied there; a disk that fills meanwhile
// leaves the recording whole where it was, and the user is told that place.
void TestRecording::keptRecordingMovedToAnotherFileSystem()
{
    QFETCH(bool, diskFills);
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QVERIFY(QDir().mkpath(movies));
    // Inside the folder the test's runner makes there and removes, however the test ends.
    const QString otherFs = qEnvironmentVariable("ZV_TEST_OTHER_FS_TMP");
    if (otherFs.isEmpty())
        QSKIP("the runner made no temporary folder on another file system");
    // Removed with all it holds at the end of the row, also when the recording stays there because
    // the disk filled.
    const QTemporaryDir rowTmp(otherFs + QStringLiteral("/row-XXXXXX"));
    const QString otherTmp = rowTmp.path();
    struct stat a, b;
    // Equal device numbers mean one file system, where a plain rename would do and no copy is
    // made; the row would then test nothing.
    if (!rowTmp.isValid() || ::stat(QFile::encodeName(movies).constData(), &a) != 0
        || ::stat(QFile::encodeName(otherTmp).constData(), &b) != 0 || a.st_dev == b.st_dev)
        QSKIP("no file system apart from the videos folder's for the temporary folder");
    qputenv("TMPDIR", QFile::encodeName(otherTmp));
    // The guard is needed because any check below can return early.
    const auto restoreTmp = qScopeGuard([this] { qputenv("TMPDIR", QFile::encodeName(m_tmp)); });
    // With hidden files, so that a partial copy left behind counts as an added file.
    const QStringList before = QDir(movies).entryList(QDir::Files | QDir::Hidden);
    startRecording(1500);
    // recordingFolders() searches m_tmp and would not see this recording.
    const QStringList folders = QDir(otherTmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    const QDir folder(QDir(otherTmp).filePath(folders.first()));
    QCOMPARE(folder.entryList(QDir::Files).size(), 1);
    const QString temp = folder.filePath(folder.entryList(QDir::Files).first());
    qint64 written = 0;
    // Once the recording is whole, the disk of the videos folder may have room for half of it.
    connect(A::recorder(*m_console), &RecorderBackend::recorderStateChanged, this,
            [&](QMediaRecorder::RecorderState state) {
                if (state != QMediaRecorder::StoppedState)
                    return;
                // The test counts on the stopped state being announced when the file is complete
                // but not yet moved. If it were moved already, the size would be 0 and the check
                // below would fail.
                written = QFileInfo(temp).size();
                if (diskFills)
                    setFileSizeLimit(rlim_t(written / 2));
            });
    // The end without a dialog: stop, copy to the videos folder and status message all happen
    // within this call.
    m_console->closeCamera(true);
    setFileSizeLimit(RLIM_INFINITY);
    QVERIFY(written > 0);

    QStringList added = QDir(movies).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : before)
        added.removeAll(name);
    // value(0) gives an empty text for an empty list, so a missing file fails the checks instead
    // of crashing.
    const QString kept = diskFills ? temp : QDir(movies).filePath(added.value(0));
    QCOMPARE(added.size(), diskFills ? 0 : 1);
    QVERIFY2(m_status->contains({QStringLiteral("录制已结束，视频已保存到: ") + kept}), qPrintable(kept));
    // Byte for byte as long as the recording was when it stopped, whether copied or left in place.
    QCOMPARE(QFileInfo(kept).size(), written);
    QVERIFY(readMp4TracksFromFile(kept).durationS >= 1.0);
    // The source goes only after a complete copy.
    QCOMPARE(QFileInfo::exists(temp), diskFills);
    if (!diskFills)
        QFile::remove(kept);
}

void TestRecording::notReadyWarnings_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::newRow("snapshot") << true;
    QTest::newRow("record") << false;
}

void TestRecording::notReadyWarnings()
{
    QFETCH(bool, snapshot);
    // m_log holds the text only, which is the same in both rows; the title tells snapshot and
    // recording apart.
    QStringList titles;
    m_onBox = [&titles](QMessageBox &box) { titles << box.windowTitle(); };
    // Without a camera there is no picture, and both buttons must refuse with a warning.
    m_console->closeCamera(true);
    if (snapshot)
        m_console->onBtnCaptureClicked();
    else
        m_console->onBtnRecordClicked();
    QCOMPARE(m_log, QStringList{QStringLiteral("box:视频未就绪")});
    QCOMPARE(titles, QStringList{snapshot ? QStringLiteral("截图") : QStringLiteral("录屏")});
    QVERIFY(!A::isRecording(*m_console));
}

void TestRecording::recordingWithoutAPictureKeepsNothing_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("stopped by the button") << true;
    QTest::newRow("camera closed") << false;
}

// A device chosen whose stream brings no picture (as a source that sends nothing yet): a recording
// made meanwhile holds nothing to play, and no file that players refuse is saved or kept.
void TestRecording::recordingWithoutAPictureKeepsNothing()
{
    QFETCH(bool, byButton);
    const QString camera = QStringLiteral("/dev/zvfake0");
    // Read while the camera is still open, so that the same device can be opened again below.
    const QByteArray id = A::currentDeviceId(*m_console);
    m_console->closeCamera(true);
    // Stalled before it is opened, so that not even one picture gets through.
    m_cams->setStalled(camera, true);
    // The fake camera serves the next test too, so it has to deliver again even if a check fails.
    const auto release = qScopeGuard([this, camera] { m_cams->setStalled(camera, false); });
    QSignalSpy started(m_console.get(), &OrbelVideo::cameraStarted);
    m_console->openCamera(id);
    // The camera counts as started although no picture comes, so openConsole() with its wait for a
    // picture would not do here.
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QStringList before = QDir(movies).entryList(QDir::Files);
    const QString target = m_dir.filePath(QStringLiteral("no-picture.mp4"));
    m_answer = [target] { return target; };
    startRecording(1500);
    // Confirms the condition of the test after 1.5 seconds of recording.
    QVERIFY(!A::hasPicture(*m_console));
    if (byButton) {
        stopByButton();
        QTRY_VERIFY_WITH_TIMEOUT(m_status->contains({QStringLiteral("录制内容为空")}), 10000);
    } else {
        m_console->closeCamera(true);
    }
    // Gives a notice or a save put off to the event loop the chance to appear before the checks
    // for nothing.
    QVERIFY(nextLoopTurn());
    QVERIFY(!A::isRecording(*m_console));
    // By the button only the question, without a save dialog after it; with the camera closed no
    // box at all.
    QCOMPARE(m_log, byButton ? QStringList{QStringLiteral("box:确定结束当前录制并保存文件吗？")} : QStringList());
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(QDir(movies).entryList(QDir::Files), before);
    QVERIFY(recordingFolders().isEmpty());
}

// The moc output is included after it because a class with Q_OBJECT is defined in this source file
// and not in a header.
ZV_TEST_MAIN(TestRecording)
#include "tst_recording.moc"
