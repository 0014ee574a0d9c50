// The console's popups and dialogs: the Mouse Control panel and the on-screen keyboard are placed
// under the floating tool panel and hidden when the console moves; dialogs are centred under the
// panel and kept on its screen. Also the chrome's share of the console's show and the clean-up of
// the popups at destruction.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "console/mouse.h"
#include "console/newsoftkeyboard.h"
#include "console/paramcontroldialog.h"
#include "devices/devicesettingsdialog.h"

#include "link/uart_manager.h"
#include "platform/gui/modalbox.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>

namespace {

// Tool windows without a frame that stay above the console. setWindowFlags() replaces the whole
// set, so each caller passes the complete combination.
constexpr Qt::WindowFlags kPopupFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
// The keyboard's clicks must leave the activation, and so the input, with the console.
constexpr Qt::WindowFlags kKeyboardFlags = kPopupFlags | Qt::WindowDoesNotAcceptFocus;
// The baud rate noted as the previous one while no device is selected.
constexpr int kUnknownDeviceBaud = 9600;

void setPopupWindow(QWidget *popup, Qt::WindowFlags flags)
{
    // Changing the flags hides a visible widget, so this has to run before show().
    popup->setWindowFlags(flags);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
}

// On its first show a popup leaves the console and becomes a top-level tool window of its own.
void detachPopup(QWidget *popup, Qt::WindowFlags flags, const char *tag)
{
    // Without a parent the popup is already detached. The work below is therefore done on the
    // first show and skipped on later ones.
    if (!popup->parentWidget())
        return;
    qCDebug(zvConsole).noquote() << tag << "重置为独立窗口（从父窗口:" << popup->parentWidget()->objectName() << "）";
    popup->hide();
    // From here on the console no longer owns the popup, and cleanupPopupWindows() has to delete
    // it. Dropping the parent also resets the window flags, which is why they are set again
    // afterwards.
    popup->setParent(nullptr);
    setPopupWindow(popup, flags);
    popup->setWindowOpacity(1.0);
}

}   // namespace

// ---- popups ----

void OrbelVideo::onBtnMouseClicked()
{
    // Created on the first click and then reused; later clicks just show or hide it.
    if (!mouseControl) {
        mouseControl = new mouse(this);
        mouseControl->setObjectName(QStringLiteral("mouseControl"));
        setPopupWindow(mouseControl, kPopupFlags);
        disconnect(mouseControl, &mouse::hidden, this, nullptr);
        // Hiding the panel, by this button or by closePopupWindows(), is what runs
        // updateSerialPortSettings().
        connect(mouseControl, &mouse::hidden, this, &OrbelVideo::updateSerialPortSettings);
    }
    if (mouseControl->isVisible()) {
        qCDebug(zvConsole) << "[onBtnMouseClicked] 隐藏鼠标控制窗口";
        mouseControl->hide();
    } else {
        qCDebug(zvConsole) << "[onBtnMouseClicked] 显示鼠标控制窗口";
        showMouseControl();
        initializeUartSystem(QString(), DEFAULT_BAUD_RATE);
        // The filled port list widens the panel: placed again at the width it now takes.
        if (mouseControl->layout())
            mouseControl->layout()->activate();
        // The second placement; showMouseControl() used the width from before the list was filled.
        // The layout is activated directly because it would otherwise be recomputed only in the
        // next pass of the event loop, and width() would still be the old one.
        mouseControl->move(popupPlacementUnderFlowPanel(mouseControl->width()).topLeft);
    }
    // Port and baud rate are noted after showing as well as after hiding. Without a device the
    // port is cleared, so that no value of an earlier device remains.
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        m_mousePrevPort.clear();
        m_mousePrevBaud = kUnknownDeviceBaud;
        return;
    }
    const DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(did);
    m_mousePrevPort = uart->portName;
    m_mousePrevBaud = uart->baudRate;
}

void OrbelVideo::showMouseControl()
{
    if (!mouseControl)
        return;
    detachPopup(mouseControl, kPopupFlags, "[showMouseControl]");
    mouseControl->show();
    mouseControl->raise();
    mouseControl->activateWindow();
    // Moved after show(), when the window has its real size; the placement is computed from that
    // width.
    mouseControl->move(popupPlacementUnderFlowPanel(mouseControl->width()).topLeft);
}

void OrbelVideo::toggleKeyboard()
{
    onBtnKeyboardClicked();
}

void OrbelVideo::onBtnKeyboardClicked()
{
    // Built once like the Mouse Control panel, but with flags that refuse the focus, so that
    // typing on it leaves the console active.
    if (!softKeyboard) {
        softKeyboard = new NewSoftKeyboard(this);
        softKeyboard->setObjectName(QStringLiteral("newSoftKeyboard"));
        setPopupWindow(softKeyboard, kKeyboardFlags);
        disconnect(softKeyboard, &NewSoftKeyboard::hidden, this, nullptr);
        connect(softKeyboard, &NewSoftKeyboard::hidden, this,
                [] { qCDebug(zvConsole) << "[onBtnKeyboardClicked] 软键盘已隐藏"; });
        disconnect(softKeyboard, &NewSoftKeyboard::keyPressed, this, nullptr);
        // Each key of the on-screen keyboard reaches the console through this signal.
        connect(softKeyboard, &NewSoftKeyboard::keyPressed, this, &OrbelVideo::handleKeyboardInput);
    }
    if (softKeyboard->isVisible()) {
        qCDebug(zvConsole) << "[onBtnKeyboardClicked] 隐藏软键盘窗口";
        softKeyboard->hide();
    } else {
        qCDebug(zvConsole) << "[onBtnKeyboardClicked] 显示软键盘窗口";
        showNewSoftKeyboard();
    }
}

