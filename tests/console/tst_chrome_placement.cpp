// Placement rules of the console's chrome: the tool switch and the floating tool panel, their
// drags and stored fractions, popups and dialogs under the panel, the full-screen screen and the
// record button's green icon.
#include <QtTest>

#include <cmath>
#include <limits>

#include "console/chrome_placement.h"

using OptPoint = std::optional<QPoint>;
using Screens = QList<QRect>;

// Checks pure geometry helpers with plain sizes, points and rectangles, so no window is shown.
// Most slots are table driven: a _data function fills typed columns, and the slot of the same name
// fetches one row and compares the helper's result, with an empty optional meaning that nothing
// can be placed. The drag tests make a round trip: a dropped position becomes fractions of the
// console, and those fractions must lead back to a position. The metatypes declared here let
// optional points and anchors travel as table columns.
Q_DECLARE_METATYPE(OptPoint)
Q_DECLARE_METATYPE(ToolSwitchAnchor)

namespace {

// Half of this width, 16, is the distance from the switch's left edge to the centre line it shares
// with the panel; many expected numbers below contain it.
const QSize kSwitch(32, 32);
// An anchor without a user's position: the rows using it expect the switch centred at the top,
// whatever its fractions hold.
const ToolSwitchAnchor kDefault;

// The braces fill the anchor by position: the custom flag, then the x and y fractions. Reordering
// those members would swap values here without an error.
ToolSwitchAnchor custom(double x, double y)
{
    return ToolSwitchAnchor{true, x, y};
}

// Side by side: the first covers x 0 to 1919, the second 1920 to 3839. QRect::right() is the last
// pixel inside, which the dialog rows depend on.
const Screens kTwoScreens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};

}   // namespace

class TstChromePlacement : public QObject
{
    Q_OBJECT

private slots:
    void switchPlacement_data();
    void switchPlacement();
    void storedFractions_data();
    void storedFractions();
    void panelPlacement_data();
    void panelPlacement();
    void dragDistance_data();
    void dragDistance();
    void switchDragStoresFractions_data();
    void switchDragStoresFractions();
    void panelDragStoresFractions_data();
    void panelDragStoresFractions();
    void roundedPositions_data();
    void roundedPositions();
    void popupUnderPanel_data();
    void popupUnderPanel();
    void dialogUnderPanel_data();
    void dialogUnderPanel();
    void fullScreenScreen_data();
    void fullScreenScreen();
    void greenIcon();
};

void TstChromePlacement::switchPlacement_data()
{
    QTest::addColumn<QSize>("console");
    QTest::addColumn<ToolSwitchAnchor>("anchor");
    QTest::addColumn<OptPoint>("expected");

    // (800 - 32) / 2 = 384. The next row has 769 / 2, which drops its half and gives 384 too.
    QTest::newRow("no settings: centred, 4 down") << QSize(800, 600) << kDefault << OptPoint(QPoint(384, 4));
    QTest::newRow("odd width") << QSize(801, 600) << kDefault << OptPoint(QPoint(384, 4));
    QTest::newRow("custom quarter, half") << QSize(800, 600) << custom(0.25, 0.5) << OptPoint(QPoint(200, 300));
    // The limit is the console's width less the switch's: 800 - 32 = 768.
    QTest::newRow("0.97 on 800: 776 > 768") << QSize(800, 600) << custom(0.97, 0.0) << OptPoint(QPoint(768, 0));
    QTest::newRow("beyond the bottom right") << QSize(800, 600) << custom(1.5, 2.0) << OptPoint(QPoint(768, 568));
    QTest::newRow("negative fractions") << QSize(800, 600) << custom(-0.1, -1.0) << OptPoint(QPoint(0, 0));
    // 0.00124 * 800 = 0.992 becomes 0 and 0.00999 * 600 = 5.994 becomes 5; rounding to nearest
    // would give 1 and 6.
    QTest::newRow("truncated toward zero") << QSize(800, 600) << custom(0.00124, 0.00999) << OptPoint(QPoint(0, 5));
    // The product is far outside the range of int, so the limits have to be applied before the
    // conversion to a whole number.
    QTest::newRow("huge fraction") << QSize(800, 600) << custom(1e300, -1e300) << OptPoint(QPoint(768, 0));
    // (20 - 32) / 2 = -6 and the upper limit 20 - 32 = -12 are both negative; the lower limit 0
    // must win, so the switch's left edge stays in view.
    QTest::newRow("narrower than the switch") << QSize(20, 600) << kDefault << OptPoint(QPoint(0, 4));
    QTest::newRow("narrower, custom") << QSize(20, 600) << custom(0.9, 0.0) << OptPoint(QPoint(0, 0));
    // The default top of 4 gives way as well: 30 - 32 = -2, so y ends at 0.
    QTest::newRow("lower than 4 + 32") << QSize(800, 30) << kDefault << OptPoint(QPoint(384, 0));
    // With no width or no height there is no position at all, not a point at 0, also for a custom
    // anchor.
    QTest::newRow("width 0") << QSize(0, 600) << kDefault << OptPoint();
    QTest::newRow("height 0") << QSize(800, 0) << custom(0.5, 0.5) << OptPoint();
}

