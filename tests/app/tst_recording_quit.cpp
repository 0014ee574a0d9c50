// Closing the main window while the console records, on the fake camera and the test PulseAudio:
// the quit asks first; Cancel keeps the window and the recording, Ok ends the recording, keeps it
// in the videos folder, says where, and the window closes. A quit asked for from outside (a signal
// at logout or shutdown) asks nothing and keeps the recording the same way, also when it comes
// while the recording's notice or save dialog is open, or while the recorder finishes the file.
#include <QtTest>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>

#include <csignal>
#include <functional>

#include "app/mainwindow.h"
#include "console/orbelvideo.h"
#include "console/orbelvideo_test_access.h"
#include "console/recording_test_support.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "platform/core/quit_signals.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "zv_test_main.h"

using namespace zvtest;

namespace {
QString moviesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

// The application's loop run under a watch of the quit signals, with start as its first step,
// until a signal ends it: its exit code, 2 when no signal came within 30 s, -1 when the signals
// can't be watched (start is not run then).
int execUntilQuitSignal(const std::function<void()> &start)
{
    QuitOnSignals quitOnSignals;
    if (!quitOnSignals.isWatching())
        return -1;
    QTimer::singleShot(0, start);
    QTimer noSignal;   // gone with this call, so that it can end no later loop
    noSignal.setSingleShot(true);
    QObject::connect(&noSignal, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    noSignal.start(30000);
    return QCoreApplication::exec();
}
}   // namespace

class TestRecordingQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitWhileRecordingAsksAndKeepsTheRecording();
    void quitSignalKeepsTheRecording_data();
    void quitSignalKeepsTheRecording();
    void quitSignalInTheSaveStepKeepsTheRecording_data();
    void quitSignalInTheSaveStepKeepsTheRecording();
    void quitSignalWhileTheRecorderFinishes_data();
    void quitSignalWhileTheRecorderFinishes();

private:
    // A shown main window whose console has recorded two seconds and thirty frames.
    std::unique_ptr<MainWindow> recordingWindow(int *firstFrame);
    // The same, with the frames received so far and the recordings there before it.
    struct Recording
    {
        QStringList before;
        std::unique_ptr<MainWindow> window;   // null when the recording did not start
        OrbelVideo *console = nullptr;
        ReceivedFrames received;
    };
    Recording recordTwoSeconds();
    QString newRecording(const QStringList &before) const;
    // The one recording made since before is kept whole (checkKeptRecording); then removed.
    void checkNewRecording(const QStringList &before, const ReceivedFrames &received);
    void checkKeptRecording(const QString &file, const ReceivedFrames &received);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
};

void TestRecordingQuit::initTestCase()
{
    QVERIFY(m_dir.isValid());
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

std::unique_ptr<MainWindow> TestRecordingQuit::recordingWindow(int *firstFrame)
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1280, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    OrbelVideo *console = window->findChild<OrbelVideo *>();
    QPushButton *toolSwitch = console ? console->findChild<QPushButton *>(QStringLiteral("btnToolSwitch")) : nullptr;
    QPushButton *record = console ? console->findChild<QPushButton *>(QStringLiteral("btnRecord")) : nullptr;
    QWidget *panel = console ? console->findChild<QWidget *>(QStringLiteral("flowPanel")) : nullptr;
    if (!toolSwitch || !record || !panel
        || !QTest::qWaitFor([&] { return OrbelVideoTestAccess::hasPicture(*console); }, 15000))
        return nullptr;
    if (!panel->isVisible())
        QTest::mouseClick(toolSwitch, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return panel->isVisible() && record->isVisible(); }, 5000))
        return nullptr;
    // The record button starts the recording.
    QTest::mouseClick(record, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return record->toolTip() == QStringLiteral("停止录屏"); }, 5000))
        return nullptr;
    // Two seconds and thirty frames of recording: a busy machine may deliver them more slowly.
    *firstFrame = OrbelVideoTestAccess::frameSerial(*console);
    QElapsedTimer recorded;
    recorded.start();
    if (!QTest::qWaitFor(
            [&] {
                return recorded.elapsed() >= 2000 && OrbelVideoTestAccess::frameSerial(*console) - *firstFrame >= 30;
            },
            30000))
        return nullptr;
    return window;
}

