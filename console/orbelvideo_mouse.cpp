// Mouse forwarding: events over the picture become CH9329 absolute-mouse frames on the current
// device's link. Presses, releases and wheel turns go out at once; moves are coalesced into one
// pending position that a single shot of mouseThrottleInterval sends, always the newest.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "console/mouse.h"
#include "console/mouse_mapping.h"
#include "link/ch9329.h"
#include "link/uart_manager.h"

#include <QDebug>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#define MOUSE_DEBUG qCDebug(zvConsole).noquote()

namespace {

// One press in 500 writes the geometry line, so ordinary clicking does not flood the log.
constexpr int kPressDebugEvery = 500;

MouseBorders bordersOf(const image_blank_info &info)
{
    // The initialiser is positional: top, left, bottom, right, which is not the left, top, right,
    // bottom order of Qt's margins.
    return MouseBorders{info.top, info.left, info.bottom, info.right};
}

QPoint eventPoint(const QSinglePointEvent *event)
{
    return event->position().toPoint();   // halves away from zero
}

}   // namespace

bool OrbelVideo::convertMousePositionToVideoCoordinates(const QPoint &pos, int &x, int &y, int &validWidth,
                                                        int &validHeight)
{
    // Mapped into a local first: the caller's four values are written only when the mapping
    // succeeds and stay as they were when it fails.
    MouseVideoPoint point;
    if (!mapMousePositionToVideoCoordinates(pos, getActualVideoDisplayRect(), videoResolution, bordersOf(image_info),
                                            point))
        return false;
    x = point.x;
    y = point.y;
    validWidth = point.validWidth;
    validHeight = point.validHeight;
    return true;
}

// ---- events ----

void OrbelVideo::mouseMoveEvent(QMouseEvent *event)
{
    MouseVideoPoint p;
    // The order of the tests matters: the mapping fills p, and isInsideValidArea() then reads it.
    // Only the foreground is checked here; the other grounds for refusing input are checked when
    // the frame is sent.
    if (isAppReallyInForeground()
        && convertMousePositionToVideoCoordinates(eventPoint(event), p.x, p.y, p.validWidth, p.validHeight)
        && isInsideValidArea(p)) {
        lastMouseTargetX = p.x;
        lastMouseTargetY = p.y;
        // Started only while idle. Restarting it on each move would put off its timeout for as
        // long as the mouse keeps moving.
        if (!mouseStatusFlushTimer->isActive())
            mouseStatusFlushTimer->start();
        // Overwrites a position not yet sent: moves to (10,10), (12,11) and (15,13) within one
        // interval leave just (15,13) to send. The buttons are stored with it, so a drag stays a
        // drag.
        pendingMousePos = QPoint(p.x, p.y);
        pendingMouseButtons = mouseHeldButtons(event->buttons());
        mouseMovePending = true;
        // With the throttle off the position goes out within this event. Otherwise a shot already
        // running is left alone, so a steady stream of moves cannot postpone it.
        if (!mouseThrottleEnabled)
            processThrottledMouseEvent();
        else if (!mouseThrottleTimer->isActive())
            mouseThrottleTimer->start(mouseThrottleInterval);
    }
    QWidget::mouseMoveEvent(event);
}

void OrbelVideo::mousePressEvent(QMouseEvent *event)
{
    // Taken once and used twice: Inactive ends the handling here, while the other refusals still
    // flush, record the position and refresh the watermark, and only hold back the frame.
    const InputRefusal refusal = inputRefusal();
    if (refusal == InputRefusal::Inactive) {
        MOUSE_DEBUG << "[鼠标事件] 应用在后台，跳过鼠标按下处理";
        QWidget::mousePressEvent(event);
        return;
    }
    MouseVideoPoint p;
    if (!convertMousePositionToVideoCoordinates(eventPoint(event), p.x, p.y, p.validWidth, p.validHeight)) {
        QWidget::mousePressEvent(event);
        return;
    }
    static int pressCounter = 0;
    // The counter is static, so all consoles share it. It counts presses that map to the picture:
    // the 500th logs and sets it back to 0.
    if (++pressCounter >= kPressDebugEvery) {
        pressCounter = 0;
        const QSize source = mouseSourceSize(videoResolution);
        MOUSE_DEBUG << "[MousePress Debug] 源尺寸:" << source << "边框 T/L/B/R:" << image_info.top << image_info.left
                    << image_info.bottom << image_info.right << "有效区域:" << p.validWidth << "x" << p.validHeight
                    << "目标点:" << p.x << p.y;
    }
    // The pending move has to go before the press. It carries the buttons held before this press,
    // so if the timer sent it afterwards, a value of 0 would let the new button go on the target.
    flushPendingMouseMove();
    if (isInsideValidArea(p) && refusal != InputRefusal::NoDevice) {
        if (refusal == InputRefusal::None)
            sendMouseCoordinates(p.x, p.y, mousePressButtons(event->button(), event->buttons()), 0);
    } else {
        MOUSE_DEBUG << QStringLiteral("[鼠标坐标] 坐标超出有效区域: (%1,%2) 有效区域: %3x%4，按键: %5")
                           .arg(p.x)
                           .arg(p.y)
                           .arg(p.validWidth)
                           .arg(p.validHeight)
                           .arg(QString::fromUtf8(mouseButtonName(event->button())));
    }
    // Recorded even when no frame went out. releaseHeldMouseButtonsOnTarget() later lets buttons
    // go at this point.
    lastMouseTargetX = p.x;
    lastMouseTargetY = p.y;
    updateWatermark();
    QWidget::mousePressEvent(event);
}

