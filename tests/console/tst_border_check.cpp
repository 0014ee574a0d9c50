// The console's black-border check: a fake camera with black bars measured end to end into
// image_info and "stream.tmp"; checks that fail or come back stale leave the borders alone; and
// the diagnostic crop "check.jpg".
#include <QtTest>

#include <QMediaDevices>
#include <QStandardPaths>

#include "env/file_size_limit.h"
#include "fakecamcontrol.h"
#include "frame_test_support.h"
#include "input_test_support.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "open_sequence_support.h"
#include "env/test_env.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

Q_DECLARE_METATYPE(image_blank_info)

namespace {

const QColor kPicture(0x30, 0x80, 0xc0);

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/data");
}

QString streamTmpPath()
{
    return dataFolder() + QStringLiteral("/stream.tmp");
}

QString checkJpgPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/check.jpg");
}

bool sameInfo(const image_blank_info &a, const image_blank_info &b)
{
    return a.width == b.width && a.height == b.height && a.top == b.top && a.left == b.left && a.bottom == b.bottom
        && a.right == b.right;
}

QByteArray describe(const image_blank_info &i)
{
    return QStringLiteral("%1x%2 T:%3 L:%4 B:%5 R:%6")
        .arg(i.width)
        .arg(i.height)
        .arg(i.top)
        .arg(i.left)
        .arg(i.bottom)
        .arg(i.right)
        .toUtf8();
}

// A console without a camera, taking pushed frames, with cursor correction on.
void prepare(OrbelVideo &console)
{
    A::cameraActive(console) = true;
    A::cursorCorrectionEnabled(console) = true;
}

void push(OrbelVideo &console, const QVideoFrame &frame)
{
    A::sink(console)->setVideoFrame(frame);
}

bool checkSettled(const OrbelVideo &console)
{
    return QTest::qWaitFor([&console] { return !A::borderCheckBusy(console); }, 10000);
}

}   // namespace

class TestBorderCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fakeCameraBordersAreMeasured();
    void limitedRangeBarsAreMeasuredAndMapTheMouse();
    void checkThatFailsOrComesBackStaleKeepsBorders_data();
    void checkThatFailsOrComesBackStaleKeepsBorders();
    void staleCheckLeavesTheNextFrameToMeasure_data();
    void staleCheckLeavesTheNextFrameToMeasure();
    void unmeasuredPictureOfTheNextDeviceDropsTheBorders_data();
    void unmeasuredPictureOfTheNextDeviceDropsTheBorders();
    void consoleDestroyedWhileChecking();
    void checkImageIsTheTopLeftCorner_data();
    void checkImageIsTheTopLeftCorner();
    void checkImageOnAFullDisk_data();
    void checkImageOnAFullDisk();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
};

void TestBorderCheck::initTestCase()
{
    // The console puts check.jpg beside the program.
    QVERIFY2(runsFromTemporaryCopy(), "run through ctest, which runs a copy of the program in a temporary folder");
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    qunsetenv("ZAVRION_GPU_VIDEO");
}

void TestBorderCheck::cleanup()
{
    m_cams->setCameras({});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 0, 10000);
    QFile::remove(checkJpgPath());
    QFile::remove(dataFolder());   // a plain file left by the unwritable case
    QFile::remove(streamTmpPath());
}

void TestBorderCheck::fakeCameraBordersAreMeasured()
{
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("YUYV"), {1920, 1080}, 30}};
    // A grey picture with bars on JPEG block edges: no colour bleeds into the bars, which the
    // scan needs black (no channel above 24) over their whole width.
    cam.color = 0xc0c0c0;
    cam.border = {0, 64, 0, 64};
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);

    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    A::cursorCorrectionEnabled(console) = true;
    A::forceBorderCheck(console) = true;

    const image_blank_info expected{1920, 1080, 0, 64, 0, 64};
    QTRY_VERIFY2_WITH_TIMEOUT(sameInfo(A::imageInfo(console), expected), describe(A::imageInfo(console)), 10000);
    QVERIFY(!A::forceBorderCheck(console));
    QVERIFY(checkSettled(console));

    const QImage saved(streamTmpPath(), "JPG");
    QCOMPARE(saved.size(), QSize(1920, 1080));
}