TestRecordingQuit::Recording TestRecordingQuit::recordTwoSeconds()
{
    Recording recording;
    recording.before = QDir(moviesFolder()).entryList(QDir::Files);
    int firstFrame = 0;
    recording.window = recordingWindow(&firstFrame);
    if (recording.window) {
        recording.console = recording.window->findChild<OrbelVideo *>();
        recording.received = receivedFrames(*recording.console, firstFrame);
    }
    return recording;
}

void TestRecordingQuit::checkNewRecording(const QStringList &before, const ReceivedFrames &received)
{
    const QString file = newRecording(before);
    QVERIFY(!file.isEmpty());
    checkKeptRecording(file, received);
    QFile::remove(file);
}

// The file holds the frames the console received while it recorded, decodes whole, and the
// temporary folder is left empty.
void TestRecordingQuit::checkKeptRecording(const QString &file, const ReceivedFrames &received)
{
    QCOMPARE(QFileInfo(file).absolutePath(), moviesFolder());
    const RecordingProbe probe = probeRecording(file);
    QVERIFY2(probe.problem.isEmpty(), qPrintable(probe.problem));
    QVERIFY2(holdsReceivedFrames(probe.videoFrames, received) && probe.videoEndS >= 1.5,
             qPrintable(QStringLiteral("%1 pictures up to %2 s, %3")
                            .arg(probe.videoFrames)
                            .arg(probe.videoEndS)
                            .arg(describe(received))));
    int decoded = 0;
    const QString ffprobe = ffprobeProblem(file, &decoded);
    QVERIFY2(ffprobe.isEmpty() && decoded == probe.videoFrames, qPrintable(ffprobe + QString::number(decoded)));
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("tmp"))).isEmpty());
}

void TestRecordingQuit::quitWhileRecordingAsksAndKeepsTheRecording()
{
    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    setModalBoxRunner([&](QMessageBox &box) {
        boxes << box.text();
        box.button(box.icon() == QMessageBox::Question ? answer : QMessageBox::Ok)->click();
    });
    setSaveFileRunner([](const SaveFileQuestion &) { return QString(); });

    int firstFrame = 0;
    std::unique_ptr<MainWindow> window = recordingWindow(&firstFrame);
    QVERIFY(window);
    OrbelVideo *console = window->findChild<OrbelVideo *>();
    QPushButton *record = console->findChild<QPushButton *>(QStringLiteral("btnRecord"));

    const QString question = QStringLiteral("正在录制。结束录制并保存文件后退出吗？");
    answer = QMessageBox::Cancel;
    QVERIFY(!window->close());
    QCOMPARE(boxes, QStringList{question});
    QVERIFY(window->isVisible());
    QCOMPARE(record->toolTip(), QStringLiteral("停止录屏"));

    answer = QMessageBox::Ok;
    const ReceivedFrames received = receivedFrames(*console, firstFrame);
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes.at(1), question);
    const QString prefix = QStringLiteral("录制已结束，视频已保存到: ");
    QVERIFY2(boxes.at(2).startsWith(prefix), qPrintable(boxes.at(2)));
    const QString file = boxes.at(2).mid(prefix.size());
    window.reset();
    checkKeptRecording(file, received);
    QFile::remove(file);
    setModalBoxRunner({});
    setSaveFileRunner({});
}

void TestRecordingQuit::quitSignalKeepsTheRecording_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM (logout, shutdown)") << SIGTERM;
    QTest::newRow("SIGHUP (its terminal closed)") << SIGHUP;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
}

