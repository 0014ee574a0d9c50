// The console's floating tool panel and tool switch, offscreen: the widget tree, icons, the
// switch's click and drag, the grip's drag, the stored anchor across a resize and a new console,
// the buttons handled by the chrome, the popups' hiding and placement, the resource report and
// the clean-up at destruction.
#include <QtTest>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <cmath>
#include <limits>

#include "console/mouse.h"
#include "console/newsoftkeyboard.h"
#include "console/orbelvideo.h"
#include "input_test_support.h"
#include "link/zvprotocol.h"
#include "orbelvideo_test_access.h"
#include "platform/core/appsettings.h"
#include "platform/gui/modalbox.h"
#include "zv_test_main.h"

using A = OrbelVideoTestAccess;
using namespace zvtest;

namespace {

// Records whether events of the watched type reach the object (after the application's filters).
class EventSpy : public QObject
{
public:
    // The target must outlive the construction only. When the spy goes out of scope, Qt drops its
    // filter by itself, so a spy can live on a test's stack.
    EventSpy(QObject *target, QEvent::Type type)
        : m_type(type)
    {
        // Qt runs an object's filters last installed first, so the spy sees an event ahead of
        // filters set on the target earlier. Only a filter on the application can take the event
        // before it.
        target->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        // False passes the event on, so counting leaves the target's behaviour as it was.
        return false;
    }

private:
    QEvent::Type m_type;
};

// Gives every icon the same size and pixel format, since QImage equality is false for two images
// whose formats differ, even when they look alike.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Opens the settings anew for each read. A key that was never written gives an invalid QVariant,
// which the tests use to prove that nothing was stored.
QVariant storedValue(const QString &key)
{
    return openAppSettings()->value(QStringLiteral("OrbelVideo/") + key);
}

// The centre line of a widget in its parent's coordinates.
int centreX(const QWidget *w)
{
    // Integer halves round down, so two widgets centred on the same line can differ by 1 px here;
    // the callers compare with that tolerance.
    return w->x() + w->width() / 2;
}

}   // namespace

// Each test starts from empty settings and a fresh 800 x 600 console, and the expected positions
// are worked out from that size. Tests that need a second console reset the parent and call
// makeConsole again.
class TstToolPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void widgetTree();
    void missingIconGivesStandardIcon();
    void greenPixmap();
    void udiskIconFollowsCachedDirection();
    void switchClickTogglesPanelAndCancelHidesIt();
    void rightPressReachesSwitch();
    void smallMoveIsAClick();
    void switchDragStoresAnchorKeptAcrossResizeAndRestart();
    void gripDragMovesPanelAndReanchorsSwitch();
    void gripClickChangesNothing();
    void storedNaNReadsAsDefault();
    void buttonsReachTheirHandlers();
    void multiWindowButton();
    void popupsHideOnMoveNotOnResize();
    void popupPlacementUnderPanel();
    void dialogCentredUnderPanel();
    void tenthResourceReportCleansUp();
    void destructionCleansUpPanel();

private:
    void makeConsole();
    // Looks the button up by object name below the panel; the result is null when the name is
    // unknown and belongs to the panel.
    QPushButton *button(const char *name) const
    {
        return A::flowPanel(*console)->findChild<QPushButton *>(QLatin1String(name));
    }

    std::unique_ptr<QWidget> parent;
    // Owned by the parent widget through Qt's object tree: resetting the parent deletes the
    // console and leaves this pointer stale until it is set again.
    OrbelVideo *console = nullptr;
    // The message boxes of the current test as "title:text", in the order they were asked for.
    QStringList boxes;
};

void TstToolPanel::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
    // This runner only notes the box and never executes it, so no modal loop waits for a user.
    setModalBoxRunner([this](QMessageBox &box) { boxes << box.windowTitle() + QLatin1Char(':') + box.text(); });
}

void TstToolPanel::init()
{
    // Must come before makeConsole: a console takes its switch anchor from the settings when it is
    // built, so an anchor left by an earlier test would shift the switch.
    openAppSettings()->clear();
    boxes.clear();
    makeConsole();
}