// A 4:3 desktop in a 16:9 frame between bars that reach the console as limited-range black
// (16, 16, 16): measured, shown in the status at once, and the mouse at the desktop's left edge is
// the target's left edge. The bars travel as YUYV: Qt 6.4 expands decoded MJPEG as limited range,
// which would turn them into (0, 0, 0).
void TestBorderCheck::limitedRangeBarsAreMeasuredAndMapTheMouse()
{
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("YUYV"), {1920, 1080}, 30}};
    cam.color = 0xc0c0c0;
    cam.border = {0, 240, 0, 240};
    cam.borderColor = 0x101010;
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("zv.db"))));
    DeviceSimulator sim;
    QVERIFY(sim.start());
    qputenv(SerialPortCatalog::kExtraPortsVariable, (sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());

    InputHost host;
    OrbelVideo &console = *host.console;
    QSignalSpy calc(&console, &OrbelVideo::calcChanged);
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    console.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.helloCount() > 0, 5000);
    QCOMPARE(console.getActualVideoDisplayRect(), QRect(0, 0, 960, 540));
    A::cursorCorrectionEnabled(console) = true;
    A::forceBorderCheck(console) = true;

    const image_blank_info expected{1920, 1080, 0, 240, 0, 240};
    QTRY_VERIFY2_WITH_TIMEOUT(sameInfo(A::imageInfo(console), expected), describe(A::imageInfo(console)), 10000);
    QVERIFY(!calc.isEmpty());
    QCOMPARE(calc.constLast().at(0).toString(), QStringLiteral("1440x1080"));

    sim.clearRecords();
    for (const QPoint at : {QPoint(120, 270), QPoint(480, 270)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(console.mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&console, &move);
        QTest::qWait(20);
    }
    QVERIFY(waitForMouseFrames(sim, 2));
    QCOMPARE(framesOf(sim).at(0).at(1), 0);      // the desktop's left edge
    QCOMPARE(framesOf(sim).at(1).at(1), 2048);   // its middle
    console.closeCamera(true);
    qunsetenv(SerialPortCatalog::kExtraPortsVariable);
}

void TestBorderCheck::checkThatFailsOrComesBackStaleKeepsBorders_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("applied");

    // The letterboxed frame measures as 128/256/128/256, unlike the borders held before.
    const QSize hd(1920, 1080);
    QTest::newRow("measured and applied") << "nothing" << hd << true;
    QTest::newRow("frame below the scan size") << "nothing" << QSize(200, 100) << false;
    QTest::newRow("stream.tmp cannot be written") << "unwritable" << hd << false;
    QTest::newRow("camera closed meanwhile") << "close" << hd << false;
    QTest::newRow("camera parked meanwhile") << "park" << hd << false;
    QTest::newRow("cursor correction off meanwhile") << "correction off" << hd << false;
    QTest::newRow("another camera meanwhile") << "switch" << hd << false;
}

void TestBorderCheck::checkThatFailsOrComesBackStaleKeepsBorders()
{
    QFETCH(QString, what);
    QFETCH(QSize, frame);
    QFETCH(bool, applied);

    if (what == QLatin1String("unwritable")) {
        QDir(dataFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(dataFolder()).path()));
        QFile blocker(dataFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    OrbelVideo console;
    prepare(console);
    const image_blank_info before{1920, 1080, 0, 40, 0, 40};
    A::imageInfo(console) = before;
    A::forceBorderCheck(console) = true;
    const int w = frame.width(), h = frame.height();
    {
        PoolHold hold;   // the check waits in the pool while the console moves on
        push(console, borderedFrame(frame, kPicture, h / 6, w / 6, h / 6, w / 6));
        QVERIFY(A::borderCheckBusy(console));
        if (what == QLatin1String("close"))
            console.closeCamera(true);
        else if (what == QLatin1String("park"))
            console.parkMainCameraForGridLayout();
        else if (what == QLatin1String("correction off"))
            A::cursorCorrectionEnabled(console) = false;
        else if (what == QLatin1String("switch"))
            A::currentDeviceId(console) = QByteArrayLiteral("another camera");
    }
    QVERIFY(checkSettled(console));

    const image_blank_info measured{1920, 1080, 128, 256, 128, 256};
    const image_blank_info &now = A::imageInfo(console);
    QVERIFY2(sameInfo(now, applied ? measured : before), describe(now));
}

void TestBorderCheck::staleCheckLeavesTheNextFrameToMeasure_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("earlierBars");   // left and right, of the picture checked before
    QTest::addColumn<QSize>("frame");       // of the picture shown meanwhile, without borders
    QTest::newRow("another camera meanwhile") << "switch" << 40 << QSize(1920, 1080);
    QTest::newRow("another picture size meanwhile") << "size" << 40 << QSize(1280, 720);
    QTest::newRow("another camera, the earlier check refused") << "switch" << 300 << QSize(1920, 1080);
}

