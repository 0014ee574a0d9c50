// Focus, window and application state: the input gate (appActiveAndFocused), the system keyboard
// hook's starts and stops under systemHookActive, the resolution check, the popups and the tool
// panel with the window's state, and the full-screen flag. When the console loses the input, every key and button it left down on the target goes up.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "console/keyboard_hook.h"
#include "platform/gui/keyboard_tap.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <utility>

// Focus, application and window events arrive separately and may report the same change, so the
// handlers here test systemHookActive before they start or stop the hook and update it themselves.
// appActiveAndFocused is the input gate: focus and application events write it, window events only
// read it. Losing the input releases held keys and stops the hook; regaining it starts the hook at
// once or, after an application switch, with a delay. Minimising and restoring the window also
// pause and resume the resolution check.
#define FOCUS_DEBUG qCDebug(zvConsole).noquote()

namespace {

constexpr int kHookResumeDelayMs = 500;

}   // namespace

// ---- the hook ----

void OrbelVideo::startSystemKeyboardHook()
{
    ::startSystemKeyboardHook(this);
}

// The leading colons reach the free function of the same name; without them the method would call
// itself without end. Neither this nor the start touches systemHookActive, so the caller has to
// keep it in step.
void OrbelVideo::stopSystemKeyboardHook()
{
    ::stopSystemKeyboardHook();
}

bool OrbelVideo::isAppReallyInForeground() const
{
    return inputGateState().foreground();
}

InputGateState OrbelVideo::inputGateState() const
{
    const bool applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // The last two fields stay false here and are filled in by inputRefusal, so this state alone
    // says nothing about the device or its port.
    return InputGateState{applicationActive, appActiveAndFocused, false, false};
}

InputRefusal OrbelVideo::inputRefusal() const
{
    InputGateState state = inputGateState();
    const QString did = getCurrentDeviceDid();
    state.deviceKnown = !did.isEmpty();
    state.portOpen = isDeviceUartConnected(did);
    return ::inputRefusal(state);
}

// A stop queued for the next turn leaves alone a hook that was wanted again meanwhile.
void OrbelVideo::stopKeyboardHookOnNextTurn()
{
    // Callers clear systemHookActive before they queue this; with the flag still set the stop
    // would do nothing. Passing the console as context drops the call if the console is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        if (!systemHookActive)
            ::stopSystemKeyboardHook();
    });
}

void OrbelVideo::stopKeyboardHookForLayoutSwitch()
{
    if (!systemHookActive)
        return;
    // Cleared at once although the stop comes later: a focus-in in between then starts the hook
    // and sets the flag again, and the queued stop leaves it running.
    systemHookActive = false;
    stopKeyboardHookOnNextTurn();
}

void OrbelVideo::resumeKeyboardHookAfterActivation()
{
    // Tested again because half a second has passed: the focus may be gone, or a focus-in may
    // already have started the hook.
    if (!appActiveAndFocused || systemHookActive)
        return;
    FOCUS_DEBUG << "[AppState] 恢复键盘钩子";
    startSystemKeyboardHook();
    systemHookActive = true;
}

bool OrbelVideo::checkKeyboardCapturePermission() const
{
    return checkAccessibilityPermission();
}

void OrbelVideo::requestKeyboardCapturePermission()
{
    requestAccessibilityPermission();
}

void OrbelVideo::showPermissionDialog()
{
    showAccessibilityPermissionDialog();
}

// ---- focus ----

void OrbelVideo::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    appActiveAndFocused = true;
    if (!systemHookActive) {
        startSystemKeyboardHook();
        systemHookActive = true;
    }
}

void OrbelVideo::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    appActiveAndFocused = false;
    // From here on the user's key releases go to another widget, so keys still held would stay
    // down on the target.
    releaseHeldInputOnTarget();
    if (systemHookActive) {
        stopSystemKeyboardHook();
        systemHookActive = false;
    }
}

// ---- application state ----

