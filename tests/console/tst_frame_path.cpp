// The console's frame path: frames pushed into its video sink and frames of a fake camera,
// converted on the pool and painted letterboxed; stale conversions after a close; and, built as
// tst_frame_path_gl under Xvfb with ZAVRION_GPU_VIDEO=1, the OpenGL surface path.
#include <QtTest>

#include <QMediaDevices>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "env/machine_load.h"
#include "env/test_env.h"
#include "fakecamcontrol.h"
#include "frame_test_support.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);   // the same in every YUV range and matrix

bool nextLoopTurn()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 2000);
}

// Every conversion started so far has come back and been applied or dropped.
bool conversionsSettled(const OrbelVideo &console)
{
    return QTest::qWaitFor(
               [&console] {
                   QThreadPool::globalInstance()->waitForDone();
                   return !A::decodeBusy(console);
               },
               5000)
        && nextLoopTurn();
}

// Counts the calls queued to the application object as they are delivered: the way a conversion's
// result comes back to the GUI thread.
class QueuedCallCounter : public QObject
{
public:
    QueuedCallCounter() { qApp->installEventFilter(this); }
    ~QueuedCallCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        count += watched == qApp && event->type() == QEvent::MetaCall;
        return false;
    }
};

QColor pixelAt(OrbelVideo &console, int x, int y)
{
    return console.grab().toImage().pixelColor(x, y);
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// A shown console without a camera that accepts pushed frames.
void prepare(OrbelVideo &console, const QSize &size)
{
    console.resize(size);
    console.show();
    A::cameraActive(console) = true;
}

void push(OrbelVideo &console, const QVideoFrame &frame)
{
    A::sink(console)->setVideoFrame(frame);
}

}   // namespace

class TestFramePath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void paintsLetterboxed_data();
    void paintsLetterboxed();
    void aspectRatioChangesOnlyOnNewSize();
    void framesWhileInactiveAreDropped();
    void newestFrameIsConvertedNext();
    void conversionReturningAfterCloseIsDropped_data();
    void conversionReturningAfterCloseIsDropped();
    void consoleDestroyedWhileConverting_data();
    void consoleDestroyedWhileConverting();
    void frameRateCountsPaintedFrames();
    void fakeCameraIsPaintedAndCloseDropsLateConversion();
    void cameraFormatsArePainted_data();
    void cameraFormatsArePainted();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
};

void TestFramePath::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    qunsetenv("ZAVRION_GPU_VIDEO");
}

void TestFramePath::cleanup()
{
    m_cams->setCameras({});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 0, 10000);
}

void TestFramePath::paintsLetterboxed_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("picture");

    QTest::newRow("bars above and below") << QSize(1000, 1000) << QSize(1920, 1080) << QRect(0, 219, 1000, 562);
    QTest::newRow("last column stays black") << QSize(1366, 768) << QSize(1920, 1080) << QRect(0, 0, 1365, 768);
    QTest::newRow("bars left and right") << QSize(800, 600) << QSize(1080, 1920) << QRect(231, 0, 337, 600);
    QTest::newRow("exact fit") << QSize(800, 600) << QSize(640, 480) << QRect(0, 0, 800, 600);
}

void TestFramePath::paintsLetterboxed()
{
    QFETCH(QSize, widget);
    QFETCH(QSize, frame);
    QFETCH(QRect, picture);

    OrbelVideo console;
    prepare(console, widget);
    push(console, solidFrame(frame, kRed));
    QVERIFY(conversionsSettled(console));
    // Converted at the size it is drawn at.
    QCOMPARE(A::decodedImage(console).size(), picture.size());
    QCOMPARE(console.getActualVideoDisplayRect(), picture);

    const QImage shot = console.grab().toImage();
    QCOMPARE(shot.size(), widget);
    const QPoint inside[] = {picture.topLeft(), picture.bottomRight(), picture.center()};
    for (const QPoint &p : inside)
        QCOMPARE(shot.pixelColor(p), kRed);
    const int midX = picture.center().x(), midY = picture.center().y();
    const QPoint outside[] = {{picture.left() - 1, midY},
                              {picture.right() + 1, midY},
                              {midX, picture.top() - 1},
                              {midX, picture.bottom() + 1}};
    for (const QPoint &p : outside) {
        if (shot.rect().contains(p))
            QCOMPARE(shot.pixelColor(p), QColor(Qt::black));
    }
}