void TstChromePlacement::switchPlacement()
{
    QFETCH(QSize, console);
    QFETCH(ToolSwitchAnchor, anchor);
    QFETCH(OptPoint, expected);
    QCOMPARE(toolSwitchPosition(console, kSwitch, anchor), expected);
}

void TstChromePlacement::storedFractions_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("expected");

    QTest::newRow("absent") << QVariant() << 0.5;
    QTest::newRow("double") << QVariant(0.25) << 0.25;
    QTest::newRow("text of a number") << QVariant(QStringLiteral("0.75")) << 0.75;
    // NaN and infinities convert to double without an error, as numbers and as text, so a
    // successful conversion alone is not enough to accept a stored value.
    QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 0.5;
    QTest::newRow("text nan") << QVariant(QStringLiteral("nan")) << 0.5;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << 0.5;
    QTest::newRow("text inf") << QVariant(QStringLiteral("-inf")) << 0.5;
    QTest::newRow("not a number") << QVariant(QStringLiteral("left")) << 0.5;
    // Reading does not limit the range; a fraction such as 3.0 is brought inside the console
    // later, when the switch or panel is placed.
    QTest::newRow("out of range kept") << QVariant(3.0) << 3.0;
}

void TstChromePlacement::storedFractions()
{
    QFETCH(QVariant, stored);
    QFETCH(double, expected);
    QCOMPARE(storedFraction(stored, 0.5), expected);
}

void TstChromePlacement::panelPlacement_data()
{
    QTest::addColumn<QSize>("console");
    QTest::addColumn<ToolSwitchAnchor>("anchor");
    QTest::addColumn<OptPoint>("visibleSwitch");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<OptPoint>("expected");

    // The panel is centred on the switch: 384 + 16 - 300 / 2 = 250. With the switch hidden, the
    // next row must reach the same place from the anchor alone.
    QTest::newRow("no settings: centred under the switch, top 4")
        << QSize(800, 600) << kDefault << OptPoint(QPoint(384, 4)) << QSize(300, 26) << OptPoint(QPoint(250, 4));
    QTest::newRow("no settings, switch hidden")
        << QSize(800, 600) << kDefault << OptPoint() << QSize(300, 26) << OptPoint(QPoint(250, 4));
    // Without a custom anchor the visible switch decides: 100 + 16 - 150 = -34 is limited to 0,
    // and y is the switch's 50.
    QTest::newRow("switch moved, not custom")
        << QSize(800, 600) << kDefault << OptPoint(QPoint(100, 50)) << QSize(300, 26) << OptPoint(QPoint(0, 50));
    QTest::newRow("0.97 on 800: pushed left")
        << QSize(800, 600) << custom(0.97, 0.0) << OptPoint() << QSize(300, 26) << OptPoint(QPoint(500, 0));
    // A custom anchor outranks the visible switch: (1, 1) is ignored and the place is 400 + 16 -
    // 150 = 266, 300.
    QTest::newRow("custom middle") << QSize(800, 600) << custom(0.5, 0.5) << OptPoint(QPoint(1, 1)) << QSize(300, 26)
                                   << OptPoint(QPoint(266, 300));
    // 0.99 * 600 = 594 would leave the 26 high panel hanging out, so it moves up to 600 - 26 =
    // 574.
    QTest::newRow("custom at the bottom: pushed up")
        << QSize(800, 600) << custom(0.5, 0.99) << OptPoint() << QSize(300, 26) << OptPoint(QPoint(266, 574));
    QTest::newRow("wider than the console")
        << QSize(200, 600) << kDefault << OptPoint(QPoint(84, 4)) << QSize(300, 26) << OptPoint(QPoint(0, 4));
    QTest::newRow("width 0") << QSize(0, 600) << kDefault << OptPoint() << QSize(300, 26) << OptPoint();
    QTest::newRow("height 0") << QSize(800, 0) << kDefault << OptPoint() << QSize(300, 26) << OptPoint();
}