// The signal ends the event loop; the window is destroyed as after the application's exec, and
// the recording is kept in the videos folder without a question nobody is there to answer.
void TestRecordingQuit::quitSignalKeepsTheRecording()
{
    QFETCH(int, signalNumber);
    QStringList boxes;
    setModalBoxRunner([&](QMessageBox &box) {
        boxes << box.text();
        box.button(box.icon() == QMessageBox::Question ? QMessageBox::Cancel : QMessageBox::Ok)->click();
    });
    setSaveFileRunner([](const SaveFileQuestion &) { return QString(); });
    Recording recording = recordTwoSeconds();
    QVERIFY(recording.window);
    QCOMPARE(execUntilQuitSignal([signalNumber] { ::raise(signalNumber); }), 0);
    recording.window.reset();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));

    checkNewRecording(recording.before, recording.received);
    setModalBoxRunner({});
    setSaveFileRunner({});
}

void TestRecordingQuit::quitSignalInTheSaveStepKeepsTheRecording_data()
{
    QTest::addColumn<bool>("atTheLimit");
    QTest::newRow("stopped by the user, the save dialog open") << false;
    QTest::newRow("stopped at the limit, its notice open") << true;
}

// The signal ends the loops of the open notice and dialog with the application's: the "no" they
// return is nobody's answer, and the recording is kept as above instead of thrown away.
void TestRecordingQuit::quitSignalInTheSaveStepKeepsTheRecording()
{
    QFETCH(bool, atTheLimit);
    QStringList notices;
    setModalBoxRunner([&](QMessageBox &box) {
        if (box.icon() == QMessageBox::Question)
            return box.button(QMessageBox::Ok)->click();
        notices << box.text();
        box.exec();
    });
    setSaveFileRunner({});
    Recording recording = recordTwoSeconds();
    QVERIFY(recording.window);
    OrbelVideo *console = recording.console;
    {
        QTimer watch;   // the signal goes once the step's first window is up
        connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (atTheLimit ? bool(qobject_cast<QMessageBox *>(modal)) : bool(qobject_cast<QFileDialog *>(modal))) {
                watch.stop();
                ::raise(SIGTERM);
            }
        });
        watch.start(20);
        const auto stop = [&] {
            if (atTheLimit)
                OrbelVideoTestAccess::limitTimer(*console)->start(0);
            else
                QTest::mouseClick(console->findChild<QPushButton *>(QStringLiteral("btnRecord")), Qt::LeftButton);
        };
        QCOMPARE(execUntilQuitSignal(stop), 0);
    }
    recording.window.reset();
    QCOMPARE(notices, atTheLimit ? QStringList{QStringLiteral("录制达到系统限制，已停止。请确认。")} : QStringList());

    checkNewRecording(recording.before, recording.received);
    setModalBoxRunner({});
}

void TestRecordingQuit::quitSignalWhileTheRecorderFinishes_data()
{
    QTest::addColumn<bool>("quitAsked");
    QTest::newRow("the camera lost") << false;
    QTest::newRow("the window closed, the quit confirmed") << true;
}

// The session ends while the recorder finishes the file (after a lost camera, or a confirmed
// quit): the wait for it goes on to the file's end, and the recording is kept whole.
void TestRecordingQuit::quitSignalWhileTheRecorderFinishes()
{
    QFETCH(bool, quitAsked);
    setModalBoxRunner([](QMessageBox &box) { box.button(QMessageBox::Ok)->click(); });
    setSaveFileRunner([](const SaveFileQuestion &) { return QString(); });
    Recording recording = recordTwoSeconds();
    QVERIFY(recording.window);
    MainWindow *window = recording.window.get();
    OrbelVideo *console = recording.console;
    const auto end = [window, console, quitAsked] {
        // Raised from within the wait for the recorder.
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        if (quitAsked)
            window->close();
        else
            console->loseMainCamera();
    };
    QCOMPARE(execUntilQuitSignal(end), 0);
    recording.window.reset();

    checkNewRecording(recording.before, recording.received);
    setModalBoxRunner({});
    setSaveFileRunner({});
}

QString TestRecordingQuit::newRecording(const QStringList &before) const
{
    QStringList added = QDir(moviesFolder()).entryList(QDir::Files);
    for (const QString &name : before)
        added.removeAll(name);
    return added.size() == 1 ? QDir(moviesFolder()).filePath(added.first()) : QString();
}

ZV_TEST_MAIN(TestRecordingQuit)
#include "tst_recording_quit.moc"