// A release ending outside the picture goes out at the nearest point of the picture, and a move
// still pending goes out before it, so that the button never stays down on the target.
void OrbelVideo::mouseReleaseEvent(QMouseEvent *event)
{
    const InputRefusal refusal = inputRefusal();
    if (refusal == InputRefusal::Inactive) {
        MOUSE_DEBUG << "[鼠标事件] 应用在后台，跳过鼠标释放处理";
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = clampToDisplayRect(eventPoint(event), getActualVideoDisplayRect());
    MouseVideoPoint p;
    if (convertMousePositionToVideoCoordinates(pos, p.x, p.y, p.validWidth, p.validHeight)) {
        // The last stretch of a drag goes out with the button still held, and the release follows
        // it. In the other order the stale move would press the button again.
        flushPendingMouseMove();
        if (isInsideValidArea(p) && refusal == InputRefusal::None)
            sendMouseCoordinates(p.x, p.y, mouseReleaseButtons(event->button(), event->buttons()), 0);
        lastMouseTargetX = p.x;
        lastMouseTargetY = p.y;
    }
    QWidget::mouseReleaseEvent(event);
}

void OrbelVideo::wheelEvent(QWheelEvent *event)
{
    const InputRefusal refusal = inputRefusal();
    if (refusal == InputRefusal::Inactive) {
        MOUSE_DEBUG << "[滚轮事件] 应用在后台，跳过滚轮处理";
        QWidget::wheelEvent(event);
        return;
    }
    MouseVideoPoint p;
    // A wheel byte of 0 means there is nothing to scroll, and the mapping is then skipped. The
    // frame also carries the held buttons, so that scrolling during a drag does not end the drag.
    const unsigned char wheel = mouseWheelByte(event->angleDelta().y(), wheelStep);
    if (wheel != 0 && convertMousePositionToVideoCoordinates(eventPoint(event), p.x, p.y, p.validWidth, p.validHeight)
        && isInsideValidArea(p) && refusal == InputRefusal::None)
        sendMouseCoordinates(p.x, p.y, mouseHeldButtons(event->buttons()), wheel);
    QWidget::wheelEvent(event);
}

// ---- the move throttle ----

void OrbelVideo::processThrottledMouseEvent()
{
    // With nothing pending this does nothing, which lets flushPendingMouseMove() be called before
    // any press or release.
    if (!mouseMovePending)
        return;
    // The result is not looked at: a move that was refused or failed is dropped, not retried, and
    // the next move brings a newer position.
    sendThrottledMouseCoordinates();
    // Copied before the clearing below, which resets pendingMousePos to (-1,-1).
    lastSentMousePos = pendingMousePos;
    clearPendingMouseMove();
}

void OrbelVideo::sendThrottledMouseCoordinates()
{
    sendMouseCoordinates(pendingMousePos.x(), pendingMousePos.y(), pendingMouseButtons, 0);
}

void OrbelVideo::flushPendingMouseMove()
{
    // A shot left running would cut the interval of the next move short, because mouseMoveEvent()
    // does not start a timer that is already active.
    if (mouseThrottleTimer->isActive())
        mouseThrottleTimer->stop();
    processThrottledMouseEvent();
}

void OrbelVideo::clearPendingMouseMove()
{
    // The point is just a filler; mouseMovePending alone decides whether there is a move to send.
    pendingMousePos = QPoint(-1, -1);
    pendingMouseButtons = 0;
    mouseMovePending = false;
}

// ---- sending ----

bool OrbelVideo::sendMouseCoordinates(int x, int y, unsigned char buttons, unsigned char wheel)
{
    // Asked again here because a throttled move is sent later than its event, and the console may
    // have stopped accepting input in between.
    if (inputRefusal() != InputRefusal::None)
        return false;
    return writeMouseFrame(x, y, buttons, wheel);
}

bool OrbelVideo::writeMouseFrame(int x, int y, unsigned char buttons, unsigned char wheel)
{
    // Computed at sending time, not taken from the event. With a valid width of 1280, an x of 1500
    // becomes 1279. With a width of 0, the inner max keeps the upper bound at 0, since std::clamp
    // is undefined when the upper bound lies below the lower one.
    const QSize valid = mouseValidSize(videoResolution, bordersOf(image_info));
    const unsigned short screen[2] = {static_cast<unsigned short>(valid.width()),
                                      static_cast<unsigned short>(valid.height())};
    // A position mapped before the borders or the picture changed (a held button let go later)
    // stays on the target's screen.
    const unsigned short point[2] = {static_cast<unsigned short>(std::clamp(x, 0, std::max(valid.width() - 1, 0))),
                                     static_cast<unsigned short>(std::clamp(y, 0, std::max(valid.height() - 1, 0)))};
    unsigned char out[32] = {};
    // The conversion runs with the current protocol, but nothing except a CH9329 frame is passed
    // on; under another protocol the method returns false without touching the link.
    if (coord_convert(uartProtocol, coordMode, screen, point, buttons, wheel, out) < 0
        || uartProtocol != UART_PROTOCOL_CH9329)
        return false;
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty())
        return false;
    const bool ok = UartManager::instance()->getDeviceUartManager(did)->sendData(
        QByteArray(reinterpret_cast<const char *>(out), CH9329_MOUSE_FRAME_LEN));
    // Updated only after a successful send, so it holds what the target was last told. If a press
    // with 0x01 went out and its release failed, it is still 0x01, and
    // releaseHeldMouseButtonsOnTarget() still has something to release.
    if (ok)
        lastSentMouseButtons = buttons & 0x1F;
    return ok;
}

