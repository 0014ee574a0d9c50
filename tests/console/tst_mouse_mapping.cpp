// The mouse mapping rules: a console position through the picture's rectangle and the black
// borders to target pixels, and the buttons and wheel bytes.
#include <QtTest>

#include "console/mouse_mapping.h"

// QTest stores column values by their meta type, so the struct has to be known to the meta-type
// system before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(MouseBorders)

class TstMouseMapping : public QObject
{
    Q_OBJECT

private slots:
    void positions_data();
    void positions();
    void releaseOutsideIsClampedIntoThePicture_data();
    void releaseOutsideIsClampedIntoThePicture();
    void buttons_data();
    void buttons();
    void wheel_data();
    void wheel();
};

// Positions count from the console's top-left corner, not the picture's. Rows with inside false
// leave target and valid empty, because the test returns before it reads them.
void TstMouseMapping::positions_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QSize>("resolution");
    QTest::addColumn<MouseBorders>("borders");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<QSize>("valid");

    const QRect full(0, 0, 1280, 720);
    const QSize hd(1920, 1080);
    QTest::newRow("centre") << QPoint(640, 360) << full << hd << MouseBorders{} << true << QPoint(960, 540) << hd;
    // Both axes scale by 1.5 and the fraction is dropped: 1279 gives 1918.5 and so 1918, 719 gives
    // 1078.5 and so 1078. The last console pixel does not reach 1919.
    QTest::newRow("bottom-right edge is inside")
        << QPoint(1279, 719) << full << hd << MouseBorders{} << true << QPoint(1918, 1078) << hd;
    QTest::newRow("top-left corner") << QPoint(0, 0) << full << hd << MouseBorders{} << true << QPoint(0, 0) << hd;
    QTest::newRow("right of the picture")
        << QPoint(1280, 100) << full << hd << MouseBorders{} << false << QPoint() << QSize();
    QTest::newRow("above the picture") << QPoint(10, -1) << full << hd << MouseBorders{} << false << QPoint()
                                       << QSize();
    // 1920 x 1080 in a 960 x 720 console: letterbox bars of 90 above and below.
    const QRect letterboxed(0, 90, 960, 540);
    // The rectangle's offset comes off before the scaling: (360 - 90) * 1080 / 540 = 540.
    QTest::newRow("letterboxed centre") << QPoint(480, 360) << letterboxed << hd << MouseBorders{} << true
                                        << QPoint(960, 540) << hd;
    QTest::newRow("letterbox bar") << QPoint(480, 50) << letterboxed << hd << MouseBorders{} << false << QPoint()
                                   << QSize();
    // 4:3 source pillarboxed in a 1280 x 720 console.
    QTest::newRow("pillarboxed") << QPoint(160 + 480, 360) << QRect(160, 0, 960, 720) << QSize(1024, 768)
                                 << MouseBorders{} << true << QPoint(512, 384) << QSize(1024, 768);
    // The first and third values are the top and bottom bands, counted in source pixels rather
    // than console pixels. They leave 1080 - 120 = 960 valid rows, numbered 0 to 959.
    const MouseBorders bands{60, 0, 60, 0};
    QTest::newRow("top black band lands on row 0")
        << QPoint(640, 20) << full << hd << bands << true << QPoint(960, 0) << QSize(1920, 960);
    // 710 scales to 1065, which is 1005 after the top band of 60 comes off. That lies past the
    // last valid row, so it is held at 959.
    QTest::newRow("bottom black band lands on the last row")
        << QPoint(640, 710) << full << hd << bands << true << QPoint(960, 959) << QSize(1920, 960);
    QTest::newRow("inside the bands, shifted by the top band")
        << QPoint(640, 360) << full << hd << bands << true << QPoint(960, 480) << QSize(1920, 960);
    const MouseBorders sides{0, 240, 0, 240};
    // 10 scales to 15, still within the left band of 240, so x is held at 0. The valid width is
    // 1920 - 480 = 1440.
    QTest::newRow("left band") << QPoint(10, 360) << full << hd << sides << true << QPoint(0, 540) << QSize(1440, 1080);
    QTest::newRow("right band") << QPoint(1270, 360) << full << hd << sides << true << QPoint(1439, 540)
                                << QSize(1440, 1080);
    QTest::newRow("unknown size counts as 1080p")
        << QPoint(640, 360) << full << QSize(-1, -1) << MouseBorders{} << true << QPoint(960, 540) << hd;
    QTest::newRow("unknown size less the borders")
        << QPoint(640, 360) << full << QSize(-1, -1) << bands << true << QPoint(960, 480) << QSize(1920, 960);
    // No valid row is left, yet the mapping still returns true with y at 0. Only
    // isInsideValidArea() tells such a point from a usable one.
    QTest::newRow("borders as large as the source")
        << QPoint(640, 360) << full << hd << MouseBorders{540, 0, 540, 0} << true << QPoint(960, 0) << QSize(1920, 0);
}

