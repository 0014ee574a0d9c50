// The tool switch and the floating tool panel over the picture: where they go (the rules of
// console/chrome_placement.h), the anchor the user chose and its settings, the switch's drag and
// click, showing and hiding the panel, and the multi-window button.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "platform/core/appsettings.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// The switch's place lives in three fields, a flag and two fractions, which are mirrored in the
// settings. The placement rules turn them into pixels for the current console size and back, and a
// widget is moved only when the result differs from where it stands. A finished drag or a panel
// sync writes the fields and then the settings. Switch and panel take turns on screen: showing one
// hides the other, and the newly shown one is placed from the anchor again.
const QString kSettingsGroup = QStringLiteral("OrbelVideo");
const QString kHasCustomPosKey = QStringLiteral("toolSwitchHasCustomPos");
const QString kRelXKey = QStringLiteral("toolSwitchRelX");
const QString kRelYKey = QStringLiteral("toolSwitchRelY");
// Stands in for the switch's width when the panel is placed and there is no switch button.
constexpr int kDefaultSwitchWidth = 32;

}   // namespace

// ---- the anchor and its settings ----

void OrbelVideo::loadToolSwitchRelativePosition()
{
    const std::unique_ptr<QSettings> settings = openAppSettings();
    settings->beginGroup(kSettingsGroup);
    // With nothing stored the flag is false, so the anchor does not count as the user's choice.
    // Loading fills only the fields; the switch moves when applyToolSwitchPosition runs next.
    toolSwitchHasCustomPos = settings->value(kHasCustomPosKey, false).toBool();
    toolSwitchRelX = storedFraction(settings->value(kRelXKey), 0.5);
    toolSwitchRelY = storedFraction(settings->value(kRelYKey), 0.0);
    settings->endGroup();
}

void OrbelVideo::storeToolSwitchAnchor()
{
    const std::unique_ptr<QSettings> settings = openAppSettings();
    settings->beginGroup(kSettingsGroup);
    // Flag and fractions are written together so that a later load finds a matching set. The
    // settings object dies at the end of this method, and QSettings writes out pending changes
    // when it is destroyed.
    settings->setValue(kHasCustomPosKey, toolSwitchHasCustomPos);
    settings->setValue(kRelXKey, toolSwitchRelX);
    settings->setValue(kRelYKey, toolSwitchRelY);
    settings->endGroup();
}

void OrbelVideo::saveToolSwitchRelativePosition()
{
    if (!btnToolSwitch)
        return;
    // Works backwards from where the drag left the switch. If no anchor can be derived, the former
    // one stays in the fields and in the settings.
    const std::optional<ToolSwitchAnchor> anchor = anchorFromToolSwitch(size(), btnToolSwitch->pos());
    if (!anchor)
        return;
    toolSwitchHasCustomPos = true;
    toolSwitchRelX = anchor->relX;
    toolSwitchRelY = anchor->relY;
    storeToolSwitchAnchor();
}

void OrbelVideo::syncToolSwitchAnchorFromFlowPanel()
{
    if (!flowPanel)
        return;
    // A missing button is passed on as no width at all; the 32 pixel default serves only the
    // opposite direction, from anchor to panel.
    const std::optional<int> switchWidth = btnToolSwitch ? std::optional<int>(btnToolSwitch->width()) : std::nullopt;
    const std::optional<ToolSwitchAnchor> anchor = anchorFromFlowPanel(size(), flowPanel->geometry(), switchWidth);
    if (!anchor)
        return;
    toolSwitchHasCustomPos = true;
    toolSwitchRelX = anchor->relX;
    toolSwitchRelY = anchor->relY;
    storeToolSwitchAnchor();
    // Brings the switch to the new anchor at once, even while it is hidden behind the open panel.
    applyToolSwitchPosition();
}

// ---- placement ----

