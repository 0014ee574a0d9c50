// The console's popups and dialogs: the Mouse Control panel and the on-screen keyboard are placed
// under the floating tool panel and hidden when the console moves; dialogs are centred under the
// panel and kept on its screen. Also the chrome's share of the console's show and the clean-up of
// the popups at destruction.
#include "console/orbelvideo.h"
#include "console/console_log.h"
#include "console/mouse.h"
#include "console/newsoftkeyboard.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>

// ---- popups ----

void OrbelVideo::closePopupWindows()
{
    qCDebug(zvConsole) << "[closePopupWindows] 关闭所有浮动窗口";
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
    const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
    std::optional<int> panelBottom;
    if (flowPanel && flowPanel->isVisible())
        panelBottom = flowPanel->mapToGlobal(QPoint(0, flowPanel->height())).y();
    return popupUnderFlowPanel(centre, panelBottom, popupWidth);
}

void OrbelVideo::centerPopupWindow(QWidget *popup)
{
    if (!popup || !flowPanel)
        return;
    const QPoint anchor = flowPanel->mapToGlobal(QPoint(flowPanel->width() / 2, flowPanel->height()));
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> rects;
    for (const QScreen *s : screens)
        rects << s->geometry();
    const int index = screenIndexAt(rects, anchor);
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
        disconnect(mouseControl, nullptr, this, nullptr);
        mouseControl->hide();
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
    if (event->pos() == event->oldPos())
        return;
    closePopupWindows();
    qCDebug(zvConsole) << "[OrbelVideo::moveEvent] 窗口移动，关闭所有浮动窗口:" << event->oldPos() << "->"
                       << event->pos();
}

void OrbelVideo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyToolSwitchPosition();
    if (flowPanel)
        flowPanel->raise();
    updateChildWidgetsPosition();
    activateWindow();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void OrbelVideo::onBtnCloseClicked()
{
    qCDebug(zvConsole) << "[UI] 关闭按钮点击";
    close();
}