void TstChromePlacement::panelPlacement()
{
    QFETCH(QSize, console);
    QFETCH(ToolSwitchAnchor, anchor);
    QFETCH(OptPoint, visibleSwitch);
    QFETCH(QSize, panel);
    QFETCH(OptPoint, expected);
    // Placement has two steps: the target may lie outside the console, and clampFlowPanel then
    // brings it in. The 32 is the switch's width, needed for its centre line even when no switch
    // is visible.
    const OptPoint target = flowPanelAnchorTarget(console, 32, anchor, visibleSwitch, panel);
    QCOMPARE(target.has_value(), expected.has_value());
    // An empty target is already settled by the comparison above, which ends the test on a
    // mismatch; only a real target may be dereferenced.
    if (target)
        QCOMPARE(clampFlowPanel(console, panel, *target), expected);
}

void TstChromePlacement::dragDistance_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("drag");

    // Pressed at (5, 5); the platform's drag distance is 10.
    QTest::newRow("no move") << QPoint(5, 5) << false;
    // The distance is the sum of both axes, not the straight line: 5 + 4 = 9 is still a click.
    QTest::newRow("9 diagonal") << QPoint(10, 9) << false;
    // 7 + 3 = 10: reaching the limit exactly already counts as a drag, though the straight line is
    // only about 7.6 long.
    QTest::newRow("10 diagonal") << QPoint(12, 8) << true;
    QTest::newRow("10 left") << QPoint(-5, 5) << true;
    QTest::newRow("9 up") << QPoint(5, -4) << false;
}

void TstChromePlacement::dragDistance()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, drag);
    QCOMPARE(dragDistanceReached(QPoint(5, 5), pos, 10), drag);
}

void TstChromePlacement::switchDragStoresFractions_data()
{
    QTest::addColumn<QSize>("console");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("placed");
    QTest::addColumn<double>("relX");
    QTest::addColumn<double>("relY");

    // Grabbed 10 px right of and 12 px below the switch's top-left.
    QTest::newRow("inside") << QSize(800, 600) << QPoint(210, 162) << QPoint(200, 150) << 0.25 << 0.25;
    // The cursor asks for (990, 688), but the fractions come from the limited place: 768 / 800 =
    // 0.96. Storing the cursor's place would keep a position the switch never had.
    QTest::newRow("beyond the right and bottom edges")
        << QSize(800, 600) << QPoint(1000, 700) << QPoint(768, 568) << 0.96 << 568.0 / 600.0;
    QTest::newRow("beyond the left and top edges") << QSize(800, 600) << QPoint(-50, -20) << QPoint(0, 0) << 0.0 << 0.0;
    QTest::newRow("narrower than the switch") << QSize(20, 600) << QPoint(300, 112) << QPoint(0, 100) << 0.0 << 1.0 / 6;
}

