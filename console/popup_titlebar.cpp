/*
 * Builds the bar's widgets and turns mouse events into window moves. The drag keeps no state of
 * its own: the caller owns dragging and dragPosition and passes the same two to press, move and
 * release. A true result from these means that the event was accepted and used.
 */
#include "console/popup_titlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

namespace {

constexpr int kTitleBarHeight = 25;
constexpr int kCloseButtonSize = 16;

}   // namespace

PopupTitleBar makePopupTitleBar(QWidget *window, const QString &title, const QString &closeButtonSheet)
{
    PopupTitleBar t;
    t.bar = new QWidget(window);
    t.bar->setFixedHeight(kTitleBarHeight);
    t.bar->setStyleSheet(QStringLiteral(
        "background-color: rgb(50, 50, 50); border-top-left-radius: 10px; border-top-right-radius: 10px;"));
    t.layout = new QHBoxLayout(t.bar);
    t.layout->setContentsMargins(5, 0, 5, 0);
    t.layout->setSpacing(0);
    t.label = new QLabel(title, t.bar);
    // The bar's sheet has no selector and so reaches its children as well; the label has to undo
    // the background itself.
    t.label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 14px; background-color: "
                                          "transparent; border: none; min-height: 0px;"));
    // Not connected to anything here; the caller decides what a click does.
    t.closeButton = new QPushButton(QStringLiteral("X"), t.bar);
    t.closeButton->setFixedSize(kCloseButtonSize, kCloseButtonSize);
    t.closeButton->setStyleSheet(closeButtonSheet);
    t.layout->addWidget(t.label);
    t.layout->addStretch();
    t.layout->addWidget(t.closeButton);
    return t;
}

bool TitleBarDrag::onTitleBar(const QRect &titleRect, QMouseEvent *event)
{
    // The position is relative to the widget that got the event, so that must be the window
    // titleRect refers to. With a bar from y 0 to 24, y 24.4 is inside, while 24.5 rounds to 25
    // and is outside.
    return titleRect.contains(event->position().toPoint());
}

bool TitleBarDrag::press(QWidget *window, const QRect &titleRect, QMouseEvent *event, bool &dragging,
                         QPoint &dragPosition)
{
    if (event->button() != Qt::LeftButton || !onTitleBar(titleRect, event))
        return false;
    dragging = true;
    // Grip offset from the frame's corner: frame at (100,100) and press at (130,110) give (30,10);
    // a move to (200,150) then puts the window at (170,140).
    dragPosition = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    event->accept();
    window->setAttribute(Qt::WA_MouseTracking, true);
    // Keeps the moves coming when the pointer leaves the window; release() must undo it.
    window->grabMouse();
    return true;
}

bool TitleBarDrag::move(QWidget *window, QMouseEvent *event, bool dragging, const QPoint &dragPosition)
{
    // Move events carry no button() of their own, so the held buttons are tested.
    if (!(event->buttons() & Qt::LeftButton) || !dragging)
        return false;
    window->move(event->globalPosition().toPoint() - dragPosition);
    event->accept();
    return true;
}

bool TitleBarDrag::release(QWidget *window, QMouseEvent *event, bool &dragging)
{
    if (event->button() != Qt::LeftButton || !dragging)
        return false;
    dragging = false;
    window->releaseMouse();
    window->setAttribute(Qt::WA_MouseTracking, false);
    event->accept();
    return true;
}