void TstToolPanel::makeConsole()
{
    parent = std::make_unique<QWidget>();
    parent->resize(1000, 700);
    console = new OrbelVideo(parent.get());
    // Smaller than the 1000 x 700 parent, and placed by hand with no layout, so tests can resize
    // and move the console freely.
    console->setGeometry(0, 0, 800, 600);
    parent->show();
    // The tests rely on isVisible and on real geometry, which need the window to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
}

void TstToolPanel::cleanup()
{
    // Deletes the console along with its parent. After a test that has already reset the parent
    // this does nothing.
    parent.reset();
    console = nullptr;
    // The cache is shared by the whole process, so a direction set by one test would otherwise
    // show in the next console's icon.
    ZvProtocol::clearGlobalDeviceInfoCache();
}

void TstToolPanel::widgetTree()
{
    QWidget *panel = A::flowPanel(*console);
    QVERIFY(panel);
    QVERIFY(panel->isHidden());
    QVERIFY(!A::flowPanelVisible(*console));
    QPushButton *toolSwitch = A::toolSwitch(*console);
    QVERIFY(toolSwitch->isVisible());
    QCOMPARE(toolSwitch->size(), QSize(32, 32));
    // Centred at the top: (800 - 32) / 2 = 384, with 4 px above.
    QCOMPARE(toolSwitch->pos(), QPoint(384, 4));
    QCOMPARE(toolSwitch->focusPolicy(), Qt::NoFocus);

    auto *row = panel->findChild<QWidget *>(QStringLiteral("buttonsRow"));
    QVERIFY(row);
    QStringList names;
    // Walks the layout rather than the child list, so the comparison covers the left-to-right
    // order too. Each entry has to be a widget, as a spacer or nested layout would give a null
    // pointer here.
    for (int i = 0; i < row->layout()->count(); ++i)
        names << row->layout()->itemAt(i)->widget()->objectName();
    QCOMPARE(names,
             (QStringList{"flowDragHandle", "btnAtx", "btnKeyboard", "btnMouse", "btnUdiskSwitch", "recordButtonColumn",
                          "btnSnap", "btnSettings", "btnInfo", "btnMultiWindow", "btnFullscreen", "btnCancel"}));
    auto *column = row->findChild<QWidget *>(QStringLiteral("recordButtonColumn"));
    QCOMPARE(column->layout()->itemAt(0)->widget()->objectName(), QStringLiteral("btnRecord"));
    auto *seconds = qobject_cast<QLabel *>(column->layout()->itemAt(1)->widget());
    QCOMPARE(seconds->objectName(), QStringLiteral("recordElapsedLabel"));
    QCOMPARE(seconds->text(), QStringLiteral("0"));
    QVERIFY(seconds->isHidden());
    QCOMPARE(panel->findChild<QWidget *>(QStringLiteral("keyboardAnchor"))->height(), 2);

    const QList<QPushButton *> buttons = panel->findChildren<QPushButton *>();
    // The search is recursive: of the row's 12 entries the grip and the record column are no
    // buttons, which leaves 10, and btnRecord inside the column makes 11.
    QCOMPARE(buttons.size(), 11);
    for (const QPushButton *b : buttons) {
        // A button without a focus policy doesn't take the keyboard focus when it is clicked.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(b->text().isEmpty());
        // 24 x 24 and the style sheet's 1 px border around its 24 px minimum.
        QCOMPARE(b->size(), QSize(26, 26));
        QCOMPARE(b->iconSize(), QSize(24, 24));
        QVERIFY(b->isFlat());
        QVERIFY(!b->icon().isNull());
    }
    QCOMPARE(button("btnCancel")->toolTip(), QStringLiteral("隐藏工具栏"));
    QCOMPARE(button("btnAtx")->toolTip(), QStringLiteral("设备设置：视频设备、串口、波特率等"));
    // What the tip says while the device info cache is empty.
    QCOMPARE(button("btnUdiskSwitch")->toolTip(), QStringLiteral("U盘方向: Host/非目标 (点击切换为 Target)"));
}

