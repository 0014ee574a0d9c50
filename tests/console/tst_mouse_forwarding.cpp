// Mouse forwarding of the console to the simulated device: the move throttle, presses, releases
// and wheel turns in order, releases that end outside the picture, the input gate, and the
// release of held buttons when the console loses the input.
#include <QtTest>

#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "frame_test_support.h"
#include "input_test_support.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

// Console 960 x 540 without a picture: the whole console maps onto 1920 x 1080.
constexpr int kScale = 2;

// The frame expected for an event at consolePos, in the order buttons, x, y, wheel. A console
// position is first doubled to target pixels, then scaled against valid, so (110, 200) becomes
// target pixel (220, 400) of 1920 x 1080. Tests with measured borders write the coordinates out
// instead, because an offset and a clamp come in between.
QList<int> frame(int buttons, QPoint consolePos, int wheel = 0, QSize valid = QSize(1920, 1080))
{
    return {buttons, absolute(consolePos.x() * kScale, valid.width()),
            absolute(consolePos.y() * kScale, valid.height()), wheel};
}

}   // namespace

// Each test sends Qt events to the console and compares the frames the simulated device decoded
// with exact expected lists, so an extra, missing or reordered frame fails. Qt Test runs init()
// and cleanup() around every slot, which gives each test its own console and device with no button
// held.
class TstMouseForwarding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tenQuickMovesGiveOneFrame();
    void pendingMoveGoesBeforePress();
    void releaseFlushesPendingMoveOfADrag();
    void releaseOutsidePictureIsSentClamped();
    void buttonsInOrder();
    void otherButton();
    void doubleClickIsPressReleasePressRelease();
    void wheelTurns();
    void letterboxBarsSendNothing();
    void noDeviceLogsPressOnly();
    void withoutInputNothingIsSent();
    void losingInputReleasesHeldButtons();
    void bordersShiftAndClamp();
    void heldButtonGoesUpInsideBordersMeasuredMeanwhile();

private:
    std::unique_ptr<InputHost> host;
    // Declared after host so that it is also destroyed before it: the device is started on the
    // host's console.
    std::unique_ptr<LinkedDevice> device;
    // This pointer and console are taken from host, so they are valid only until cleanup() resets
    // it; init() sets them again.
    QLineEdit *other = nullptr;
    OrbelVideo *console = nullptr;
};

void TstMouseForwarding::init()
{
    ch9329_reset_state();
    host = std::make_unique<InputHost>();
    console = host->console;
    other = host->addSecondFocusTarget();
    host->show();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    // The precondition of kScale: a 960 x 540 area without bars maps onto 1920 x 1080 at exactly
    // 2. With another size the positions computed by frame() would be wrong.
    QCOMPARE(console->getActualVideoDisplayRect(), QRect(0, 0, 960, 540));
    device = std::make_unique<LinkedDevice>();
    QVERIFY(device->start(*console));
}

void TstMouseForwarding::cleanup()
{
    device.reset();
    host.reset();
}

void TstMouseForwarding::tenQuickMovesGiveOneFrame()
{
    // The moves run from (101, 200) to (110, 200) without the event loop being served in between.
    // Only the last one carries a button, so the single frame shows that both position and buttons
    // come from the newest move.
    for (int i = 1; i <= 10; ++i)
        move(console, QPoint(100 + i, 200), i == 10 ? Qt::MouseButtons(Qt::RightButton) : Qt::MouseButtons());
    QVERIFY(A::movePending(*console));
    QVERIFY(waitForMouseFrames(device->sim, 1));
    QVERIFY(inputArrived(*console, *device));
    QCOMPARE(framesOf(device->sim), (Frames{frame(0x02, {110, 200})}));
    // The last position is kept in target pixels, not console ones: 110 * 2 and 200 * 2.
    QCOMPARE(A::lastMouseX(*console), 220);
    QCOMPARE(A::lastMouseY(*console), 400);
}

void TstMouseForwarding::pendingMoveGoesBeforePress()
{
    move(console, {300, 300});
    press(console, {300, 300}, Qt::LeftButton, Qt::LeftButton);
    // Checked before any event is processed: the press itself has to take the waiting move, or the
    // throttle could send it after the button went down.
    QVERIFY(!A::movePending(*console));
    QVERIFY(waitForMouseFrames(device->sim, 2));
    QVERIFY(inputArrived(*console, *device));
    QCOMPARE(framesOf(device->sim), (Frames{frame(0x00, {300, 300}), frame(0x01, {300, 300})}));
}