void OrbelVideo::applyToolSwitchPosition()
{
    if (!btnToolSwitch)
        return;
    const ToolSwitchAnchor anchor{toolSwitchHasCustomPos, toolSwitchRelX, toolSwitchRelY};
    const std::optional<QPoint> pos = toolSwitchPosition(size(), btnToolSwitch->size(), anchor);
    if (pos && *pos != btnToolSwitch->pos())
        btnToolSwitch->move(*pos);
}

void OrbelVideo::positionToolSwitchClamped(const QPoint &p)
{
    if (!btnToolSwitch)
        return;
    // An empty grab offset makes p itself the wanted corner, so the limits of a real drag apply
    // here too. The anchor is not touched: unless it is saved afterwards, the next
    // applyToolSwitchPosition puts the switch back.
    const QPoint pos = toolSwitchDragPosition(p, QPoint(), size(), btnToolSwitch->size());
    if (pos != btnToolSwitch->pos())
        btnToolSwitch->move(pos);
}

void OrbelVideo::positionFlowPanelAtToolSwitchAnchor()
{
    if (!flowPanel || width() < 1 || height() < 1)
        return;
    const int switchWidth = btnToolSwitch ? btnToolSwitch->width() : kDefaultSwitchWidth;
    // Only a visible switch contributes its actual position; for a hidden one the rules get the
    // anchor and no position.
    const std::optional<QPoint> visibleSwitch = btnToolSwitch && btnToolSwitch->isVisible()
        ? std::optional<QPoint>(btnToolSwitch->pos())
        : std::nullopt;
    const ToolSwitchAnchor anchor{toolSwitchHasCustomPos, toolSwitchRelX, toolSwitchRelY};
    // The target depends on the panel's size, so the layout must settle before that size is read.
    flowPanel->adjustSize();
    const std::optional<QPoint> target = flowPanelAnchorTarget(size(), switchWidth, anchor, visibleSwitch,
                                                               flowPanel->size());
    if (target)
        positionFlowPanelClamped(*target);
}

void OrbelVideo::positionFlowPanelClamped(const QPoint &p)
{
    if (!flowPanel || width() < 1 || height() < 1)
        return;
    // Repeated here because fitFlowPanel comes straight to this method, and clamping with an
    // outdated size could leave part of the panel outside.
    flowPanel->adjustSize();
    const std::optional<QPoint> pos = clampFlowPanel(size(), flowPanel->size(), p);
    if (pos && *pos != flowPanel->pos())
        flowPanel->move(*pos);
}

void OrbelVideo::fitFlowPanel()
{
    if (flowPanel)
        positionFlowPanelClamped(flowPanel->pos());
}

QPoint OrbelVideo::flowPanelTopLeftForDrag() const
{
    return flowPanel ? flowPanel->pos() : QPoint(0, 0);
}

// ---- showing and hiding ----

void OrbelVideo::onBtnToolSwitchClicked()
{
    qCDebug(zvConsole) << "[OrbelVideo::onBtnToolSwitchClicked] 工具栏切换按钮被点击";
    // The field holds what the user wants and setFlowPanelVisible does not write it, so it has to
    // be flipped before the call.
    flowPanelVisible = !flowPanelVisible;
    setFlowPanelVisible(flowPanelVisible);
}

void OrbelVideo::setFlowPanelVisible(bool visible)
{
    if (visible) {
        if (flowPanel) {
            // Must come before the switch is hidden below, because the placement uses the position
            // of a switch that is still visible. It also keeps the panel from showing up first at
            // its old place.
            positionFlowPanelAtToolSwitchAnchor();
            flowPanel->setVisible(true);
            flowPanel->raise();
            flowPanel->setAutoFillBackground(false);
            for (const char *name : {"buttonsRow", "keyboardAnchor"}) {
                if (auto *child = flowPanel->findChild<QWidget *>(QLatin1String(name)))
                    child->setAutoFillBackground(false);
            }
            flowPanel->raise();
        }
        if (btnToolSwitch)
            btnToolSwitch->hide();
        return;
    }
    if (flowPanel)
        flowPanel->setVisible(false);
    if (btnToolSwitch) {
        btnToolSwitch->show();
        // The console may have changed size while the switch was hidden, so its pixels are worked
        // out again from the fractions.
        applyToolSwitchPosition();
        btnToolSwitch->raise();
    }
}