void TestFramePath::aspectRatioChangesOnlyOnNewSize()
{
    OrbelVideo console;
    prepare(console, QSize(800, 600));
    QSignalSpy aspect(&console, &OrbelVideo::aspectRatioChanged);

    push(console, solidFrame(QSize(1920, 1080), kRed));
    push(console, solidFrame(QSize(1920, 1080), kGreen));
    QCOMPARE(aspect.count(), 1);
    QCOMPARE(aspect.at(0).at(0).toDouble(), 1920.0 / 1080.0);

    push(console, solidFrame(QSize(1280, 1024), kGreen));
    push(console, solidFrame(QSize(1280, 1024), kBlue));
    QCOMPARE(aspect.count(), 2);
    QCOMPARE(aspect.at(1).at(0).toDouble(), 1.25);
    QCOMPARE(A::videoResolution(console), QSize(1280, 1024));
    QVERIFY(conversionsSettled(console));
}

void TestFramePath::framesWhileInactiveAreDropped()
{
    OrbelVideo console;
    prepare(console, QSize(800, 600));
    A::cameraActive(console) = false;
    QSignalSpy aspect(&console, &OrbelVideo::aspectRatioChanged);
    push(console, solidFrame(QSize(1920, 1080), kRed));
    QCOMPARE(A::frameSerial(console), 0);
    QVERIFY(!A::lastVideoFrame(console).isValid());
    QCOMPARE(aspect.count(), 0);
    QCOMPARE(pixelAt(console, 400, 300), QColor(Qt::black));
}

void TestFramePath::newestFrameIsConvertedNext()
{
    OrbelVideo console;
    prepare(console, QSize(800, 600));
    {
        PoolHold hold;
        push(console, solidFrame(QSize(640, 480), kRed));   // its conversion waits for the pool
        const int first = A::frameSerial(console);
        QVERIFY(A::decodeBusy(console));
        push(console, solidFrame(QSize(640, 480), kGreen));
        push(console, solidFrame(QSize(640, 480), kBlue));
        push(console, solidFrame(QSize(640, 480), kWhite));
        QCOMPARE(A::frameSerial(console), first + 3);
        QCOMPARE(A::decodedFrameSerial(console), -1);
    }
    QVERIFY(conversionsSettled(console));
    QCOMPARE(A::decodedFrameSerial(console), A::frameSerial(console));
    QCOMPARE(pixelAt(console, 400, 300), kWhite);
}

void TestFramePath::conversionReturningAfterCloseIsDropped_data()
{
    QTest::addColumn<bool>("park");
    QTest::addColumn<bool>("whileInPool");
    QTest::newRow("close, result queued") << false << false;
    QTest::newRow("close, job waiting in the pool") << false << true;
    QTest::newRow("park, result queued") << true << false;
    QTest::newRow("park, job waiting in the pool") << true << true;
}

void TestFramePath::conversionReturningAfterCloseIsDropped()
{
    QFETCH(bool, park);
    QFETCH(bool, whileInPool);

    OrbelVideo console;
    prepare(console, QSize(800, 600));
    push(console, solidFrame(QSize(640, 480), kRed));
    QVERIFY(conversionsSettled(console));
    QCOMPARE(pixelAt(console, 400, 300), kRed);

    {
        PoolHold hold;
        push(console, solidFrame(QSize(640, 480), kGreen));
        QVERIFY(A::decodeBusy(console));
        if (!whileInPool) {
            hold.release();
            QThreadPool::globalInstance()->waitForDone();   // converted; its result waits in the queue
        }
        if (park)
            console.parkMainCameraForGridLayout();
        else
            console.closeCamera(true);
    }
    QVERIFY(conversionsSettled(console));
    QVERIFY(A::decodedImage(console).isNull());
    QVERIFY(!A::decodeBusy(console));   // the next camera's first frame starts a conversion
    QCOMPARE(pixelAt(console, 400, 300), QColor(Qt::black));
}