void OrbelVideo::showNewSoftKeyboard()
{
    if (!softKeyboard)
        return;
    // Must come before the full-screen flags, because detaching sets the plain keyboard flags and
    // would overwrite them.
    detachPopup(softKeyboard, kKeyboardFlags, "[showNewSoftKeyboard]");
    // Also before show(), since setWindowFlags() hides the window. The attribute matters on macOS
    // alone, where tool windows otherwise disappear when the application is inactive.
    if (fullScreenActive) {
        softKeyboard->setWindowFlags(kKeyboardFlags | Qt::NoDropShadowWindowHint);
        softKeyboard->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
        qCDebug(zvConsole) << "[showNewSoftKeyboard] 全屏模式下使用增强的窗口标志和macOS特有属性";
    }
    softKeyboard->show();
    softKeyboard->raise();
    // Computed once the keyboard is shown, so that its width is the final one.
    const PopupPlacement place = popupPlacementUnderFlowPanel(softKeyboard->width());
    softKeyboard->move(place.topLeft);
    // Used just for the log lines below; the placement works out its own centre.
    const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
    if (place.underFlowPanel)
        qCDebug(zvConsole) << "[showNewSoftKeyboard] 使用flowPanel底部位置，Y坐标:" << place.topLeft.y();
    else
        qCDebug(zvConsole) << "[showNewSoftKeyboard] flowPanel不可见，使用OrbelVideo中心向下偏移，Y坐标:"
                           << place.topLeft.y();
    qCDebug(zvConsole) << "[showNewSoftKeyboard] 窗口已定位，X居中Y在flowPanel下方，位置:" << place.topLeft;
    qCDebug(zvConsole) << "  OrbelVideo 中心点:" << centre;
    qCDebug(zvConsole) << "  newSoftKeyboard 尺寸:" << softKeyboard->size();
    if (fullScreenActive)
        qCDebug(zvConsole)
            << "[showNewSoftKeyboard] 全屏模式下显示软键盘，使用 Qt::WA_MacAlwaysShowToolWindow 确保可见性";
}

// ---- dialogs ----

void OrbelVideo::onBtnSettingsClicked()
{
    qCDebug(zvConsole) << "[UI] 设置按钮点击";
    // The settings loaded below belong to a device, so without one the user gets a message and no
    // dialog.
    if (getCurrentDeviceDid().isEmpty()) {
        runOkBox(QMessageBox::Warning, tr("参数及控制"), tr("请先选择视频设备。"), this);
        return;
    }
    loadCursorCorrectionSettingForCurrentDevice();
    auto *dialog = new ParamControlDialog(this, this);
    centerPopupWindow(dialog);
    // Blocks in an event loop of its own until the dialog closes. deleteLater() then frees the
    // dialog once control is back in the outer loop.
    dialog->exec();
    dialog->deleteLater();
}

// No device check: the dialog itself says what is missing.
void OrbelVideo::showDeviceSettingsDialog()
{
    qCDebug(zvConsole) << "[OrbelVideo] showDeviceSettingsDialog 打开设备设置对话框";
    // The top-level window becomes the parent, so the dialog stays in front of the whole window;
    // the console is passed separately.
    QWidget *parent = window() ? window() : this;
    auto *dialog = new DeviceSettingsDialog(parent, this);
    centerPopupWindow(dialog);
    dialog->exec();
    dialog->deleteLater();
}

void OrbelVideo::closePopupWindows()
{
    qCDebug(zvConsole) << "[closePopupWindows] 关闭所有浮动窗口";
    // The tool panel is not touched: it is a child and moves with the console, while these two are
    // windows of their own.
    if (mouseControl && mouseControl->isVisible()) {
        mouseControl->hide();
        qCDebug(zvConsole) << "  - 鼠标UI已关闭";
    }
    if (softKeyboard) {
        softKeyboard->hide();
        qCDebug(zvConsole) << "  - 新软键盘已关闭";
    }
}

// Global coordinates: centred on the console, under the panel's bottom edge while the panel shows.
PopupPlacement OrbelVideo::popupPlacementUnderFlowPanel(int popupWidth) const
{
    // For a console of 1280 x 720 whose top left corner is at (100,50) on the desktop, the centre
    // is (740,410). panelBottom stays empty while the panel is hidden, which tells
    // popupUnderFlowPanel() that there is no edge to hang the popup from.
    const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
    std::optional<int> panelBottom;
    if (flowPanel && flowPanel->isVisible())
        panelBottom = flowPanel->mapToGlobal(QPoint(0, flowPanel->height())).y();
    return popupUnderFlowPanel(centre, panelBottom, popupWidth);
}