void OrbelVideo::showFlowPanel()
{
    // Shows the panel again only if the user had it open; it never opens one by itself.
    if (flowPanel && flowPanelVisible)
        setFlowPanelVisible(true);
}

void OrbelVideo::setFlowEnable(bool enabled)
{
    flowEnabled = enabled;
    qCDebug(zvConsole) << "[OrbelVideo::setFlowEnable] 工具栏启用状态设置为:" << (enabled ? "true" : "false");
    // Enabling only records the flag. Disabling also clears the user's wish, so a later enable
    // does not bring the panel back.
    if (enabled)
        return;
    flowPanelVisible = false;
    if (flowPanel)
        flowPanel->hide();
    if (btnToolSwitch) {
        btnToolSwitch->show();
        applyToolSwitchPosition();
        btnToolSwitch->raise();
        setupToolSwitchButtonIcon();
    }
}

void OrbelVideo::raiseVideoChrome()
{
    // Each raise goes above the one before, so the order matters: the watermark ends on top, then
    // the switch, then the panel.
    if (flowPanel)
        flowPanel->raise();
    if (btnToolSwitch)
        btnToolSwitch->raise();
    if (watermarkLabel)
        watermarkLabel->raise();
}

// ---- the switch's drag and click ----

// Only left-button presses, releases and left-held moves are the switch's; anything else goes on.
bool OrbelVideo::handleToolSwitchEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Taken in console coordinates, because the switch's own coordinates travel with it during a
    // drag.
    const QPoint cursor = mapFromGlobal(roundedPoint(mouse->globalPosition()));
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        toolSwitchPressPos = roundedPoint(mouse->position());
        toolSwitchDragging = false;
        // The vector from the cursor to the switch's corner. With the switch at (100, 0) and the
        // cursor at (110, 5) it is (-10, -5); adding it to a later cursor at (150, 25) gives the
        // corner (140, 20), before any limit.
        toolSwitchGrabOffset = btnToolSwitch->pos() - cursor;
        return true;
    }
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        // Only a drag takes the grab, so after a plain click there is normally nothing to release.
        if (QWidget::mouseGrabber() == btnToolSwitch)
            btnToolSwitch->releaseMouse();
        if (toolSwitchDragging) {
            saveToolSwitchRelativePosition();
            toolSwitchDragging = false;
        } else {
            onBtnToolSwitchClicked();
        }
        return true;
    }
    if (type != QEvent::MouseMove || !(mouse->buttons() & Qt::LeftButton))
        return false;
    if (!toolSwitchDragging) {
        // Until the threshold is reached the move is consumed without effect, so a slightly shaky
        // click stays a click. Both points are in the switch's coordinates, which are comparable
        // because it has not moved yet.
        if (!dragDistanceReached(toolSwitchPressPos, roundedPoint(mouse->position()),
                                 QApplication::startDragDistance()))
            return true;
        toolSwitchDragging = true;
        // Keeps the moves and the release coming to the switch even when the pointer runs ahead of
        // it or leaves the console.
        btnToolSwitch->grabMouse();
    }
    const QPoint pos = toolSwitchDragPosition(cursor, toolSwitchGrabOffset, size(), btnToolSwitch->size());
    if (pos != btnToolSwitch->pos())
        btnToolSwitch->move(pos);
    return true;
}

// ---- the multi-window button ----

void OrbelVideo::onBtnMultiWindowClicked()
{
    // With a shared display the button asks for the preview grid; otherwise the console hides
    // itself until showVideoDisplay brings it back.
    if (multiSameDisplay)
        emit previewGridRequested();
    else
        setVisible(false);
}

void OrbelVideo::showVideoDisplay()
{
    if (!isVisible())
        setVisible(true);
    raise();
    update();
}