void TestFramePath::consoleDestroyedWhileConverting_data()
{
    QTest::addColumn<bool>("whileInPool");
    QTest::addColumn<int>("resultsBack");   // results that reach the GUI thread after the console is gone
    QTest::newRow("job waiting in the pool") << true << 0;
    QTest::newRow("result queued") << false << 1;
}

void TestFramePath::consoleDestroyedWhileConverting()
{
    QFETCH(bool, whileInPool);
    QFETCH(int, resultsBack);

    auto console = std::make_unique<OrbelVideo>();
    prepare(*console, QSize(800, 600));
    PoolHold hold;
    push(*console, solidFrame(QSize(640, 480), kRed));
    QVERIFY(A::decodeBusy(*console));
    if (!whileInPool) {
        hold.release();
        QThreadPool::globalInstance()->waitForDone();   // converted; its result waits in the queue
    }
    QueuedCallCounter calls;
    console.reset();
    hold.release();
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(nextLoopTurn());   // the result finds no console and is dropped
    QCOMPARE(calls.count, resultsBack);
}

// Frames pushed every 20 ms, first for 1.2 s while no conversion can finish (delivered, none
// painted), then for 2.2 s painted; each phase has at least a given number of frames, however
// slowly a loaded machine runs the loop. The rate of a one-second window counts painted ones only.
void TestFramePath::frameRateCountsPaintedFrames()
{
    OrbelVideo console;
    prepare(console, QSize(800, 600));
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    auto pushFor = [&console](int ms, int atLeast) {
        QElapsedTimer clock;
        clock.start();
        int pushed = 0;
        for (; clock.elapsed() < ms || pushed < atLeast; ++pushed) {
            push(console, solidFrame(QSize(640, 480), pushed % 2 ? kRed : kBlue));
            QTest::qWait(20);
        }
        return pushed;
    };
    {
        PoolHold hold;
        const int delivered = A::frameSerial(console);
        const int pushed = pushFor(1200, 10);
        QCOMPARE(A::frameSerial(console) - delivered, pushed);
        QCOMPARE(A::paintedFrames(console), quint64(0));
        QCOMPARE(A::measuredFps(console), 0.0);
    }
    QVERIFY(conversionsSettled(console));
    // Painted: the frame whose conversion was under way while the pool was held (shown at once
    // when its paint is due) and then the newest one, or the newest alone if it came first; never
    // one for each frame delivered meanwhile.
    QTRY_VERIFY(A::paintedFrames(console) >= 1);
    QVERIFY2(A::paintedFrames(console) <= 2, qPrintable(QString::number(A::paintedFrames(console))));
    pushFor(2200, 30);
    QVERIFY2(A::paintedFrames(console) >= 10, qPrintable(QString::number(A::paintedFrames(console))));
    QVERIFY2(A::measuredFps(console) >= 5 && A::measuredFps(console) <= 51,
             qPrintable(QString::number(A::measuredFps(console))));
}

void TestFramePath::cameraFormatsArePainted_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("YUV422P") << QStringLiteral("YUV422P");
    QTest::newRow("NV12") << QStringLiteral("NV12");
    QTest::newRow("UYVY") << QStringLiteral("UYVY");
    QTest::newRow("MJPEG (decoded to YUV420P)") << QStringLiteral("MJPEG");
}

// Frames as GStreamer lays them out (strides, plane offsets) are converted and painted at the
// drawn size, letterboxed.
void TestFramePath::cameraFormatsArePainted()
{
    QFETCH(QString, format);
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats = {{format, {1280, 720}, 30}};
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);

    OrbelVideo console;
    console.resize(800, 600);
    console.show();
    QTRY_VERIFY_WITH_TIMEOUT(A::paintedFrames(console) >= 3, 10000);
    QCOMPARE(A::decodedImage(console).size(), QSize(800, 450));
    const QColor shown = pixelAt(console, 400, 300);
    QVERIFY2(near(shown, QColor(0x30, 0x80, 0xc0), 12), qPrintable(shown.name()));
    QCOMPARE(pixelAt(console, 400, 70), QColor(Qt::black));
    QCOMPARE(pixelAt(console, 400, 530), QColor(Qt::black));
}