void TstChromePlacement::switchDragStoresFractions()
{
    QFETCH(QSize, console);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, placed);
    QFETCH(double, relX);
    QFETCH(double, relY);
    // The offset leads from the cursor to the switch's top-left, so the grabbed spot stays under
    // the cursor: 210 - 10 = 200, 162 - 12 = 150.
    const QPoint pos = toolSwitchDragPosition(cursor, QPoint(-10, -12), console, kSwitch);
    QCOMPARE(pos, placed);
    const std::optional<ToolSwitchAnchor> anchor = anchorFromToolSwitch(console, pos);
    QVERIFY(anchor);
    QVERIFY(anchor->custom);
    QCOMPARE(anchor->relX, relX);
    QCOMPARE(anchor->relY, relY);
    // Placing the switch from the new fractions must give the dropped pixel again; otherwise it
    // would jump at the next layout.
    QCOMPARE(toolSwitchPosition(console, kSwitch, *anchor), OptPoint(placed));
}

void TstChromePlacement::panelDragStoresFractions_data()
{
    QTest::addColumn<QSize>("console");
    QTest::addColumn<QPoint>("dragTarget");
    QTest::addColumn<std::optional<int>>("switchWidth");
    QTest::addColumn<double>("relX");
    QTest::addColumn<double>("relY");
    QTest::addColumn<QPoint>("switchAt");
    QTest::addColumn<QPoint>("reopenedAt");

    // The stored x is the switch's, not the panel's: 100 + 150 - 16 = 234, divided by 800. The y
    // is the panel's own top, 60 / 600.
    QTest::newRow("inside") << QSize(800, 600) << QPoint(100, 60) << std::optional<int>(32) << 234.0 / 800 << 0.1
                            << QPoint(234, 60) << QPoint(100, 60);
    // The panel stops at 800 - 300 = 500, so the switch's x is 500 + 150 - 16 = 634.
    QTest::newRow("beyond the right edge: the clamped place")
        << QSize(800, 600) << QPoint(700, 10) << std::optional<int>(32) << 634.0 / 800 << 10.0 / 600 << QPoint(634, 10)
        << QPoint(500, 10);
    // The two limits differ in height: the switch stops at 600 - 32 = 568, the panel at 600 - 26 =
    // 574. The reopened panel must use the stored fraction, not the switch's limited y, or it
    // would climb 6 pixels.
    QTest::newRow("beyond the bottom edge") << QSize(800, 600) << QPoint(250, 900) << std::optional<int>(32)
                                            << 384.0 / 800 << 574.0 / 600 << QPoint(384, 568) << QPoint(250, 574);
    QTest::newRow("without a switch: half of 32") << QSize(800, 600) << QPoint(100, 60) << std::optional<int>()
                                                  << 234.0 / 800 << 0.1 << QPoint(234, 60) << QPoint(100, 60);
    // 230 / 800 * 800 truncates to 229.
    QTest::newRow("a wider switch") << QSize(800, 600) << QPoint(100, 60) << std::optional<int>(40) << 230.0 / 800
                                    << 0.1 << QPoint(229, 60) << QPoint(99, 60);
}

void TstChromePlacement::panelDragStoresFractions()
{
    QFETCH(QSize, console);
    QFETCH(QPoint, dragTarget);
    QFETCH(std::optional<int>, switchWidth);
    QFETCH(double, relX);
    QFETCH(double, relY);
    QFETCH(QPoint, switchAt);
    QFETCH(QPoint, reopenedAt);
    const QSize panel(300, 26);
    const OptPoint placed = clampFlowPanel(console, panel, dragTarget);
    QVERIFY(placed);
    const std::optional<ToolSwitchAnchor> anchor = anchorFromFlowPanel(console, QRect(*placed, panel), switchWidth);
    QVERIFY(anchor);
    QVERIFY(anchor->custom);
    QCOMPARE(anchor->relX, relX);
    QCOMPARE(anchor->relY, relY);
    QCOMPARE(toolSwitchPosition(console, kSwitch, *anchor), OptPoint(switchAt));
    // Reopened, the panel sits where it was left.
    const OptPoint reopened = flowPanelAnchorTarget(console, switchWidth.value_or(32), *anchor, std::nullopt, panel);
    QCOMPARE(clampFlowPanel(console, panel, *reopened), OptPoint(reopenedAt));
}