// The camera changes while a check of the earlier picture runs, so the new picture's first check,
// asked for as it opened, cannot start: however the earlier check ends, the next frame is
// measured, instead of the earlier borders moving the new target's mouse until the slow pace
// comes round.
void TestBorderCheck::staleCheckLeavesTheNextFrameToMeasure()
{
    QFETCH(QString, what);
    QFETCH(int, earlierBars);
    QFETCH(QSize, frame);

    OrbelVideo console;
    prepare(console);
    A::imageInfo(console) = image_blank_info{1920, 1080, 0, 40, 0, 40};
    A::forceBorderCheck(console) = true;
    {
        PoolHold hold;
        push(console, borderedFrame(QSize(1920, 1080), kPicture, 0, earlierBars, 0, earlierBars));
        QVERIFY(A::borderCheckBusy(console));
        if (what == QLatin1String("switch"))
            A::currentDeviceId(console) = QByteArrayLiteral("another camera");
        A::forceBorderCheck(console) = true;   // as the new camera's open loads the setting
        push(console, borderedFrame(frame, kPicture, 0, 0, 0, 0));
        QVERIFY(A::forceBorderCheck(console));   // not started: still asked for
    }
    QVERIFY(checkSettled(console));

    push(console, borderedFrame(frame, kPicture, 0, 0, 0, 0));
    const image_blank_info measured{frame.width(), frame.height(), 0, 0, 0, 0};
    QTRY_VERIFY2_WITH_TIMEOUT(sameInfo(A::imageInfo(console), measured), describe(A::imageInfo(console)), 10000);
    QVERIFY(!A::forceBorderCheck(console));
}

void TestBorderCheck::unmeasuredPictureOfTheNextDeviceDropsTheBorders_data()
{
    QTest::addColumn<QSize>("frame");   // device B's picture, without borders
    QTest::newRow("portrait picture") << QSize(720, 1280);
    QTest::newRow("picture below the scan size") << QSize(240, 120);
}

// Device A's bars are measured, then device B, cursor correction on too, shows a picture the
// check does not measure: B's mouse goes through B's whole picture, not A's borders, which
// squeezed it into a strip or left no room for it at all.
void TestBorderCheck::unmeasuredPictureOfTheNextDeviceDropsTheBorders()
{
    QFETCH(QSize, frame);
    const QString nameA = QStringLiteral("ZV USB3 Video"), nameB = QStringLiteral("USB Video");
    FakeCamera camA = FakeCamControl::captureDevice(nameA, QStringLiteral("/dev/zvfake0"));
    camA.formats = {{QStringLiteral("YUYV"), {1920, 1080}, 30}};
    camA.color = 0xc0c0c0;
    camA.border = {0, 240, 0, 240};
    FakeCamera camB = FakeCamControl::captureDevice(nameB, QStringLiteral("/dev/zvfake1"));
    camB.formats = {{QStringLiteral("YUYV"), frame, 30}};
    m_cams->setCameras({camA, camB});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 2, 10000);
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QVERIFY(db->initDatabase(m_dir.filePath(QStringLiteral("zv-%1.db").arg(QTest::currentDataTag()))));
    DeviceSimulator sim;
    QVERIFY(sim.start());
    listSerialPorts({{&sim, QStringLiteral("ZV CDC")}});
    QVERIFY(db->insertOrUpdateDevice({{QStringLiteral("did"), deviceKeyOf(cameraIdNamed(nameA))},
                                      {QStringLiteral("cursor_correction_enabled"), 1}}));
    QVERIFY(db->insertOrUpdateDevice({{QStringLiteral("did"), deviceKeyOf(cameraIdNamed(nameB))},
                                      {QStringLiteral("cursor_correction_enabled"), 1},
                                      {QStringLiteral("uart_port"), sim.portPath()},
                                      {QStringLiteral("baud_rate"), DEFAULT_BAUD_RATE}}));

    InputHost host;
    OrbelVideo &console = *host.console;
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    console.setFocus();
    console.openCamera(cameraIdNamed(nameA));
    const image_blank_info barsOfA{1920, 1080, 0, 240, 0, 240};
    QTRY_VERIFY2_WITH_TIMEOUT(sameInfo(A::imageInfo(console), barsOfA), describe(A::imageInfo(console)), 10000);

    console.openCamera(cameraIdNamed(nameB));
    QVERIFY(waitForStream(console, 10));
    QTRY_VERIFY_WITH_TIMEOUT(sim.helloCount() > 0, 5000);
    QVERIFY(checkSettled(console));
    sim.clearRecords();
    const QRect picture = console.getActualVideoDisplayRect();
    for (const int quarter : {1, 3}) {
        move(&console, QPoint(picture.left() + picture.width() * quarter / 4, picture.center().y()));
        QTest::qWait(20);
    }
    QVERIFY(waitForMouseFrames(sim, 2));
    const Frames frames = framesOf(sim);
    QVERIFY2(qAbs(frames.at(0).at(1) - 1024) < 40, qPrintable(QString::number(frames.at(0).at(1))));
    QVERIFY2(qAbs(frames.at(1).at(1) - 3072) < 40, qPrintable(QString::number(frames.at(1).at(1))));
    console.closeCamera(true);
    qunsetenv(SerialPortCatalog::kExtraPortsVariable);
}