void TstToolPanel::missingIconGivesStandardIcon()
{
    // Has to be announced before the call that logs it. The text must match exactly, and the test
    // fails if the message never comes.
    QTest::ignoreMessage(QtDebugMsg, "[OrbelVideo] 无法加载图标: :/images/device/no-such.png ，使用系统标准图标");
    QPushButton *b = A::makeFlowPanelButton(*console, QStringLiteral("btnMissing"), QStringLiteral("no-such.png"));
    // A child added to a window that is already shown stays hidden until it is shown itself.
    b->show();
    QCOMPARE(b->size(), QSize(24, 24));
    QCOMPARE(iconImage(b->icon()), iconImage(console->style()->standardIcon(QStyle::SP_FileIcon)));
    QVERIFY(b->isVisible());
}

void TstToolPanel::greenPixmap()
{
    // One opaque red pixel and one fully transparent pixel: the smallest picture that tells
    // recolouring from filling.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 10, 10, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QImage green =
        OrbelVideo::createGreenPixmap(QPixmap::fromImage(image)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(green.size(), QSize(2, 1));
    // The opaque pixel takes the green whatever its own colour was, and keeps its alpha.
    QCOMPARE(green.pixel(0, 0), qRgba(0x4C, 0xAF, 0x50, 255));
    // Only the alpha is checked, because the colour of a fully transparent pixel can't be seen.
    // The icon's outline depends on it staying 0.
    QCOMPARE(qAlpha(green.pixel(1, 0)), 0);
}

void TstToolPanel::udiskIconFollowsCachedDirection()
{
    QByteArray payload(32, '\0');
    // Byte 24 carries the direction: 1 gives the Target tip and usb-b.png, 2 further down gives
    // the Host tip and usb-t.png.
    payload[24] = 1;
    ZvProtocol::updateGlobalDeviceInfoCache(payload);
    // The start-up serial connection announces its port: the icon is refreshed.
    emit console->uartConfigLoaded(QStringLiteral("ttyACM0"), DEFAULT_BAUD_RATE);
    QPushButton *udisk = button("btnUdiskSwitch");
    QCOMPARE(udisk->toolTip(), QStringLiteral("U盘方向: Target/目标机 (点击切换为 Host)"));
    QCOMPARE(iconImage(udisk->icon()), iconImage(QIcon(QStringLiteral(":/images/device/usb-b.png"))));
    payload[24] = 2;
    ZvProtocol::updateGlobalDeviceInfoCache(payload);
    // Called directly this time, without the signal. The cache has to be updated first, since the
    // refresh reads the direction from it.
    console->updateUdiskSwitchButtonIcon();
    QCOMPARE(udisk->toolTip(), QStringLiteral("U盘方向: Host/非目标 (点击切换为 Target)"));
    QCOMPARE(iconImage(udisk->icon()), iconImage(QIcon(QStringLiteral(":/images/device/usb-t.png"))));
}

void TstToolPanel::switchClickTogglesPanelAndCancelHidesIt()
{
    QPushButton *toolSwitch = A::toolSwitch(*console);
    QTest::mouseClick(toolSwitch, Qt::LeftButton, {}, QPoint(16, 16));
    QWidget *panel = A::flowPanel(*console);
    QVERIFY(panel->isVisible());
    QVERIFY(A::flowPanelVisible(*console));
    // Panel and switch take turns: opening one hides the other, and btnCancel swaps them back.
    QVERIFY(toolSwitch->isHidden());
    QCOMPARE(panel->y(), 4);
    // 400 is half the console's width; the 1 px covers the rounding in centreX.
    QVERIFY(qAbs(centreX(panel) - 400) <= 1);
    QVERIFY(!A::toolSwitchAnchor(*console).custom);

    QTest::mouseClick(button("btnCancel"), Qt::LeftButton);
    QVERIFY(panel->isHidden());
    QVERIFY(!A::flowPanelVisible(*console));
    QVERIFY(toolSwitch->isVisible());
    QCOMPARE(toolSwitch->pos(), QPoint(384, 4));
    // Opening and closing alone write no anchor, so the switch keeps its default place.
    QVERIFY(!storedValue(QStringLiteral("toolSwitchHasCustomPos")).isValid());
}

void TstToolPanel::rightPressReachesSwitch()
{
    QPushButton *toolSwitch = A::toolSwitch(*console);
    // Counts the presses that get as far as the switch, which tells apart those the console lets
    // through from those it takes for itself.
    EventSpy presses(toolSwitch, QEvent::MouseButtonPress);
    QTest::mousePress(toolSwitch, Qt::RightButton, {}, QPoint(16, 16));
    QTest::mouseRelease(toolSwitch, Qt::RightButton, {}, QPoint(16, 16));
    QCOMPARE(presses.count, 1);
    QVERIFY(!A::flowPanelVisible(*console));
    // A left press is the console's: the button never sees it.
    QTest::mousePress(toolSwitch, Qt::LeftButton, {}, QPoint(16, 16));
    QTest::mouseRelease(toolSwitch, Qt::LeftButton, {}, QPoint(16, 16));
    // Still the one right press, although the left click did open the panel.
    QCOMPARE(presses.count, 1);
    QVERIFY(A::flowPanelVisible(*console));
}

void TstToolPanel::smallMoveIsAClick()
{
    QPushButton *toolSwitch = A::toolSwitch(*console);
    // The move below is one pixel short of this distance: with a distance of 10, the press at x =
    // 10 is released at x = 19 and still counts as a click.
    const int d = QApplication::startDragDistance();
    QTest::mousePress(toolSwitch, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(toolSwitch, QPoint(10 + d - 1, 10));
    QVERIFY(!A::toolSwitchDragging(*console));
    QTest::mouseRelease(toolSwitch, Qt::LeftButton, {}, QPoint(10 + d - 1, 10));
    QCOMPARE(toolSwitch->pos(), QPoint(384, 4));
    QVERIFY(A::flowPanelVisible(*console));
    QVERIFY(!storedValue(QStringLiteral("toolSwitchRelX")).isValid());
}

void TstToolPanel::switchDragStoresAnchorKeptAcrossResizeAndRestart()
{
    QPushButton *toolSwitch = A::toolSwitch(*console);
    // Moves and releases at points of the console (the switch moves under the cursor).
    const auto moveTo = [toolSwitch](const QPoint &p) { QTest::mouseMove(toolSwitch, toolSwitch->mapFromParent(p)); };
    // The local point is worked out at each call, because the last move shifted the switch: with
    // the switch at (284, 104), console point (210, 310) becomes (-74, 206).
    const auto releaseAt = [toolSwitch](const QPoint &p) {
        QTest::mouseRelease(toolSwitch, Qt::LeftButton, {}, toolSwitch->mapFromParent(p));
    };
    // Grabbed 10 px right of and below its top-left.
    QTest::mousePress(toolSwitch, Qt::LeftButton, {}, QPoint(10, 10));
    moveTo(QPoint(294, 114));
    QVERIFY(A::toolSwitchDragging(*console));
    // The grab offset is kept: (294, 114) less (10, 10).
    QCOMPARE(toolSwitch->pos(), QPoint(284, 104));
    moveTo(QPoint(210, 310));
    releaseAt(QPoint(210, 310));
    QCOMPARE(toolSwitch->pos(), QPoint(200, 300));
    // A release that ends a drag must not count as a click too, or each drag would open the panel.
    QVERIFY(!A::flowPanelVisible(*console));
    QVERIFY(!A::toolSwitchDragging(*console));
    QCOMPARE(storedValue(QStringLiteral("toolSwitchHasCustomPos")).toBool(), true);
    // The anchor is the switch's top-left as a share of the console's size: 200 / 800 = 0.25 and
    // 300 / 600 = 0.5.
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelX")).toDouble(), 0.25);
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelY")).toDouble(), 0.5);

    console->resize(400, 300);
    // The shares applied to the new size: 0.25 * 400 = 100 and 0.5 * 300 = 150.
    QCOMPARE(toolSwitch->pos(), QPoint(100, 150));

    // Beyond the bottom right edge: stopped there.
    QTest::mousePress(toolSwitch, Qt::LeftButton, {}, QPoint(10, 10));
    moveTo(QPoint(900, 900));
    releaseAt(QPoint(900, 900));
    // The whole switch stays inside: 400 - 32 = 368 and 300 - 32 = 268.
    QCOMPARE(toolSwitch->pos(), QPoint(368, 268));
    // Stored from the place where the switch stopped, not from the cursor at 900, so the share
    // stays below 1.
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelX")).toDouble(), 368.0 / 400);
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelY")).toDouble(), 268.0 / 300);

    // A new console reads the anchor.
    parent.reset();
    makeConsole();
    // The new console is 800 x 600 again: 368 / 400 * 800 = 736 and 268 / 300 * 600 = 536.
    QCOMPARE(A::toolSwitch(*console)->pos(), QPoint(736, 536));
}

void TstToolPanel::gripDragMovesPanelAndReanchorsSwitch()
{
    A::clickToolSwitch(*console);
    QWidget *panel = A::flowPanel(*console);
    const QPoint opened = panel->pos();
    auto *grip = panel->findChild<QWidget *>(QStringLiteral("flowDragHandle"));
    // Moves and releases at points of the console (the grip moves under the cursor).
    const QPoint pressed = grip->mapTo(console, QPoint(5, 5));
    // Mapped afresh for each event, as the grip travels with the panel.
    const auto at = [this, grip](const QPoint &p) { return grip->mapFrom(console, p); };
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(grip, at(pressed + QPoint(0, 100)));
    QCOMPARE(panel->pos(), opened + QPoint(0, 100));
    // Far beyond the right edge: the panel stops there.
    QTest::mouseMove(grip, at(pressed + QPoint(2000, 100)));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, at(pressed + QPoint(2000, 100)));
    // Only x is held back by the edge; y still follows the cursor, 4 + 100 = 104.
    QCOMPARE(panel->pos(), QPoint(800 - panel->width(), 104));
    QCOMPARE(storedValue(QStringLiteral("toolSwitchHasCustomPos")).toBool(), true);
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelY")).toDouble(), 104.0 / 600);
    // The switch is anchored centred on the panel: the panel's centre less half the 32 px switch,
    // over the console's width. A 400 px panel would give (800 - 200 - 16) / 800 = 0.73.
    const double relX = (800 - panel->width() / 2.0 - 16) / 800;
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelX")).toDouble(), relX);

    QTest::mouseClick(button("btnCancel"), Qt::LeftButton);
    QPushButton *toolSwitch = A::toolSwitch(*console);
    QVERIFY(toolSwitch->isVisible());
    // The panel is hidden by now but keeps its geometry, so its centre can still be compared.
    QVERIFY(qAbs(centreX(toolSwitch) - centreX(panel)) <= 1);
    QCOMPARE(toolSwitch->y(), 104);
    // Opened again, the panel is where it was left.
    A::clickToolSwitch(*console);
    QCOMPARE(panel->pos(), QPoint(800 - panel->width(), 104));
}

void TstToolPanel::gripClickChangesNothing()
{
    A::clickToolSwitch(*console);
    QWidget *panel = A::flowPanel(*console);
    const QPoint opened = panel->pos();
    auto *grip = panel->findChild<QWidget *>(QStringLiteral("flowDragHandle"));
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(5, 5));
    // A wobble of 1 px right and 2 px down, too small to start a drag.
    QTest::mouseMove(grip, QPoint(6, 7));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(panel->pos(), opened);
    // Neither the anchor in memory nor the stored one may change.
    QVERIFY(!A::toolSwitchAnchor(*console).custom);
    QVERIFY(!storedValue(QStringLiteral("toolSwitchHasCustomPos")).isValid());
}

