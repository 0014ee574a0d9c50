// Full screen: the console leaves its place in the device window for a frameless window over the
// whole screen its window stands on, and comes back into the same parent at the same place, by
// its button or when the window system ends full screen. Every leave reopens the camera, except
// during a recording, which keeps running.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <QTimer>
#include <QWindow>

#include <utility>

#define FULLSCREEN_DEBUG qCDebug(zvConsole).noquote()

namespace {

const char *yesNo(bool value)
{
    return value ? "true" : "false";
}

}   // namespace

void OrbelVideo::onFullscreenButtonClicked()
{
    toggleFullScreen();
}

void OrbelVideo::onBtnFullScreenClicked()
{
    FULLSCREEN_DEBUG << "[UI] 全屏按钮点击";
    toggleFullScreen();
}

void OrbelVideo::toggleFullScreen(QWidget *)
{
    FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Current fullscreen state:" << yesNo(fullScreenActive)
                     << "isFullScreen():" << yesNo(isFullScreen());
    if (fullScreenActive)
        leaveFullScreen();
    else
        enterFullScreen();
}

// The index in QGuiApplication::screens(), -1 when no screen holds the window or the console.
int OrbelVideo::chooseFullScreenScreen() const
{
    const QWidget *top = window();
    const QPoint topLeft = top->mapToGlobal(QPoint(0, 0));
    const QPoint windowCentre = topLeft + QPoint(top->width() / 2, top->height() / 2);
    const QPoint consoleCentre = mapToGlobal(QPoint(width() / 2, height() / 2));
    QList<QRect> rects;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        rects << screen->geometry();
    const int index = fullScreenScreenIndex(rects, windowCentre, consoleCentre, topLeft);
    if (index >= 0)
        FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Using screen:" << screens.at(index)->name() << "at"
                         << screens.at(index)->geometry() << "for fullscreen (window was at" << topLeft << ")";
    return index;
}

void OrbelVideo::enterFullScreen()
{
    FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Entering fullscreen mode";
    if (isFullScreen()) {
        FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] macOS: 检测到残留的全屏状态，先退出";
        showNormal();
        QCoreApplication::processEvents();
    }
    fullScreenSavedParent = parentWidget();
    fullScreenSavedGeometry = geometry();
    const int index = chooseFullScreenScreen();
    QScreen *screen = index >= 0 ? QGuiApplication::screens().at(index) : QGuiApplication::primaryScreen();
    if (index < 0)
        FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Could not determine current screen, falling back to "
                            "primary screen";

    setParent(nullptr);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (screen) {
        setGeometry(screen->geometry());
        FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Set geometry to screen:" << screen->geometry();
    }
    show();
    setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    showFullScreen();

    QTimer::singleShot(50, this, [this] {
        updateFlowPanelAfterFullScreen("[OrbelVideo::toggleFullScreen] macOS: 第一次延迟更新 flowPanel 位置");
    });
    QTimer::singleShot(200, this, [this] {
        updateFlowPanelAfterFullScreen(
            "[OrbelVideo::toggleFullScreen] macOS: 第二次延迟更新 flowPanel 位置（确保菜单栏状态稳定）");
    });
    if (screen) {
        QScreen *now = QGuiApplication::screenAt(mapToGlobal(QPoint(width() / 2, height() / 2)));
        if (now && now != screen)
            FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] WARNING: Widget ended up on" << now->name()
                             << "instead of target screen" << screen->name();
    }
    fullScreenActive = true;
}

void OrbelVideo::updateFlowPanelAfterFullScreen(const char *log)
{
    if (!fullScreenActive || !flowPanel || !flowPanel->isVisible())
        return;
    updateChildWidgetsPosition();
    FULLSCREEN_DEBUG << log;
}

void OrbelVideo::leaveFullScreen()
{
    FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Exiting fullscreen mode";
    fullScreenLeaving = true;
    showNormal();
    QCoreApplication::processEvents();
    if (fullScreenSavedParent) {
        returnFromFullScreen();
    } else {
        showNormal();
        FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] No original parent, just showing normal";
    }
    fullScreenLeaving = false;
    fullScreenActive = false;
}

// Back into the kept parent at the kept place; the focus follows 50 ms later.
void OrbelVideo::returnFromFullScreen()
{
    QWidget *parent = std::exchange(fullScreenSavedParent, nullptr);
    setParent(parent);
    // Taking the active full-screen window into another window hands Qt's focus window to that
    // window without making it the active one: the keys would reach no widget.
    if (!QApplication::activeWindow() && window()->windowHandle()
        && window()->windowHandle() == QGuiApplication::focusWindow())
        QApplication::setActiveWindow(window());
    setWindowFlags(Qt::Widget);
    showNormal();
    QCoreApplication::processEvents();
    setGeometry(fullScreenSavedGeometry);
    show();
    QTimer::singleShot(50, this, &OrbelVideo::restoreFocusAfterFullScreen);
}

void OrbelVideo::restoreFocusAfterFullScreen()
{
    QWidget *top = window();
    FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Reactivating top-level window to restore focus chain";
    top->activateWindow();
    top->raise();
    setFocus(Qt::OtherFocusReason);
    if (flowPanel && flowEnabled && flowPanelVisible) {
        setFlowPanelVisible(true);
        flowPanel->setEnabled(true);
    }
    // The full-screen button left the pointer behind in the full-screen window: no leave follows it.
    if (btnFullscreen && btnFullscreen->testAttribute(Qt::WA_UnderMouse)
        && !btnFullscreen->rect().contains(btnFullscreen->mapFromGlobal(QCursor::pos()))) {
        btnFullscreen->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(btnFullscreen, &leave);
        btnFullscreen->update();
    }
    FULLSCREEN_DEBUG << "[OrbelVideo::toggleFullScreen] Window activation and focus restoration completed";
}

// Run by the window-state change that ends full screen. A running recording keeps the camera:
// closing it would stop and discard the recording. Without a camera id there is nothing to
// reopen, and an open of the empty id would end the wait for a lost device.
void OrbelVideo::handleFullScreenExit()
{
    FULLSCREEN_DEBUG << "[OrbelVideo::handleFullScreenExit] Executing delayed full screen exit tasks.";
    if (isRecording) {
        FULLSCREEN_DEBUG << "[OrbelVideo::handleFullScreenExit] 录制进行中：保留相机与录制，不重新打开相机";
        return;
    }
    if (m_currentDeviceId.isEmpty())
        return;
    closeCamera(true);
    openCamera(m_currentDeviceId);
}

// The window system ended full screen (not the button): the console goes back as by the button.
void OrbelVideo::returnAfterOutsideFullScreenExit()
{
    if (fullScreenLeaving || fullScreenActive || !isWindow() || !fullScreenSavedParent)
        return;
    FULLSCREEN_DEBUG << "[OrbelVideo::handleFullScreenExit] 全屏由窗口系统结束，控制台回到原位置";
    returnFromFullScreen();
}