void TestFramePath::fakeCameraIsPaintedAndCloseDropsLateConversion()
{
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("YUYV"), {1280, 720}, 30}};
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);

    OrbelVideo console;
    console.resize(800, 600);
    console.show();
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!A::decodedImage(console).isNull(), 10000);
    QVERIFY(nextLoopTurn());
    QCOMPARE(console.getActualVideoDisplayRect(), QRect(0, 75, 800, 450));
    QVERIFY(near(pixelAt(console, 400, 300), QColor(0x30, 0x80, 0xc0), 12));
    QCOMPARE(pixelAt(console, 400, 70), QColor(Qt::black));
    QCOMPARE(pixelAt(console, 400, 530), QColor(Qt::black));
    QTRY_VERIFY_WITH_TIMEOUT(A::measuredFps(console) > 10, 5000);

    // Close right after a frame started its conversion, once the result waits in the queue.
    QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
    QObject context;
    bool closedInFlight = false;
    connect(A::sink(console), &QVideoSink::videoFrameChanged, &context, [&] {
        if (closedInFlight || !A::decodeBusy(console))
            return;
        QThreadPool::globalInstance()->waitForDone();
        closedInFlight = true;
        console.closeCamera(true);
    });
    QVERIFY(closed.wait());
    QVERIFY(closedInFlight);
    QVERIFY(conversionsSettled(console));
    QVERIFY(A::decodedImage(console).isNull());
    QVERIFY(!A::lastVideoFrame(console).isValid());
    QCOMPARE(pixelAt(console, 400, 300), QColor(Qt::black));
}

// The OpenGL path: run under Xvfb with ZAVRION_GPU_VIDEO set.
class TestFramePathGl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fastFormatsGoToTheSurface_data();
    void fastFormatsGoToTheSurface();
    void firstSurfaceKeepsTheWindow();
    void cameraStreamGoesOnOnTheSurfaceUnderLoad();
    void fullCloseReleasesTheSurface();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
};

void TestFramePathGl::initTestCase()
{
    if (!qEnvironmentVariableIsSet("ZAVRION_GPU_VIDEO"))
        QSKIP("ZAVRION_GPU_VIDEO is not set: the OpenGL path is off");
    QOpenGLContext context;
    context.setFormat(VideoGlSurface::requiredFormat());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ZV_REQUIRE_TEST_ENV(context.create() && context.makeCurrent(&surface),
                        QStringLiteral("no OpenGL context on the \"%1\" platform").arg(qGuiApp->platformName()));
    ZV_REQUIRE_TEST_ENV(context.format().version() >= qMakePair(3, 3),
                        QStringLiteral("the OpenGL context is older than 3.3 core, which the surface needs"));
    context.doneCurrent();
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
}

void TestFramePathGl::fastFormatsGoToTheSurface_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<bool>("gl");
    QTest::newRow("NV12") << QVideoFrameFormat::Format_NV12 << true;
    QTest::newRow("YUYV") << QVideoFrameFormat::Format_YUYV << true;
    QTest::newRow("UYVY") << QVideoFrameFormat::Format_UYVY << true;
    QTest::newRow("BGRA8888") << QVideoFrameFormat::Format_BGRA8888 << false;
    QTest::newRow("YUV420P") << QVideoFrameFormat::Format_YUV420P << false;
}

void TestFramePathGl::fastFormatsGoToTheSurface()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(bool, gl);

    OrbelVideo console;
    prepare(console, QSize(800, 600));
    QVERIFY(QTest::qWaitForWindowExposed(&console));

    // A surface made by an earlier frame is hidden, not deleted, when the painter takes over.
    push(console, solidFrame(QSize(640, 360), kRed, QVideoFrameFormat::Format_NV12));
    VideoGlSurface *surface = A::glSurface(console);
    QVERIFY(surface);
    QVERIFY(surface->isVisible());
    QCOMPARE(surface->geometry(), console.rect());

    push(console, solidFrame(QSize(640, 360), kGrey, format));
    QVERIFY(conversionsSettled(console));
    QCOMPARE(A::glSurface(console), surface);
    QCOMPARE(surface->isVisible(), gl);
    QCOMPARE(A::glSurfaceShown(console), gl);
    if (gl) {
        QTRY_VERIFY(near(console.grab().toImage().pixelColor(400, 300), kGrey, 24));
        QTRY_VERIFY(A::paintedFrames(console) >= 2);   // the surface's frames count as painted
    } else {
        QCOMPARE(A::decodedImage(console).size(), QSize(800, 450));
        const QColor shown = pixelAt(console, 400, 300);
        QVERIFY2(near(shown, kGrey, 24), qPrintable(shown.name()));
    }
    QCOMPARE(pixelAt(console, 400, 40), QColor(Qt::black));
}

