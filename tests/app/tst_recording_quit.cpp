// Closing the main window while the console records, on the fake camera and the test PulseAudio:
// the quit asks first; Cancel keeps the window and the recording, Ok ends the recording, keeps it
// in the videos folder, says where, and the window closes.
#include <QtTest>

#include <QAbstractButton>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>

#include "app/mainwindow.h"
#include "console/orbelvideo.h"
#include "console/orbelvideo_test_access.h"
#include "console/recording_test_support.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "zv_test_main.h"

using namespace zvtest;

class TestRecordingQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitWhileRecordingAsksAndKeepsTheRecording();

private:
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

void TestRecordingQuit::quitWhileRecordingAsksAndKeepsTheRecording()
{
    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    setModalBoxRunner([&](QMessageBox &box) {
        boxes << box.text();
        box.button(box.icon() == QMessageBox::Question ? answer : QMessageBox::Ok)->click();
    });
    setSaveFileRunner([](const SaveFileQuestion &) { return QString(); });

    auto window = std::make_unique<MainWindow>();
    window->resize(1280, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    OrbelVideo *console = window->findChild<OrbelVideo *>();
    QVERIFY(console);
    QPushButton *toolSwitch = console->findChild<QPushButton *>(QStringLiteral("btnToolSwitch"));
    QPushButton *record = console->findChild<QPushButton *>(QStringLiteral("btnRecord"));
    QVERIFY(toolSwitch && record);
    QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoTestAccess::hasPicture(*console), 15000);
    QWidget *panel = console->findChild<QWidget *>(QStringLiteral("flowPanel"));
    QVERIFY(panel);
    if (!panel->isVisible())
        QTest::mouseClick(toolSwitch, Qt::LeftButton);
    QTRY_VERIFY(panel->isVisible() && record->isVisible());

    // The record button starts the recording.
    QTest::mouseClick(record, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(record->toolTip(), QStringLiteral("停止录屏"), 5000);
    // Two seconds and thirty frames of recording: a busy machine may deliver them more slowly.
    const int firstFrame = OrbelVideoTestAccess::frameSerial(*console);
    QElapsedTimer recorded;
    recorded.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        recorded.elapsed() >= 2000 && OrbelVideoTestAccess::frameSerial(*console) - firstFrame >= 30, 30000);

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
    QCOMPARE(QFileInfo(file).absolutePath(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    window.reset();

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
    QFile::remove(file);
    setModalBoxRunner({});
    setSaveFileRunner({});
}

ZV_TEST_MAIN(TestRecordingQuit)
#include "tst_recording_quit.moc"