void TstChromePlacement::roundedPositions_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QPoint>("expected");
    // Negative halves are the edge case: rounding halves upward would give -1 for -1.5, and 0 for
    // the -0.5 below.
    QTest::newRow("halves away from zero") << QPointF(1.5, -1.5) << QPoint(2, -2);
    QTest::newRow("nearest") << QPointF(2.4, 2.6) << QPoint(2, 3);
    QTest::newRow("around zero") << QPointF(-0.5, 0.49) << QPoint(-1, 0);
}

void TstChromePlacement::roundedPositions()
{
    QFETCH(QPointF, pos);
    QFETCH(QPoint, expected);
    QCOMPARE(roundedPoint(pos), expected);
}

void TstChromePlacement::popupUnderPanel_data()
{
    QTest::addColumn<OptPoint>("panelBottom");   // only y is used
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<bool>("underPanel");

    QTest::newRow("under the panel") << OptPoint(QPoint(0, 330)) << 400 << QPoint(800, 330) << true;
    // Without a panel the popup hangs from the centre point given in the test: y 600 + 50 = 650, x
    // 1000 - 400 / 2 = 800.
    QTest::newRow("panel hidden: 50 below the centre") << OptPoint() << 400 << QPoint(800, 650) << false;
    // 401 / 2 is cut to 200, so the left edge stays at 800.
    QTest::newRow("odd width") << OptPoint() << 401 << QPoint(800, 650) << false;
    QTest::newRow("wider than the screen: not clamped") << OptPoint(QPoint(0, 30)) << 2400 << QPoint(-200, 30) << true;
}

void TstChromePlacement::popupUnderPanel()
{
    QFETCH(OptPoint, panelBottom);
    QFETCH(int, width);
    QFETCH(QPoint, topLeft);
    QFETCH(bool, underPanel);
    // A missing bottom must stay missing, since it selects the fallback under the centre; a y of 0
    // would count as a real panel edge.
    const std::optional<int> bottom = panelBottom ? std::optional<int>(panelBottom->y()) : std::nullopt;
    const PopupPlacement placement = popupUnderFlowPanel(QPoint(1000, 600), bottom, width);
    QCOMPARE(placement.topLeft, topLeft);
    QCOMPARE(placement.underFlowPanel, underPanel);
}

void TstChromePlacement::dialogUnderPanel_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("fits") << QPoint(960, 100) << QSize(400, 300) << QPoint(760, 100);
    // 1900 - 200 = 1700 would run off the screen. The limit is the last pixel less the width, 1919
    // - 400 = 1519, one less than a flush fit; the bottom row likewise has 1079 - 300 = 779.
    QTest::newRow("off the right edge: one pixel inside") << QPoint(1900, 100) << QSize(400, 300) << QPoint(1519, 100);
    QTest::newRow("off the bottom edge") << QPoint(960, 1000) << QSize(400, 300) << QPoint(760, 779);
    QTest::newRow("off the left edge") << QPoint(100, 100) << QSize(400, 300) << QPoint(0, 100);
    // The left and top limits win over the right and bottom ones: 1919 - 2000 = -81 becomes 0, so
    // the dialog's top-left corner stays visible.
    QTest::newRow("larger than the screen: its top-left") << QPoint(960, 100) << QSize(2000, 1200) << QPoint(0, 0);
    // x 1920 belongs to the second screen, so the dialog is held at its left edge instead of
    // reaching back to 1720 on the first.
    QTest::newRow("second screen, on the edge between them") << QPoint(1920, 40) << QSize(400, 300) << QPoint(1920, 40);
    QTest::newRow("second screen, off its right edge") << QPoint(3800, 40) << QSize(400, 300) << QPoint(3439, 40);
    QTest::newRow("last pixel of the first screen") << QPoint(1919, 40) << QSize(400, 300) << QPoint(1519, 40);
}