void TstToolPanel::storedNaNReadsAsDefault()
{
    // The console made by init has already read the empty settings, so a new one is needed to see
    // the values written below.
    parent.reset();
    {
        // The inner scope ends the QSettings object, which writes its pending changes, before the
        // new console reads them.
        const std::unique_ptr<QSettings> settings = openAppSettings();
        settings->setValue(QStringLiteral("OrbelVideo/toolSwitchHasCustomPos"), true);
        settings->setValue(QStringLiteral("OrbelVideo/toolSwitchRelX"), std::numeric_limits<double>::quiet_NaN());
        // The other non-finite case, given as text instead of a double.
        settings->setValue(QStringLiteral("OrbelVideo/toolSwitchRelY"), QStringLiteral("inf"));
    }
    makeConsole();
    const ToolSwitchAnchor anchor = A::toolSwitchAnchor(*console);
    QVERIFY(anchor.custom);
    // Each unusable share falls back on its own, to 0.5 across and 0 down, while the custom flag
    // is kept.
    QCOMPARE(anchor.relX, 0.5);
    QCOMPARE(anchor.relY, 0.0);
    // 0.5 * 800 = 400 and 0 * 600 = 0, which differs from the (384, 4) of a switch without a
    // custom place.
    QCOMPARE(A::toolSwitch(*console)->pos(), QPoint(400, 0));
}

