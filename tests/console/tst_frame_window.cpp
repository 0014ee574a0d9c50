// The console's picture drawn by the platform's frame window under Xvfb: frames converted on the
// pool reach the screen from there, letterboxed, without the widget painting them; the console's
// own child widgets show through it; the window follows a resize; a real click over the picture
// still reaches the console; a lost camera leaves no picture behind; frames converted into the
// window's own memory are drawn from it, and outlive the window.
#include <QtTest>

#include <QProcess>
#include <QScreen>

#include "frame_test_support.h"
#include "platform/gui/native_frame_window.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

QColor screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor &a, const QColor &b)
{
    constexpr int kTolerance = 8;
    return qAbs(a.red() - b.red()) <= kTolerance && qAbs(a.green() - b.green()) <= kTolerance
        && qAbs(a.blue() - b.blue()) <= kTolerance;
}

// Pushes the frame until the console has painted one more (the frame window shows it first,
// after its size and place follow the console).
bool showFrame(OrbelVideo &console, const QSize &size, const QColor &color)
{
    for (int i = 0; i < 3; ++i) {
        const quint64 before = A::paintedFrames(console);
        A::sink(console)->setVideoFrame(solidFrame(size, color));
        if (!QTest::qWaitFor([&] { return A::paintedFrames(console) > before && !A::decodeBusy(console); }, 5000))
            return false;
    }
    return true;
}

// The console shown at 800x450, its camera taken as running, so that the frames pushed to its sink
// are shown.
bool showConsole(OrbelVideo &console)
{
    console.resize(800, 450);
    console.show();
    if (!QTest::qWaitForWindowExposed(&console))
        return false;
    A::cameraActive(console) = true;
    return true;
}

}   // namespace

class TestFrameWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picturesReachTheScreen_data();
    void picturesReachTheScreen();
    void childWidgetsShowThrough();
    void clickOverThePictureReachesTheConsole();
    void lostCameraLeavesNoPicture();
    void lentImagesOutliveTheirWindow();
};

void TestFrameWindow::initTestCase()
{
    qunsetenv("ZAVRION_PAINTED_VIDEO");
    qunsetenv("ZAVRION_GPU_VIDEO");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestFrameWindow::picturesReachTheScreen_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("picture");
    QTest::newRow("bars above and below") << QSize(1000, 1000) << QSize(1920, 1080) << QRect(0, 219, 1000, 562);
    QTest::newRow("bars left and right") << QSize(800, 600) << QSize(1080, 1920) << QRect(231, 0, 337, 600);
}

// The picture and its bars on the screen, then the same after a resize; the widget itself is not
// painted for a frame.
void TestFrameWindow::picturesReachTheScreen()
{
    QFETCH(QSize, widget);
    QFETCH(QSize, frame);
    QFETCH(QRect, picture);
    OrbelVideo console;
    console.resize(widget);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    A::cameraActive(console) = true;
    for (const QSize &size : {widget, widget / 2}) {
        console.resize(size);
        QTRY_COMPARE(console.size(), size);
        QVERIFY(showFrame(console, frame, kRed));
        const QRect shown = console.getActualVideoDisplayRect();
        if (size == widget)
            QCOMPARE(shown, picture);
        const QPoint origin = console.mapToGlobal(QPoint(0, 0));
        QTRY_VERIFY2(near(screenPixel(origin + shown.center()), kRed),
                     qPrintable(screenPixel(origin + shown.center()).name()));
        const QPoint bars[] = {{shown.left() - 2, shown.center().y()}, {shown.center().x(), shown.top() - 2}};
        for (const QPoint &p : bars) {
            if (console.rect().contains(p))
                QCOMPARE(screenPixel(origin + p), QColor(Qt::black));
        }
        // Further frames reach the screen without a paint of the widget.
        struct PaintCounter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        console.installEventFilter(&counter);
        QVERIFY(showFrame(console, frame, kRed));
        console.removeEventFilter(&counter);
        QCOMPARE(counter.paints, 0);
    }
}