// Buttons that the last frame left down go up at the last mapped position; a pending move is dropped.
void OrbelVideo::releaseHeldMouseButtonsOnTarget()
{
    if (mouseThrottleTimer)
        mouseThrottleTimer->stop();
    // The pending move may carry held buttons; sent after the release frame, it would press them
    // again on the target.
    clearPendingMouseMove();
    if (lastSentMouseButtons == 0)
        return;
    // Cleared before the link is tested, so the held state is forgotten even when the link is gone
    // or the write fails; a second call then sends nothing.
    lastSentMouseButtons = 0;
    if (!isDeviceUartConnected())
        return;
    // Calls writeMouseFrame() directly, because sendMouseCoordinates() would ask inputRefusal()
    // and could hold back the release just when the console has lost its input. A negative last
    // position is raised to 0.
    const bool ok = writeMouseFrame(std::max(lastMouseTargetX, 0), std::max(lastMouseTargetY, 0), 0, 0);
    MOUSE_DEBUG << (ok ? "[鼠标事件] 输入焦点离开，已释放目标机上按下的鼠标键"
                       : "[鼠标事件] 输入焦点离开，释放鼠标键的数据发送失败");
}

// ---- throttle settings (no caller in the program) ----

void OrbelVideo::updateMouseThrottleSettings(int interval, int minDistance)
{
    // Zero and negative values become 1. The new interval applies from the next start of the
    // timer; a shot already running keeps its old one.
    mouseThrottleInterval = std::max(1, interval);
    mouseMinDistance = std::max(0, minDistance);
    MOUSE_DEBUG << QStringLiteral("[鼠标节流] 更新设置 - 间隔:%1ms, 最小距离:%2像素")
                       .arg(mouseThrottleInterval)
                       .arg(mouseMinDistance);
}

void OrbelVideo::enableMouseThrottle(bool enabled)
{
    // Only the change from on to off flushes: the waiting move goes out now, ahead of the moves
    // that will be sent directly from here on.
    if (!enabled && mouseThrottleEnabled)
        flushPendingMouseMove();
    mouseThrottleEnabled = enabled;
    MOUSE_DEBUG << QStringLiteral("[鼠标节流] %1").arg(enabled ? QStringLiteral("已启用") : QStringLiteral("已禁用"));
}

void OrbelVideo::setMouseThrottleInterval(int interval)
{
    // The same lower bound as in updateMouseThrottleSettings(): -5 becomes 1.
    mouseThrottleInterval = std::max(1, interval);
    MOUSE_DEBUG << QStringLiteral("[鼠标节流] 设置间隔为 %1ms").arg(mouseThrottleInterval);
}

void OrbelVideo::setMouseMinDistance(int distance)
{
    mouseMinDistance = std::max(0, distance);
    MOUSE_DEBUG << QStringLiteral("[鼠标节流] 设置最小距离为 %1像素").arg(mouseMinDistance);
}

void OrbelVideo::resetMouseThrottleSettings()
{
    mouseThrottleEnabled = true;
    mouseThrottleInterval = 1;
    mouseMinDistance = 0;
    MOUSE_DEBUG << "[鼠标节流] 已重置，间隔" << mouseThrottleInterval << "ms";
}

void OrbelVideo::updateMousePosition()
{
    // A hidden or not yet created panel is left alone; it gets its place when it is shown.
    if (!mouseControl || !mouseControl->isVisible())
        return;
    centerPopupWindow(mouseControl);
    qCDebug(zvConsole) << "[updateMousePosition] 更新鼠标控制窗口位置";
}