void TstToolPanel::buttonsReachTheirHandlers()
{
    A::clickToolSwitch(*console);
    QTest::mouseClick(button("btnSnap"), Qt::LeftButton);
    // With no video running the snapshot handler answers with a box, so exactly one entry shows
    // that the click reached it once.
    QCOMPARE(boxes, QStringList{QStringLiteral("截图:视频未就绪")});
}

void TstToolPanel::multiWindowButton()
{
    A::clickToolSwitch(*console);
    QSignalSpy grid(console, &OrbelVideo::previewGridRequested);
    // The accessor returns a reference, so this sets the console's own flag, which decides what
    // the button does.
    A::multiSameDisplay(*console) = true;
    QTest::mouseClick(button("btnMultiWindow"), Qt::LeftButton);
    QCOMPARE(grid.count(), 1);
    QVERIFY(console->isVisible());

    A::multiSameDisplay(*console) = false;
    QTest::mouseClick(button("btnMultiWindow"), Qt::LeftButton);
    // With the flag off the console hides itself and asks for no grid, so the count stays at 1.
    QCOMPARE(grid.count(), 1);
    QVERIFY(console->isHidden());
    console->showVideoDisplay();
    QVERIFY(console->isVisible());
}

void TstToolPanel::popupsHideOnMoveNotOnResize()
{
    LogCapture log;
    console->closePopupWindows();
    // With no popup open the call logs its opening line and nothing else.
    QCOMPARE(log.messages, QStringList{QStringLiteral("[closePopupWindows] 关闭所有浮动窗口")});

    mouse mousePanel;
    NewSoftKeyboard keyboard;
    for (QWidget *w : {static_cast<QWidget *>(&mousePanel), static_cast<QWidget *>(&keyboard)})
        w->show();
    // The console is only lent these stack objects; they have to be taken back before the test
    // returns.
    A::mouseControl(*console) = &mousePanel;
    A::softKeyboard(*console) = &keyboard;
    A::clickToolSwitch(*console);

    // The popups survive a resize, unlike the move further down.
    console->resize(700, 500);
    QVERIFY(mousePanel.isVisible());
    QVERIFY(keyboard.isVisible());
    // The keyboard follows the panel: centred on the console, under the panel's bottom edge.
    const QPoint centre = console->mapToGlobal(QPoint(350, 250));
    QWidget *panel = A::flowPanel(*console);
    QCOMPARE(keyboard.pos(),
             QPoint(centre.x() - keyboard.width() / 2, panel->mapToGlobal(QPoint(0, panel->height())).y()));

    // Drops the earlier lines, so those found below come from the move.
    log.messages.clear();
    console->move(20, 30);
    QVERIFY(mousePanel.isHidden());
    QVERIFY(keyboard.isHidden());
    QVERIFY(panel->isVisible());
    QVERIFY(log.contains(QStringLiteral("  - 鼠标UI已关闭")));
    QVERIFY(log.contains(QStringLiteral("  - 新软键盘已关闭")));
    QVERIFY(log.contains(QStringLiteral("[OrbelVideo::moveEvent] 窗口移动，关闭所有浮动窗口: QPoint(0,0) -> "
                                        "QPoint(20,30)")));
    // The popups are destroyed at the end of this function, before cleanup deletes the console,
    // which must not find pointers to them then.
    A::mouseControl(*console) = nullptr;
    A::softKeyboard(*console) = nullptr;
}