void TestBorderCheck::consoleDestroyedWhileChecking()
{
    auto console = std::make_unique<OrbelVideo>();
    prepare(*console);
    A::forceBorderCheck(*console) = true;
    PoolHold hold;
    push(*console, borderedFrame(QSize(1920, 1080), kPicture, 180, 320, 180, 320));
    QVERIFY(A::borderCheckBusy(*console));
    console.reset();
    LogCapture logs;
    hold.release();
    QThreadPool::globalInstance()->waitForDone();
    // Queued behind the check's result: once it has run, the result has been handled.
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(ran);
    // The result finds no console and is dropped: neither taken nor refused as stale.
    QVERIFY2(!logs.contains(QStringLiteral("[BlackBorder]")), qPrintable(logs.messages.join(QLatin1Char('\n'))));
}

void TestBorderCheck::checkImageIsTheTopLeftCorner_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("saved");
    QTest::newRow("no frame") << QSize() << QSize();
    QTest::newRow("small frame saved whole") << QSize(160, 120) << QSize(160, 120);
    QTest::newRow("HD frame cropped") << QSize(1920, 1080) << QSize(256, 128);
}

void TestBorderCheck::checkImageIsTheTopLeftCorner()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, saved);

    OrbelVideo console;
    A::cameraActive(console) = true;
    if (frame.isValid())
        push(console, borderedFrame(frame, kPicture, 0, 40, 0, 0));
    QSignalSpy messages(&console, &OrbelVideo::statusBarMessageRequested);

    const bool ok = console.saveBlackBorderCheckImage();
    QCOMPARE(ok, saved.isValid());
    QCOMPARE(messages.count(), 1);
    const QString message = messages.at(0).at(0).toString();
    if (!ok) {
        QCOMPARE(message, QStringLiteral("保存 check.jpg 失败：当前无可用视频帧"));
        QVERIFY(!QFile::exists(checkJpgPath()));
        return;
    }
    QCOMPARE(message, QStringLiteral("检测区域像素已保存：%1").arg(checkJpgPath()));
    const QImage image(checkJpgPath(), "JPG");
    QCOMPARE(image.size(), saved);
    const QColor bar = image.pixelColor(10, 10);
    const QColor picture = image.pixelColor(100, 10);
    QVERIFY(bar.red() + bar.green() + bar.blue() <= 30);
    QVERIFY(qAbs(picture.blue() - kPicture.blue()) <= 12);
}

void TestBorderCheck::checkImageOnAFullDisk_data()
{
    QTest::addColumn<int>("roomLeft");     // bytes short of the whole picture as the disk fills
    QTest::newRow("full at once") << -1;   // room for 256 bytes, less than the picture's header
    QTest::newRow("full at the last bytes") << 100;
}

// The crop meets a full disk: the console says it failed, and an earlier check.jpg stays as it was
// with nothing beside it.
void TestBorderCheck::checkImageOnAFullDisk()
{
    QFETCH(int, roomLeft);
    OrbelVideo console;
    A::cameraActive(console) = true;
    push(console, borderedFrame(QSize(1920, 1080), kPicture, 0, 40, 0, 0));
    QVERIFY(console.saveBlackBorderCheckImage());
    const qint64 whole = QFileInfo(checkJpgPath()).size();
    const QByteArray old("an earlier check");
    {
        QFile f(checkJpgPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(old) == old.size());
    }
    const QStringList before = QDir(QCoreApplication::applicationDirPath()).entryList(QDir::Files | QDir::Hidden);
    QSignalSpy messages(&console, &OrbelVideo::statusBarMessageRequested);

    bool saved = true;
    {
        const FileSizeLimit limit(roomLeft < 0 ? 256 : whole - roomLeft);
        QVERIFY(limit.isSet());
        saved = console.saveBlackBorderCheckImage();
    }

    QVERIFY(!saved);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("保存 check.jpg 失败：%1").arg(checkJpgPath()));
    QFile f(checkJpgPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    QCOMPARE(QDir(QCoreApplication::applicationDirPath()).entryList(QDir::Files | QDir::Hidden), before);
}

ZV_TEST_MAIN(TestBorderCheck)
#include "tst_border_check.moc"