void TstChromePlacement::dialogUnderPanel()
{
    QFETCH(QPoint, anchor);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    const int screen = screenIndexAt(kTwoScreens, anchor);
    // The index is -1 when no screen holds the point, and at() below must not get that.
    QVERIFY(screen >= 0);
    QCOMPARE(centeredUnderAnchor(anchor, dialog, kTwoScreens.at(screen)), expected);
}

void TstChromePlacement::fullScreenScreen_data()
{
    QTest::addColumn<QPoint>("windowCentre");
    QTest::addColumn<QPoint>("consoleCentre");
    QTest::addColumn<QPoint>("windowTopLeft");
    QTest::addColumn<int>("screen");

    // The points are tried in the order window centre, console centre, window top-left. Here the
    // last two lie on the first screen and must not outvote the window's centre.
    QTest::newRow("window on the second screen") << QPoint(2800, 500) << QPoint(100, 100) << QPoint(0, 0) << 1;
    QTest::newRow("window on the first screen") << QPoint(900, 500) << QPoint(2800, 500) << QPoint(1950, 0) << 0;
    QTest::newRow("window centre off screen: the console's")
        << QPoint(900, 2000) << QPoint(2000, 1000) << QPoint(0, 0) << 1;
    QTest::newRow("only the top-left on a screen") << QPoint(5000, 5000) << QPoint(-10, -10) << QPoint(1920, 0) << 1;
    // -1 tells the caller that none of the three points found a screen; an empty screen list gives
    // the same for every row.
    QTest::newRow("on no screen") << QPoint(5000, 5000) << QPoint(-10, -10) << QPoint(-100, 0) << -1;
}

void TstChromePlacement::fullScreenScreen()
{
    QFETCH(QPoint, windowCentre);
    QFETCH(QPoint, consoleCentre);
    QFETCH(QPoint, windowTopLeft);
    QFETCH(int, screen);
    QCOMPARE(fullScreenScreenIndex(kTwoScreens, windowCentre, consoleCentre, windowTopLeft), screen);
    QCOMPARE(fullScreenScreenIndex(Screens{}, windowCentre, consoleCentre, windowTopLeft), -1);
}

void TstChromePlacement::greenIcon()
{
    // ARGB32 is not premultiplied, so the colour under a fully transparent pixel survives and can
    // be compared exactly.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 128));
    image.setPixel(1, 0, qRgba(1, 2, 3, 0));
    const QImage green = greenTinted(image);
    QCOMPARE(green.format(), QImage::Format_ARGB32);
    // Only the colour is replaced; the alpha of 128 stays, which keeps an icon's soft edges.
    QCOMPARE(green.pixel(0, 0), qRgba(0x4C, 0xAF, 0x50, 128));
    QCOMPARE(green.pixel(1, 0), qRgba(1, 2, 3, 0));

    QImage opaque(2, 1, QImage::Format_RGB32);
    opaque.fill(qRgb(200, 0, 0));
    const QImage greenOpaque = greenTinted(opaque);
    // A source without an alpha channel still comes back as ARGB32, each visible pixel fully
    // opaque at 255.
    QCOMPARE(greenOpaque.format(), QImage::Format_ARGB32);
    QCOMPARE(greenOpaque.pixel(1, 0), qRgba(0x4C, 0xAF, 0x50, 255));
}

// Runs without an application object, which QImage and the geometry types do not need; a test
// using QPixmap or widgets would need another main.
QTEST_APPLESS_MAIN(TstChromePlacement)
#include "tst_chrome_placement.moc"