void TstToolPanel::popupPlacementUnderPanel()
{
    const QPoint centre = console->mapToGlobal(QPoint(400, 300));
    PopupPlacement hidden = A::popupPlacement(*console, 300);
    // With the panel hidden the popup is centred across, 300 / 2 = 150 to the left, and starts 50
    // px below the console's centre.
    QCOMPARE(hidden.topLeft, centre + QPoint(-150, 50));
    QVERIFY(!hidden.underFlowPanel);

    A::clickToolSwitch(*console);
    QWidget *panel = A::flowPanel(*console);
    // An odd width rounds down: 301 / 2 = 150, the same shift as for 300.
    const PopupPlacement under = A::popupPlacement(*console, 301);
    QCOMPARE(under.topLeft, QPoint(centre.x() - 150, panel->mapToGlobal(QPoint(0, panel->height())).y()));
    QVERIFY(under.underFlowPanel);
}

void TstToolPanel::dialogCentredUnderPanel()
{
    A::clickToolSwitch(*console);
    QWidget *panel = A::flowPanel(*console);
    // The middle of the panel's bottom edge, where the dialog's top edge has to be centred.
    const QPoint anchor = panel->mapToGlobal(QPoint(panel->width() / 2, panel->height()));
    QWidget dialog;
    dialog.resize(200, 100);
    console->centerPopupWindow(&dialog);
    // Half the dialog's 200 px to the left; its top touches the panel's bottom edge.
    QCOMPARE(dialog.pos(), anchor - QPoint(100, 0));

    // Larger than the screen: at its top-left.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    dialog.resize(screen.size() + QSize(100, 100));
    console->centerPopupWindow(&dialog);
    // Centring would put the top-left corner off the screen; keeping that corner visible comes
    // first.
    QCOMPARE(dialog.pos(), screen.topLeft());
    // A null dialog has to be accepted; the check is that the call returns.
    console->centerPopupWindow(nullptr);
}