// The surface of the first OpenGL picture, and one made again after a full close, leave the
// shown and active window's native window as it is (Qt recreates a window that was not made
// OpenGL-capable, which takes its activation and can stall the stream).
void TestFramePathGl::firstSurfaceKeepsTheWindow()
{
    QWidget host;
    host.resize(800, 600);
    auto *console = new OrbelVideo(&host);
    console->setGeometry(host.rect());
    A::cameraActive(*console) = true;
    host.show();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    const WId native = host.winId();

    push(*console, solidFrame(QSize(640, 360), kRed, QVideoFrameFormat::Format_NV12));
    QVERIFY(A::glSurface(*console));
    QTRY_VERIFY(near(console->grab().toImage().pixelColor(400, 300), kRed, 24));
    QCOMPARE(host.winId(), native);
    QVERIFY(host.isActiveWindow());

    QSignalSpy closed(console, &OrbelVideo::cameraClosed);
    console->closeCamera(true);
    QVERIFY(closed.wait());
    QTRY_VERIFY(!A::glSurface(*console));
    A::cameraActive(*console) = true;
    A::processFrame(*console, solidFrame(QSize(640, 360), kBlue, QVideoFrameFormat::Format_UYVY));
    QVERIFY(A::glSurface(*console));
    QTRY_VERIFY(near(console->grab().toImage().pixelColor(400, 300), kBlue, 24));
    QCOMPARE(host.winId(), native);
    QVERIFY(host.isActiveWindow());
}

// An NV12 camera opened by a shown and active window on a loaded machine: at its first OpenGL
// picture the window keeps its native window and its activation, and the stream goes on.
void TestFramePathGl::cameraStreamGoesOnOnTheSurfaceUnderLoad()
{
    // A device that pairs with no sound input: the picture alone.
    FakeCamera cam = FakeCamControl::captureDevice(QStringLiteral("ZV Capture"));
    cam.formats = {{QStringLiteral("NV12"), {1280, 720}, 30}};
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    MachineLoad load;

    QWidget host;
    host.resize(800, 600);
    auto *console = new OrbelVideo(&host);
    console->setGeometry(host.rect());
    host.show();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    const WId native = host.winId();

    QTRY_VERIFY_WITH_TIMEOUT(A::glSurfaceShown(*console), 15000);
    const quint64 first = A::paintedFrames(*console);
    QTRY_VERIFY_WITH_TIMEOUT(A::paintedFrames(*console) >= first + 30, 20000);
    QCOMPARE(host.winId(), native);
    QVERIFY(host.isActiveWindow());
    QVERIFY(console->hasFocus());

    delete console;
    m_cams->setCameras({});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 0, 10000);
}

void TestFramePathGl::fullCloseReleasesTheSurface()
{
    OrbelVideo console;
    prepare(console, QSize(800, 600));
    push(console, solidFrame(QSize(640, 360), kRed, QVideoFrameFormat::Format_YUYV));
    QPointer<QWidget> surface = A::glSurface(console);
    QVERIFY(surface);

    console.parkMainCameraForGridLayout();
    QVERIFY(nextLoopTurn());
    QVERIFY(surface);
    QCOMPARE(A::glSurface(console), surface.data());
    QVERIFY(!surface->isVisible());

    QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
    console.closeCamera(true);
    QVERIFY(closed.wait());
    QVERIFY(!A::glSurface(console));
    QTRY_VERIFY(surface.isNull());
}

#ifdef ZV_FRAME_PATH_GL
ZV_TEST_MAIN(TestFramePathGl)
#else
ZV_TEST_MAIN(TestFramePath)
#endif
#include "tst_frame_path.moc"