void TestFrameWindow::childWidgetsShowThrough()
{
    OrbelVideo console;
    QVERIFY(showConsole(console));
    auto *child = new QWidget(&console);
    child->setGeometry(100, 100, 60, 40);
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, kGreen);
    child->setPalette(palette);
    child->show();
    child->raise();
    QVERIFY(showFrame(console, {1600, 900}, kRed));
    const QPoint origin = console.mapToGlobal(QPoint(0, 0));
    QTRY_VERIFY2(near(screenPixel(origin + child->geometry().center()), kGreen),
                 qPrintable(screenPixel(origin + child->geometry().center()).name()));
    QVERIFY(near(screenPixel(origin + QPoint(400, 300)), kRed));
    // Hidden, the picture covers its place again.
    child->hide();
    QVERIFY(showFrame(console, {1600, 900}, kRed));
    QTRY_VERIFY(near(screenPixel(origin + QPoint(130, 120)), kRed));
}

// XTEST's click lands on the frame window, which takes no input: the X server gives it to the
// console's window beneath.
void TestFrameWindow::clickOverThePictureReachesTheConsole()
{
    OrbelVideo console;
    QVERIFY(showConsole(console));
    QVERIFY(showFrame(console, {1600, 900}, kRed));
    struct PressCounter : QObject
    {
        int presses = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            presses += event->type() == QEvent::MouseButtonPress;
            return false;
        }
    } counter;
    console.installEventFilter(&counter);
    const QPoint at = console.mapToGlobal(QPoint(400, 225));
    QTRY_VERIFY(near(screenPixel(at), kRed));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTRY_COMPARE(counter.presses, 1);
}

// The frame window keeps the last picture drawn into it: once the camera is gone the console's
// own paint (black, and the disconnected text) must be what the screen shows.
void TestFrameWindow::lostCameraLeavesNoPicture()
{
    OrbelVideo console;
    QVERIFY(showConsole(console));
    A::currentDeviceId(console) = QByteArrayLiteral("zv-test-gone");
    QVERIFY(showFrame(console, {1600, 900}, kRed));
    const QRect area(console.mapToGlobal(QPoint(0, 0)), console.size());
    QTRY_VERIFY(near(screenPixel(area.topLeft() + QPoint(50, 50)), kRed));
    console.loseMainCamera();
    QVERIFY(!console.awaitedDeviceIdentity().isEmpty());
    QTRY_COMPARE(screenPixel(area.topLeft() + QPoint(50, 50)), QColor(Qt::black));
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    int red = 0;
    int light = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            red += near(c, kRed);
            light += c.lightness() > 128 && c.saturation() < 40;
        }
    }
    QCOMPARE(red, 0);
    QVERIFY2(light > 0, "the disconnected text is not on the screen");
}

// At most three images are out at once; one given back is lent again; one still held stays whole
// after its window is gone (the console keeps its last picture across a change of window).
void TestFrameWindow::lentImagesOutliveTheirWindow()
{
    QWidget host;
    host.resize(320, 180);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    std::shared_ptr<NativeFrameWindow> window = createNativeFrameWindow(&host);
    QVERIFY(window);
    const QRect whole(0, 0, 320, 180);
    window->setGeometry(whole);
    window->setVisible(true);

    QImage first = window->frameImage(whole.size());
    QVERIFY(!first.isNull());
    first.fill(kRed);
    QVERIFY(window->present(first, whole));
    QTRY_VERIFY(near(screenPixel(host.mapToGlobal(QPoint(160, 90))), kRed));

    QImage second = window->frameImage(whole.size());
    const QImage third = window->frameImage(whole.size());
    QVERIFY(!second.isNull() && !third.isNull());
    QVERIFY(window->frameImage(whole.size()).isNull());
    const uchar *secondMemory = second.constBits();
    second = QImage();
    QCOMPARE(window->frameImage(whole.size()).constBits(), secondMemory);

    window.reset();
    first.fill(kGreen);
    QCOMPARE(first.pixelColor(319, 179), kGreen);
}

ZV_TEST_MAIN(TestFrameWindow)
#include "tst_frame_window.moc"