void TstToolPanel::tenthResourceReportCleansUp()
{
    LogCapture log;
    // One call short of the clean-up, so the tenth call below is the one that must trigger it.
    for (int i = 0; i < 9; ++i)
        A::monitorMemoryUsage(*console);
    QCOMPARE(log.count(QStringLiteral("[内存监控] === 当前资源使用情况 ===")), 9);
    QCOMPARE(log.count(QStringLiteral("[内存清理]")), 0);
    // The panel counts as present even while hidden, as it is built along with the console.
    QVERIFY(log.contains(QStringLiteral("  浮动面板: 存在")));
    QVERIFY(log.contains(QStringLiteral("  鼠标控制窗口: 不存在")));
    QVERIFY(log.contains(QStringLiteral("  视频帧格式: 无")));
    A::monitorMemoryUsage(*console);
    QCOMPARE(log.count(QStringLiteral("[内存清理] 开始执行内存清理...")), 1);
    QCOMPARE(log.count(QStringLiteral("[内存清理] 硬解码零拷贝渲染内存清理完成")), 1);
}

void TstToolPanel::destructionCleansUpPanel()
{
    // Set up before the reset, since the lines wanted are logged while the console is being
    // destroyed.
    LogCapture log;
    parent.reset();
    console = nullptr;
    const int first = log.messages.indexOf(QStringLiteral("[OrbelVideo] 开始清理弹出窗口资源"));
    // indexOf gives -1 for a missing line, which must be ruled out before the index is used below.
    QVERIFY(first >= 0);
    // Taking three lines in a row also proves that nothing else is logged between them.
    QCOMPARE(
        log.messages.mid(first, 3),
        (QStringList{QStringLiteral("[OrbelVideo] 开始清理弹出窗口资源"), QStringLiteral("[OrbelVideo] 浮动面板已清理"),
                     QStringLiteral("[OrbelVideo] 弹出窗口资源清理完成")}));
    // A missing line fails here as well, since -1 is not greater than first.
    QVERIFY(log.messages.indexOf(QStringLiteral("[OrbelVideo] 强制垃圾回收完成")) > first);
}

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
ZV_TEST_MAIN(TstToolPanel)
#include "tst_tool_panel.moc"
