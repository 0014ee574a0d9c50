/*
 * Checks small geometry and text functions at their limits, with rows placed on both sides of each
 * boundary. Each _data function fills a table and its partner makes one comparison per row. The
 * edge flags found by resizeEdgesAt go straight on to cursorForEdges in the cursor test, so a
 * wrong band can fail both tables. The window is 1500 x 800 in the edge, cursor and resize tests,
 * and the expected numbers depend on that size. The tests share no state and need no order.
 */
#include "app/frame_rules.h"

#include <QtTest>

// The frameless main window's rules: edge bands, cursors, edge-resize arithmetic, centring and
// the key trace texts.
class TestWindowFrameRules : public QObject
{
    Q_OBJECT

private slots:
    // The bands are 6 pixels wide: columns 0 to 5 and 1495 to 1499, and likewise rows 0 to 5 and
    // 795 to 799. The rows next to each limit catch an error of one pixel.
    void edges_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("titleBar");
        QTest::addColumn<int>("edges");
        // The flags are kept as plain ints to suit the int column, so corners can be written as
        // top | left.
        const int none = 0, left = Qt::LeftEdge, right = Qt::RightEdge, top = Qt::TopEdge, bottom = Qt::BottomEdge;
        QTest::newRow("x 5 left band") << QPoint(5, 400) << 0 << left;
        QTest::newRow("x 6 inside") << QPoint(6, 400) << 0 << none;
        QTest::newRow("x 1495 right band") << QPoint(1495, 400) << 0 << right;
        QTest::newRow("x 1494 inside") << QPoint(1494, 400) << 0 << none;
        QTest::newRow("y 795 bottom band") << QPoint(700, 795) << 0 << bottom;
        QTest::newRow("y 794 inside") << QPoint(700, 794) << 0 << none;
        QTest::newRow("y 5 top band") << QPoint(700, 5) << 0 << top;
        // Beside the title bar the side bands are off, so that a press there isn't taken for a
        // resize. The top band is the exception: at y 4 the corner still works.
        QTest::newRow("title bar: side band off") << QPoint(3, 20) << 35 << none;
        QTest::newRow("title bar: top band on") << QPoint(3, 4) << 35 << (top | left);
        QTest::newRow("title bar: y 5 still top") << QPoint(700, 5) << 35 << top;
        QTest::newRow("below title bar") << QPoint(3, 40) << 35 << left;
        // A bar of height 35 covers rows 0 to 34, so row 34 still suppresses the side band and row
        // 35 doesn't.
        QTest::newRow("title bar ends at 34") << QPoint(1497, 34) << 35 << none;
        QTest::newRow("row 35 below the bar") << QPoint(1497, 35) << 35 << right;
        // Height 0 stands for a hidden bar: the same point (3, 20) that gave nothing under a bar
        // is now the left edge.
        QTest::newRow("hidden bar: no exception") << QPoint(3, 20) << 0 << left;
        QTest::newRow("corner 2,2") << QPoint(2, 2) << 35 << (top | left);
        QTest::newRow("corner 1499,0") << QPoint(1499, 0) << 35 << (top | right);
        QTest::newRow("corner 1499,799") << QPoint(1499, 799) << 35 << (bottom | right);
        QTest::newRow("corner 0,799") << QPoint(0, 799) << 35 << (bottom | left);
    }

    void edges()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, titleBar);
        QFETCH(int, edges);
        QCOMPARE(int(resizeEdgesAt(pos, QSize(1500, 800), titleBar)), edges);
    }

    // Opposite corners share a cursor: top-left and bottom-right use one diagonal, the other two
    // corners the other. A point outside the bands must give the arrow, or a resize cursor would
    // linger inside the window.
    void cursors_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<Qt::CursorShape>("shape");
        QTest::newRow("2,2") << QPoint(2, 2) << Qt::SizeFDiagCursor;
        QTest::newRow("1499,0") << QPoint(1499, 0) << Qt::SizeBDiagCursor;
        QTest::newRow("1499,799") << QPoint(1499, 799) << Qt::SizeFDiagCursor;
        QTest::newRow("0,799") << QPoint(0, 799) << Qt::SizeBDiagCursor;
        QTest::newRow("0,400") << QPoint(0, 400) << Qt::SizeHorCursor;
        QTest::newRow("1499,400") << QPoint(1499, 400) << Qt::SizeHorCursor;
        QTest::newRow("700,799") << QPoint(700, 799) << Qt::SizeVerCursor;
        QTest::newRow("700,0") << QPoint(700, 0) << Qt::SizeVerCursor;
        QTest::newRow("700,400") << QPoint(700, 400) << Qt::ArrowCursor;
    }

    void cursors()
    {
        QFETCH(QPoint, pos);
        QFETCH(Qt::CursorShape, shape);
        QCOMPARE(cursorForEdges(resizeEdgesAt(pos, QSize(1500, 800), 35)), shape);
    }

    // The minimum is applied by dropping the change, not by clamping it, and each axis is judged
    // by itself. Moving the left or top edge changes position and size together, so the opposite
    // edge stays where it is.
    void resize_data()
    {
        QTest::addColumn<int>("edges");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("result");
        // Window at (210, 140), 1500 x 800, minimum 1450 x 700.
        QTest::newRow("left +100 dropped") << int(Qt::LeftEdge) << QPoint(100, 0) << QRect(210, 140, 1500, 800);
        // x goes from 210 to 250 and the width from 1500 to 1460, so the right side stays at 1710.
        QTest::newRow("left +40 applied") << int(Qt::LeftEdge) << QPoint(40, 0) << QRect(250, 140, 1460, 800);
        // A result equal to the minimum is allowed: 1500 - 50 = 1450. The row above, with +100,
        // would give 1400 and is dropped whole.
        QTest::newRow("left +50 to the minimum") << int(Qt::LeftEdge) << QPoint(50, 0) << QRect(260, 140, 1450, 800);
        // The vertical part of the movement, 5, is ignored because no horizontal edge is held.
        QTest::newRow("left -30 widens") << int(Qt::LeftEdge) << QPoint(-30, 5) << QRect(180, 140, 1530, 800);
        QTest::newRow("right -60 dropped") << int(Qt::RightEdge) << QPoint(-60, 0) << QRect(210, 140, 1500, 800);
        QTest::newRow("right +20") << int(Qt::RightEdge) << QPoint(20, 9) << QRect(210, 140, 1520, 800);
        QTest::newRow("top +40") << int(Qt::TopEdge) << QPoint(3, 40) << QRect(210, 180, 1500, 760);
        // 800 - 101 = 699 is one below the minimum height of 700, so neither y nor the height
        // changes.
        QTest::newRow("top +101 dropped") << int(Qt::TopEdge) << QPoint(0, 101) << QRect(210, 140, 1500, 800);
        QTest::newRow("bottom -100 to the minimum")
            << int(Qt::BottomEdge) << QPoint(0, -100) << QRect(210, 140, 1500, 700);
        // The width would be 1449, one below the minimum, and stays at 1500, while the height
        // still grows to 830.
        QTest::newRow("corner: width dropped, height applied")
            << int(Qt::BottomEdge | Qt::RightEdge) << QPoint(-51, 30) << QRect(210, 140, 1500, 830);
        QTest::newRow("top-left both applied")
            << int(Qt::TopEdge | Qt::LeftEdge) << QPoint(-10, -20) << QRect(200, 120, 1510, 820);
        QTest::newRow("no edges") << 0 << QPoint(40, 40) << QRect(210, 140, 1500, 800);
    }

    void resize()
    {
        QFETCH(int, edges);
        QFETCH(QPoint, delta);
        QFETCH(QRect, result);
        QCOMPARE(resizedGeometry(QRect(210, 140, 1500, 800), Qt::Edges(edges), delta, QSize(1450, 700)), result);
    }

    void centredPosition_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("target");
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("1500x800 on full HD") << QSize(1500, 800) << fullHd << QPoint(210, 140);
        // 1920 - 1501 = 419, and half of that is cut from 209.5 to 209; the height gives 139 in
        // the same way.
        QTest::newRow("odd difference truncates") << QSize(1501, 801) << fullHd << QPoint(209, 139);
        // Half the difference would be -40. It is raised to 0 so that the window's left side, and
        // not its middle, is on the screen; the other axis is still centred.
        QTest::newRow("wider than the screen") << QSize(2000, 800) << fullHd << QPoint(0, 140);
        QTest::newRow("taller than the screen") << QSize(800, 1200) << fullHd << QPoint(560, 0);
        QTest::newRow("larger both ways") << QSize(1500, 800) << QRect(0, 0, 800, 600) << QPoint(0, 0);
        QTest::newRow("same size") << QSize(1920, 1080) << fullHd << QPoint(0, 0);
        // A primary screen that is not at (0, 0): the window lands on it.
        QTest::newRow("screen right of another") << QSize(1500, 800) << QRect(2560, 0, 1920, 1080) << QPoint(2770, 140);
        // Negative positions are valid here: -1920 + 210 = -1710 and -300 + 140 = -160. The lower
        // limit of 0 applies to the offset within the screen, not to the final position.
        QTest::newRow("screen above-left") << QSize(1500, 800) << QRect(-1920, -300, 1920, 1080) << QPoint(-1710, -160);
        // The offset of -40 becomes 0, so the window starts at the screen's own left side, 1920.
        QTest::newRow("offset screen, window wider")
            << QSize(2000, 800) << QRect(1920, 0, 1920, 1080) << QPoint(1920, 140);
    }

    void centredPosition()
    {
        QFETCH(QSize, window);
        QFETCH(QRect, screen);
        QFETCH(QPoint, target);
        QCOMPARE(centredWindowPosition(window, screen), target);
    }

    void moveOnlyWhenFar_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("far");
        QTest::newRow("at target") << QPoint(210, 140) << false;
        // Each axis has its own tolerance of 5 pixels. The straight-line distance here is about 7,
        // yet the window counts as being in place.
        QTest::newRow("5 px off both ways") << QPoint(215, 135) << false;
        QTest::newRow("6 px right") << QPoint(216, 140) << true;
        QTest::newRow("6 px up") << QPoint(210, 134) << true;
        QTest::newRow("origin") << QPoint(0, 0) << true;
    }

    void moveOnlyWhenFar()
    {
        QFETCH(QPoint, pos);
        QFETCH(bool, far);
        QCOMPARE(isFarFromPosition(pos, QPoint(210, 140)), far);
    }

    // The trace gives the key in decimal and hex. A release line also names the held modifiers and
    // the kind of key (功能键 function key, 多媒体键 media key, Dead键 dead key), and leaves either part
    // out when there is nothing to name.
    void keyTrace_data()
    {
        QTest::addColumn<bool>("release");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("line");
        QTest::newRow("press a") << false << int(Qt::Key_A) << "a" << 0 << "Key Pressed: 65 (0x41) Text: 'a'";
        QTest::newRow("press F1 with shift")
            << false << int(Qt::Key_F1) << "" << int(Qt::ShiftModifier) << "Key Pressed: 16777264 (0x1000030) Text: ''";
        QTest::newRow("release a") << true << int(Qt::Key_A) << "a" << 0 << "Key Released: 65 (0x41) Text: 'a'";
        // The modifiers are passed in another order than they are printed, so the order in the
        // text is fixed: Shift, Control, Alt, Meta/Command.
        QTest::newRow("release F1, all modifiers")
            << true << int(Qt::Key_F1) << ""
            << int(Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)
            << "Key Released: 16777264 (0x1000030) Text: '' Modifiers: Shift+Control+Alt+Meta/Command 类型: 功能键";
        // F35 is 0x1000052 and Super_L is the next code, 0x1000053. The two rows together fix the
        // end of the function key range.
        QTest::newRow("release F35, last function key")
            << true << int(Qt::Key_F35) << "" << 0 << "Key Released: 16777298 (0x1000052) Text: '' 类型: 功能键";
        QTest::newRow("release Super_L, after the function keys")
            << true << int(Qt::Key_Super_L) << "" << int(Qt::MetaModifier)
            << "Key Released: 16777299 (0x1000053) Text: '' Modifiers: Meta/Command";
        QTest::newRow("release Back, first media key")
            << true << int(Qt::Key_Back) << "" << 0 << "Key Released: 16777313 (0x1000061) Text: '' 类型: 多媒体键";
        // The media range runs from 0x1000061 to 0x10000DD inclusive; the code after it gets no
        // kind.
        QTest::newRow("release 0x010000DD, last media key")
            << true << 0x010000DD << "" << 0 << "Key Released: 16777437 (0x10000dd) Text: '' 类型: 多媒体键";
        QTest::newRow("release 0x010000DE, after the media keys")
            << true << 0x010000DE << "" << 0 << "Key Released: 16777438 (0x10000de) Text: ''";
        QTest::newRow("release dead grave")
            << true << int(Qt::Key_Dead_Grave) << "" << int(Qt::AltModifier)
            << "Key Released: 16781904 (0x1001250) Text: '' Modifiers: Alt 类型: Dead键";
        // The last code that is called a dead key. The range starts at 0x1001250, and 0x1001263 is
        // already outside it.
        QTest::newRow("release 0x01001262, last dead key")
            << true << 0x01001262 << "" << 0 << "Key Released: 16781922 (0x1001262) Text: '' 类型: Dead键";
        QTest::newRow("release 0x01001263")
            << true << 0x01001263 << "" << 0 << "Key Released: 16781923 (0x1001263) Text: ''";
    }

    void keyTrace()
    {
        QFETCH(bool, release);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(QString, line);
        // A press trace takes no modifiers, so that column has no effect in the press rows; the
        // Shift in the F1 row can't appear in its text.
        QCOMPARE(release ? keyReleaseTrace(key, text, Qt::KeyboardModifiers(modifiers)) : keyPressTrace(key, text),
                 line);
    }
};

QTEST_APPLESS_MAIN(TestWindowFrameRules)
#include "tst_window_frame_rules.moc"
