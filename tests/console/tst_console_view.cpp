// The console's view across a resize: the picture's rectangle, the mouse mapping through it and
// the OpenGL surface follow the console's new size.
#include <QtTest>

#include "capture/videogl_surface.h"
#include "console/orbelvideo.h"
#include "orbelvideo_test_access.h"
#include "zv_test_main.h"

using A = OrbelVideoTestAccess;

// Resizes a real, exposed console window and checks what is derived from its size. A fresh console
// with a 1920x1080 source is shown at 960x540 before each test row, and its picture rectangle is
// read once, so a rectangle kept from that first size would fail the comparisons made after the
// resize. The table rows then check the new rectangle and the mouse mapping together, while the
// last test checks the geometry of the OpenGL surface.
class TstConsoleView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void resizeMovesPictureAndMapping_data();
    void resizeMovesPictureAndMapping();
    void resizeStretchesGlSurface();

private:
    std::unique_ptr<OrbelVideo> console;
};

void TstConsoleView::init()
{
    console = std::make_unique<OrbelVideo>();
    A::videoResolution(*console) = QSize(1920, 1080);
    console->resize(960, 540);
    console->show();
    // Exposure and the final size arrive through window system events, so both are waited for
    // before the first rectangle is read.
    QVERIFY(QTest::qWaitForWindowExposed(console.get()));
    QTRY_COMPARE(console->size(), QSize(960, 540));
    // The rectangle of the first size is cached now.
    QCOMPARE(console->getActualVideoDisplayRect(), QRect(0, 0, 960, 540));
}

void TstConsoleView::cleanup()
{
    console.reset();
}

void TstConsoleView::resizeMovesPictureAndMapping_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("picture");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QPoint>("target");

    QTest::newRow("larger, same aspect") << QSize(1280, 720) << QRect(0, 0, 1280, 720) << QPoint(640, 360) << true
                                         << QPoint(960, 540);
    // The width limits the scale to 1/2: 1080 becomes 540, and the 180 rows left over split into
    // 90 above and 90 below. Row 90 is the picture's first, so it counts as inside and maps to y
    // 0.
    QTest::newRow("taller: bars above and below")
        << QSize(960, 720) << QRect(0, 90, 960, 540) << QPoint(480, 90) << true << QPoint(960, 0);
    // The empty target is never compared, as the test reads it only for positions inside.
    QTest::newRow("in the bar above") << QSize(960, 720) << QRect(0, 90, 960, 540) << QPoint(480, 40) << false
                                      << QPoint();
    QTest::newRow("wider: bars left and right")
        << QSize(1440, 540) << QRect(240, 0, 960, 540) << QPoint(240, 0) << true << QPoint(0, 0);
    QTest::newRow("in the bar left") << QSize(1440, 540) << QRect(240, 0, 960, 540) << QPoint(100, 270) << false
                                     << QPoint();
    // The scale is 1/4, so (240, 135) times 4 gives (960, 540).
    QTest::newRow("smaller") << QSize(480, 270) << QRect(0, 0, 480, 270) << QPoint(240, 135) << true
                             << QPoint(960, 540);
}

void TstConsoleView::resizeMovesPictureAndMapping()
{
    QFETCH(QSize, size);
    QFETCH(QRect, picture);
    QFETCH(QPoint, pos);
    QFETCH(bool, inside);
    QFETCH(QPoint, target);

    console->resize(size);
    QTRY_COMPARE(console->size(), size);
    QCOMPARE(console->getActualVideoDisplayRect(), picture);
    // Start values that no row expects, so an output left unwritten fails the comparison.
    int x = -1, y = -1, validWidth = 0, validHeight = 0;
    QCOMPARE(console->convertMousePositionToVideoCoordinates(pos, x, y, validWidth, validHeight), inside);
    if (inside) {
        QCOMPARE(QPoint(x, y), target);
        QCOMPARE(QSize(validWidth, validHeight), QSize(1920, 1080));
    }
}

void TstConsoleView::resizeStretchesGlSurface()
{
    auto *surface = new VideoGlSurface(console.get());
    A::videoGlSurface(*console) = surface;
    // A size far from the expected one, so that only the resize can bring the surface to the full
    // window.
    surface->setGeometry(0, 0, 10, 10);
    // Not 16:9 on purpose: the picture alone would be 1280x720, yet the surface has to cover all
    // 800 rows.
    console->resize(1280, 800);
    QTRY_COMPARE(console->size(), QSize(1280, 800));
    QCOMPARE(surface->geometry(), QRect(0, 0, 1280, 800));
}

ZV_TEST_MAIN(TstConsoleView)
#include "tst_console_view.moc"