void TstMouseForwarding::releaseFlushesPendingMoveOfADrag()
{
    press(console, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    move(console, {150, 120}, Qt::LeftButton);
    move(console, {200, 140}, Qt::LeftButton);
    release(console, {200, 140}, Qt::LeftButton, {});
    QVERIFY(waitForMouseFrames(device->sim, 3));
    QVERIFY(inputArrived(*console, *device));
    // The move to (150, 120) is replaced by the one to (200, 140) while it waits. The latter still
    // goes out with the left button down, so the target sees the drag reach its end before the
    // button is let go.
    QCOMPARE(framesOf(device->sim),
             (Frames{frame(0x01, {100, 100}), frame(0x01, {200, 140}), frame(0x00, {200, 140})}));
    QCOMPARE(int(device->sim.heldButtons()), 0);
}

void TstMouseForwarding::releaseOutsidePictureIsSentClamped()
{
    A::videoResolution(*console) = QSize(1920, 1080);
    console->setFixedSize(960, 720);
    QTRY_COMPARE(console->size(), QSize(960, 720));
    // A 16:9 picture 960 wide is 540 high, which leaves bars of (720 - 540) / 2 = 90 rows above
    // and below it.
    QCOMPARE(console->getActualVideoDisplayRect(), QRect(0, 90, 960, 540));
    press(console, {480, 400}, Qt::LeftButton, Qt::LeftButton);
    release(console, {480, 700}, Qt::LeftButton, {});   // in the bar under the picture
    QVERIFY(waitForMouseFrames(device->sim, 2));
    const Frames frames = framesOf(device->sim);
    QCOMPARE(frames.size(), 2);
    // Row 700 lies below the picture's last row, 629. Clamped, it is row 629 - 90 = 539 of the
    // picture and 539 * 2 = 1078 on the target. Dropping the release instead would leave the
    // button held there.
    QCOMPARE(frames[1], (QList<int>{0x00, 2048, absolute(1078, 1080), 0}));
    QCOMPARE(int(device->sim.heldButtons()), 0);
}

void TstMouseForwarding::buttonsInOrder()
{
    const QPoint p(400, 250);
    press(console, p, Qt::LeftButton, Qt::LeftButton);
    press(console, p, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    // The last argument is the set of buttons still down after the event, so a release leaves out
    // its own button.
    release(console, p, Qt::LeftButton, Qt::RightButton);
    release(console, p, Qt::RightButton, {});
    QVERIFY(waitForMouseFrames(device->sim, 4));
    QCOMPARE(framesOf(device->sim), (Frames{frame(0x01, p), frame(0x03, p), frame(0x02, p), frame(0x00, p)}));
}

void TstMouseForwarding::otherButton()
{
    const QPoint p(10, 10);
    press(console, p, Qt::LeftButton, Qt::LeftButton);
    press(console, p, Qt::ExtraButton3, Qt::LeftButton | Qt::ExtraButton3);
    release(console, p, Qt::ExtraButton3, Qt::LeftButton);
    QVERIFY(waitForMouseFrames(device->sim, 3));
    // Qt::ExtraButton3 has the value 0x20, which joins the left button's 0x01 as 0x21. The release
    // is expected as 0x00 although its event still lists the left button.
    QCOMPARE(framesOf(device->sim), (Frames{frame(0x01, p), frame(0x21, p), frame(0x00, p)}));
}

void TstMouseForwarding::doubleClickIsPressReleasePressRelease()
{
    const QPoint p(500, 100);
    press(console, p, Qt::LeftButton, Qt::LeftButton);
    release(console, p, Qt::LeftButton, {});
    // Qt delivers the second press of a double click as this event type in place of a press. If it
    // were ignored, the target would get a release with no press before it.
    sendMouseEvent(console, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    release(console, p, Qt::LeftButton, {});
    QVERIFY(waitForMouseFrames(device->sim, 4));
    QCOMPARE(framesOf(device->sim), (Frames{frame(1, p), frame(0, p), frame(1, p), frame(0, p)}));
}

void TstMouseForwarding::wheelTurns()
{
    move(console, {30, 40});
    QVERIFY(waitForMouseFrames(device->sim, 1));
    wheel(console, {60, 80}, {0, 120}, Qt::MiddleButton);
    wheel(console, {60, 80}, {0, -120});
    wheel(console, {60, 80}, {120, 0});   // horizontal only
    QVERIFY(waitForMouseFrames(device->sim, 3));
    QVERIFY(inputArrived(*console, *device));
    // One notch of 120 is a step of 1, and a notch back is -1, which reads as 0xFF in a byte. The
    // horizontal turn adds no frame.
    QCOMPARE(framesOf(device->sim).mid(1), (Frames{frame(0x04, {60, 80}, 0x01), frame(0x00, {60, 80}, 0xFF)}));
    // This 60 is the earlier move's 30 * 2, not the wheel's console x, which would have given 120.
    QCOMPARE(A::lastMouseX(*console), 60);   // not moved by the wheel
}

void TstMouseForwarding::letterboxBarsSendNothing()
{
    A::videoResolution(*console) = QSize(1920, 1080);
    console->setFixedSize(960, 720);
    QTRY_COMPARE(console->size(), QSize(960, 720));
    // Row 40 is inside the upper bar, which covers rows 0 to 89. Unlike a release, a press that
    // starts here is dropped, not clamped.
    const QPoint bar(480, 40);
    move(console, bar);
    press(console, bar, Qt::LeftButton, Qt::LeftButton);
    wheel(console, bar, {0, 120}, Qt::LeftButton);
    QVERIFY(inputArrived(*console, *device));
    QVERIFY(device->sim.mouseFrames().isEmpty());
}

void TstMouseForwarding::noDeviceLogsPressOnly()
{
    A::currentDeviceId(*console).clear();
    LogCapture logs;
    move(console, {10, 10});
    press(console, {10, 10}, Qt::RightButton, Qt::RightButton);
    release(console, {10, 10}, Qt::RightButton, {});
    wheel(console, {10, 10}, {0, 120});
    QVERIFY(inputArrived(*console, *device));
    // The position (20, 20) is within 1920 x 1080; the line appears here because the device id is
    // empty.
    QVERIFY(logs.contains(QStringLiteral("[鼠标坐标] 坐标超出有效区域: (20,20) 有效区域: 1920x1080，按键: 右键")));
    QVERIFY(device->sim.mouseFrames().isEmpty());
}

void TstMouseForwarding::withoutInputNothingIsSent()
{
    // The console keeps the keyboard focus here; clearing this flag alone must stop the input.
    A::appActiveAndFocused(*console) = false;
    LogCapture logs;
    move(console, {10, 10});
    press(console, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    release(console, {10, 10}, Qt::LeftButton, {});
    wheel(console, {10, 10}, {0, 120});
    QVERIFY(inputArrived(*console, *device));
    QVERIFY(logs.contains(QStringLiteral("[鼠标事件] 应用在后台，跳过鼠标按下处理")));
    QVERIFY(logs.contains(QStringLiteral("[鼠标事件] 应用在后台，跳过鼠标释放处理")));
    QVERIFY(logs.contains(QStringLiteral("[滚轮事件] 应用在后台，跳过滚轮处理")));
    QVERIFY(device->sim.mouseFrames().isEmpty());
}

void TstMouseForwarding::losingInputReleasesHeldButtons()
{
    press(console, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    move(console, {120, 100}, Qt::LeftButton);   // pending when the focus goes
    other->setFocus();
    QTRY_VERIFY(!console->hasFocus());
    QVERIFY(waitForMouseFrames(device->sim, 2));
    QVERIFY(inputArrived(*console, *device));
    // The pending move gets no frame of its own: the release takes over its position, (120, 100),
    // so there are two frames and not three.
    QCOMPARE(framesOf(device->sim), (Frames{frame(0x01, {100, 100}), frame(0x00, {120, 100})}));
    QCOMPARE(int(device->sim.heldButtons()), 0);

    // Nothing held: a second loss writes nothing.
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    other->setFocus();
    QTRY_VERIFY(!console->hasFocus());
    QVERIFY(inputArrived(*console, *device));
    QCOMPARE(device->sim.mouseFrames().size(), 2);
}

void TstMouseForwarding::bordersShiftAndClamp()
{
    A::imageInfo(*console) = image_blank_info{1920, 1080, 60, 0, 60, 0};
    press(console, {480, 10}, Qt::LeftButton, Qt::LeftButton);   // top band: row 0
    release(console, {480, 535}, Qt::LeftButton, {});            // bottom band: last row
    QVERIFY(waitForMouseFrames(device->sim, 2));
    // The bands of 60 rows leave 960 valid ones. Row 10 * 2 = 20 minus 60 is negative and becomes
    // 0; row 535 * 2 = 1070 minus 60 is 1010 and becomes 959, the last.
    QCOMPARE(framesOf(device->sim),
             (Frames{{0x01, absolute(960, 1920), 0, 0}, {0x00, absolute(960, 1920), absolute(959, 960), 0}}));
}

// A drag near the picture's right edge while the border check finds bars: the release that the
// focus leaving sends is placed inside the picture now measured, not beyond the target's screen.
void TstMouseForwarding::heldButtonGoesUpInsideBordersMeasuredMeanwhile()
{
    A::cameraActive(*console) = true;
    A::cursorCorrectionEnabled(*console) = true;
    press(console, {900, 270}, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(waitForMouseFrames(device->sim, 1));
    A::forceBorderCheck(*console) = true;
    A::sink(*console)->setVideoFrame(borderedFrame(QSize(1920, 1080), QColor(0x30, 0x80, 0xc0), 0, 240, 0, 240));
    // The focus may leave only once the new borders are in force, otherwise the release would
    // still be placed by the old ones.
    QTRY_COMPARE_WITH_TIMEOUT(A::imageInfo(*console).left, 240, 10000);
    other->setFocus();
    QTRY_VERIFY(!console->hasFocus());
    QVERIFY(waitForMouseFrames(device->sim, 2));
    QVERIFY(inputArrived(*console, *device));
    // The press was placed at x 1800 of 1920. With 240 columns gone on each side 1440 remain, and
    // 1800 - 240 = 1560 is clamped to 1439.
    QCOMPARE(framesOf(device->sim),
             (Frames{frame(0x01, {900, 270}), {0x00, absolute(1439, 1440), absolute(540, 1080), 0}}));
    A::cameraActive(*console) = false;
}

ZV_TEST_MAIN(TstMouseForwarding)
#include "tst_mouse_forwarding.moc"