void TstMouseMapping::positions()
{
    QFETCH(QPoint, pos);
    QFETCH(QRect, rect);
    QFETCH(QSize, resolution);
    QFETCH(MouseBorders, borders);
    QFETCH(bool, inside);
    QFETCH(QPoint, target);
    QFETCH(QSize, valid);

    // The odd start values show whether a rejected position wrote to the output.
    MouseVideoPoint out{-7, -7, -7, -7};
    QCOMPARE(mapMousePositionToVideoCoordinates(pos, rect, resolution, borders, out), inside);
    if (!inside) {
        QCOMPARE(out.x, -7);   // untouched
        return;
    }
    QCOMPARE(QPoint(out.x, out.y), target);
    QCOMPARE(QSize(out.validWidth, out.validHeight), valid);
    QCOMPARE(isInsideValidArea(out), valid.width() > 0 && valid.height() > 0);
}

void TstMouseMapping::releaseOutsideIsClampedIntoThePicture_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QPoint>("clamped");
    QTest::newRow("inside stays") << QPoint(100, 200) << QPoint(100, 200);
    // QRect's bottom() is top + height - 1, here 90 + 540 - 1 = 629; in the same way the right
    // edge is 959.
    QTest::newRow("below the picture") << QPoint(100, 700) << QPoint(100, 629);
    QTest::newRow("left and above") << QPoint(-30, 10) << QPoint(0, 90);
    QTest::newRow("far right") << QPoint(5000, 300) << QPoint(959, 300);
}

void TstMouseMapping::releaseOutsideIsClampedIntoThePicture()
{
    QFETCH(QPoint, pos);
    QFETCH(QPoint, clamped);
    const QRect rect(0, 90, 960, 540);
    QCOMPARE(clampToDisplayRect(pos, rect), clamped);
    MouseVideoPoint out;
    // The clamped point has to count as inside for the mapping. A clamp to 960 or 630, one past
    // the edge, would be refused here.
    QVERIFY(mapMousePositionToVideoCoordinates(clamped, rect, QSize(1920, 1080), MouseBorders{}, out));
}

void TstMouseMapping::buttons_data()
{
    QTest::addColumn<bool>("press");
    QTest::addColumn<int>("button");
    // On a release the released button is already gone from this set, as in Qt's own mouse events.
    QTest::addColumn<int>("held");   // Qt::MouseButtons after the event
    QTest::addColumn<int>("bits");
    QTest::newRow("left press") << true << int(Qt::LeftButton) << int(Qt::LeftButton) << 0x01;
    QTest::newRow("right press while left held")
        << true << int(Qt::RightButton) << int(Qt::LeftButton | Qt::RightButton) << 0x03;
    QTest::newRow("left release, right still held") << false << int(Qt::LeftButton) << int(Qt::RightButton) << 0x02;
    QTest::newRow("right release") << false << int(Qt::RightButton) << 0 << 0x00;
    QTest::newRow("middle press") << true << int(Qt::MiddleButton) << int(Qt::MiddleButton) << 0x04;
    QTest::newRow("back press") << true << int(Qt::BackButton) << int(Qt::BackButton) << 0x08;
    QTest::newRow("forward press") << true << int(Qt::ForwardButton) << int(Qt::ForwardButton) << 0x10;
    // The extra button adds 0x20 to the left button's 0x01.
    QTest::newRow("other press with left held")
        << true << int(Qt::ExtraButton3) << int(Qt::ExtraButton3 | Qt::LeftButton) << 0x21;
    // Releasing such a button gives 0 even though the left button is still held, unlike the back
    // button in the next row.
    QTest::newRow("other release sends all up") << false << int(Qt::ExtraButton3) << int(Qt::LeftButton) << 0x00;
    QTest::newRow("back release keeps middle") << false << int(Qt::BackButton) << int(Qt::MiddleButton) << 0x04;
}

void TstMouseMapping::buttons()
{
    QFETCH(bool, press);
    QFETCH(int, button);
    QFETCH(int, held);
    QFETCH(int, bits);
    const auto b = Qt::MouseButton(button);
    const Qt::MouseButtons h = Qt::MouseButtons::fromInt(held);
    QCOMPARE(int(press ? mousePressButtons(b, h) : mouseReleaseButtons(b, h)), bits);
}

void TstMouseMapping::wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("byte");
    QTest::newRow("away from the user") << 120 << 0x01;
    QTest::newRow("a small step away") << 15 << 0x01;
    // In these rows only the sign of the delta counts, not its size: -240 gives -1, which reads
    // 0xFF as an unsigned byte.
    QTest::newRow("towards the user") << -240 << 0xFF;
    QTest::newRow("no vertical turn") << 0 << 0x00;
}

void TstMouseMapping::wheel()
{
    QFETCH(int, delta);
    QFETCH(int, byte);
    QCOMPARE(int(mouseWheelByte(delta, 1)), byte);
}

// The rules are plain functions without widgets or events, so no application object is created.
QTEST_APPLESS_MAIN(TstMouseMapping)
#include "tst_mouse_mapping.moc"