void OrbelVideo::onApplicationStateChanged(Qt::ApplicationState state)
{
    const bool nowActive = state == Qt::ApplicationActive;
    // This is the gate's former value, not the former application state. An application that was
    // active with the focus outside the console counts as not active, and sending it to the
    // background from there runs neither branch below.
    const bool wasActive = appActiveAndFocused;
    // The console holds the input again only where it has the focus (its focus-in says so too).
    appActiveAndFocused = nowActive && hasFocus();
    if (nowActive && !wasActive) {
        FOCUS_DEBUG << "[AppState] 应用恢复前台，启动所有服务";
        // A minimised window gets no delayed start; handleWindowStateChange has its own start for
        // the restore.
        if (!systemHookActive && !(window()->windowState() & Qt::WindowMinimized)) {
            FOCUS_DEBUG << "[AppState] 延迟恢复键盘钩子（500ms），确保摄像头权限对话框优先显示";
            QTimer::singleShot(kHookResumeDelayMs, this, &OrbelVideo::resumeKeyboardHookAfterActivation);
        }
        if (resolutionCheckTimer && !resolutionCheckTimer->isActive()) {
            FOCUS_DEBUG << "[AppState] 恢复分辨率检查定时器";
            resolutionCheckTimer->start();
        }
        // flowPanelVisible is the user's wish and isVisible the actual state; only a panel that is
        // wanted, enabled and yet not showing is brought back.
        if (flowEnabled && flowPanelVisible && flowPanel && !flowPanel->isVisible()) {
            FOCUS_DEBUG << "[AppState] 恢复flowPanel显示";
            setFlowPanelVisible(true);
        }
    } else if (!nowActive && wasActive) {
        FOCUS_DEBUG << "[AppState] 应用切换到后台，停止所有服务";
        releaseHeldInputOnTarget();
        if (systemHookActive) {
            FOCUS_DEBUG << "[AppState] 停止键盘钩子";
            stopSystemKeyboardHook();
            systemHookActive = false;
        }
        if (resolutionCheckTimer && resolutionCheckTimer->isActive()) {
            FOCUS_DEBUG << "[AppState] 停止分辨率检查定时器";
            resolutionCheckTimer->stop();
        }
        closePopupWindows();
    }
}

// ---- the window ----

bool OrbelVideo::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    // The event is only logged; the base class handles it and decides the result.
    if (eventType == "mac_generic_NSEvent")
        FOCUS_DEBUG << "[nativeEvent] 收到 macOS NSEvent";
    return QWidget::nativeEvent(eventType, message, result);
}

void OrbelVideo::changeEvent(QEvent *event)
{
    // While the console is embedded, its window's changes reach it through the event filter.
    if (isWindow()) {
        if (event->type() == QEvent::ActivationChange)
            handleWindowActivationChange();
        else if (event->type() == QEvent::WindowStateChange)
            handleWindowStateChange(static_cast<const QWindowStateChangeEvent *>(event));
    }
    QWidget::changeEvent(event);
}

void OrbelVideo::handleWindowActivationChange()
{
    const bool active = isActiveWindow();
    FOCUS_DEBUG << "[OrbelVideo::changeEvent] Window activation changed. Active:" << (active ? "true" : "false");
    if (!active) {
        // Runs whether or not the hook was active, since held mouse buttons need releasing too.
        // The gate is left to the focus and application handlers.
        releaseHeldInputOnTarget();
        if (systemHookActive) {
            FOCUS_DEBUG << "[焦点管理] 窗口非激活，停止键盘钩子";
            // The flag falls now and the hook on the next turn, so a window that is active again
            // before then sets the flag anew and keeps its hook.
            systemHookActive = false;
            stopKeyboardHookOnNextTurn();
        }
    } else if (!(window()->windowState() & Qt::WindowMinimized) && appActiveAndFocused && !systemHookActive) {
        FOCUS_DEBUG << "[焦点管理] 窗口激活且应用在前台，启动键盘钩子";
        startSystemKeyboardHook();
        systemHookActive = true;
    }
}