void OrbelVideo::centerPopupWindow(QWidget *popup)
{
    // The panel must exist even when it is hidden; without it the popup stays where it is. With
    // the panel hidden, the anchor is the popup's top edge: a console 720 high and a dialog 400
    // high give (720 - 400) / 2 = 160 below the console's top.
    if (!popup || !flowPanel)
        return;
    // Under the panel while it shows; with the panel collapsed, centred on the console.
    const QPoint anchor = flowPanel->isVisible()
        ? flowPanel->mapToGlobal(QPoint(flowPanel->width() / 2, flowPanel->height()))
        : mapToGlobal(QPoint(width() / 2, (height() - popup->height()) / 2));
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Filled in the order of screens, so the index found in one list is valid in the other.
    QList<QRect> rects;
    for (const QScreen *s : screens)
        rects << s->geometry();
    const int index = screenIndexAt(rects, anchor);
    // An anchor outside all screens, as when the console is dragged partly off the desktop, falls
    // back to the primary screen. That is null when no screen is connected, and the popup is then
    // not moved.
    QScreen *screen = index >= 0 ? screens.at(index) : QGuiApplication::primaryScreen();
    if (index < 0)
        qCDebug(zvConsole) << "[centerPopupWindow] 警告：无法确定 flowPanel 所在屏幕，使用主屏幕";
    if (!screen)
        return;
    const QRect geometry = screen->geometry();
    const QPoint pos = centeredUnderAnchor(anchor, popup->size(), geometry);
    popup->move(pos);
    qCDebug(zvConsole) << "[centerPopupWindow]" << popup->objectName() << "显示在 flowPanel 下方:" << pos
                       << "屏幕:" << screen->name();
    qCDebug(zvConsole) << "  flowPanel 底部中心:" << anchor << "屏幕几何:" << geometry;
}

void OrbelVideo::updateChildWidgetsPosition()
{
    // The panel goes first, because the keyboard's place is derived from the panel's bottom edge.
    if (flowPanel && flowPanel->isVisible())
        positionFlowPanelAtToolSwitchAnchor();
    if (softKeyboard && softKeyboard->isVisible()) {
        const QPoint pos = popupPlacementUnderFlowPanel(softKeyboard->width()).topLeft;
        softKeyboard->move(pos);
        qCDebug(zvConsole) << "[updateChildWidgetsPosition] 更新新软键盘位置（X居中Y在flowPanel下方）:" << pos;
    }
    if (layout())
        layout()->update();
}

void OrbelVideo::cleanupPopupWindows()
{
    qCDebug(zvConsole) << "[OrbelVideo] 开始清理弹出窗口资源";
    if (mouseControl) {
        // Disconnected before hiding, so that the hidden signal cannot call
        // updateSerialPortSettings() on a console that is being destroyed.
        disconnect(mouseControl, nullptr, this, nullptr);
        mouseControl->hide();
        // Needed because a detached popup has no parent to delete it. The pointer is cleared at
        // once, so the null checks elsewhere skip the popup while its deletion is still waiting.
        mouseControl->deleteLater();
        mouseControl = nullptr;
        qCDebug(zvConsole) << "[OrbelVideo] 鼠标控制窗口已清理";
    }
    if (softKeyboard) {
        disconnect(softKeyboard, nullptr, this, nullptr);
        softKeyboard->hide();
        softKeyboard->deleteLater();
        softKeyboard = nullptr;
        qCDebug(zvConsole) << "[OrbelVideo] 软键盘窗口已清理";
    }
    // Its child widgets, such as the row and its buttons, are deleted along with it. With the
    // pointer null, centerPopupWindow() returns without doing anything.
    if (flowPanel) {
        flowPanel->hide();
        flowPanel->deleteLater();
        flowPanel = nullptr;
        qCDebug(zvConsole) << "[OrbelVideo] 浮动面板已清理";
    }
    qCDebug(zvConsole) << "[OrbelVideo] 弹出窗口资源清理完成";
}

// ---- the console's window events ----

void OrbelVideo::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // An event that leaves the position unchanged must not close the popups.
    if (event->pos() == event->oldPos())
        return;
    closePopupWindows();
    qCDebug(zvConsole) << "[OrbelVideo::moveEvent] 窗口移动，关闭所有浮动窗口:" << event->oldPos() << "->"
                       << event->pos();
}

void OrbelVideo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The switch is placed first, since updateChildWidgetsPosition() lines the panel up with it.
    applyToolSwitchPosition();
    if (flowPanel)
        flowPanel->raise();
    updateChildWidgetsPosition();
    // Activation and focus together bring the key presses to the console as soon as it appears.
    activateWindow();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void OrbelVideo::onBtnCloseClicked()
{
    qCDebug(zvConsole) << "[UI] 关闭按钮点击";
    // Goes through the normal close event, so its handler still has a say.
    close();
}