void OrbelVideo::handleWindowStateChange(const QWindowStateChangeEvent *event)
{
    const Qt::WindowStates oldStates = event->oldState();
    const Qt::WindowStates states = window()->windowState();
    // Stores the new state and hands back the old one in a single step, so only a change from full
    // screen to not full screen counts as an exit; other state changes pass by.
    const bool wasFullScreen = std::exchange(fullScreenActive, window()->isFullScreen());
    FOCUS_DEBUG << "[OrbelVideo::changeEvent] Window state changed from" << oldStates << "to" << states;
    if (wasFullScreen && !fullScreenActive) {
        FOCUS_DEBUG << "[OrbelVideo::changeEvent] Window exited fullscreen, calling handleFullScreenExit().";
        handleFullScreenExit();
        // leaveFullScreen takes the console back itself and sets fullScreenLeaving meanwhile. For
        // any other exit the return waits a turn, because it reparents the console while this
        // window's change is still being handled.
        if (!fullScreenLeaving)
            QTimer::singleShot(0, this, &OrbelVideo::returnAfterOutsideFullScreenExit);
    }
    // Window states are flags that can be combined, so the minimised bit is tested alone: going
    // from maximised to maximised plus minimised counts as minimising, and the reverse as
    // restoring.
    const bool minimized = states & Qt::WindowMinimized;
    const bool wasMinimized = oldStates & Qt::WindowMinimized;
    if (minimized && !wasMinimized) {
        FOCUS_DEBUG << "[OrbelVideo::changeEvent] 窗口最小化，停止相关服务";
        if (systemHookActive) {
            FOCUS_DEBUG << "[OrbelVideo::changeEvent] 最小化时停止键盘钩子";
            stopSystemKeyboardHook();
            systemHookActive = false;
        }
        if (resolutionCheckTimer->isActive()) {
            FOCUS_DEBUG << "[OrbelVideo::changeEvent] 最小化时停止分辨率检查定时器";
            resolutionCheckTimer->stop();
        }
        closePopupWindows();
    } else if (!minimized && wasMinimized) {
        FOCUS_DEBUG << "[OrbelVideo::changeEvent] 窗口从最小化恢复，恢复相关服务";
        // Without the input the hook stays off after a restore; the next focus-in starts it.
        if (!systemHookActive && appActiveAndFocused) {
            FOCUS_DEBUG << "[OrbelVideo::changeEvent] 从最小化恢复时启动键盘钩子";
            startSystemKeyboardHook();
            systemHookActive = true;
        }
        if (!resolutionCheckTimer->isActive() && appActiveAndFocused) {
            FOCUS_DEBUG << "[OrbelVideo::changeEvent] 从最小化恢复时启动分辨率检查定时器";
            resolutionCheckTimer->start();
        }
    }
    // The tap is paused and resumed here rather than stopped, apart from systemHookActive. It
    // follows the current state, not the transition, and resumes only if this window is the active
    // one.
    if (keyboardHookTapActive()) {
        KeyboardTapBackend &tap = keyboardTapBackend();
        if (minimized && tap.isEnabled()) {
            FOCUS_DEBUG << "[OrbelVideo::changeEvent] 窗口最小化，暂停按键 hook";
            tap.setEnabled(false);
        } else if (!minimized && isActiveWindow() && !tap.isEnabled()) {
            FOCUS_DEBUG << "[OrbelVideo::changeEvent] 窗口从最小化恢复，重新启用按键 hook";
            tap.setEnabled(true);
        }
    }
    if (flowEnabled && flowPanelVisible && flowPanel) {
        // The window's size may have changed with its state; going through this method places the
        // open panel again for the new size and keeps the switch hidden.
        setFlowPanelVisible(true);
        flowPanel->setEnabled(true);
        flowPanel->update();
    }
    FOCUS_DEBUG << "[OrbelVideo::changeEvent] UI elements restored after window state change";
}
