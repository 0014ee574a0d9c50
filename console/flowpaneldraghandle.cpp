/*
 * Turns mouse events on the grip into moves of the console's tool panel. A press stores where it
 * happened and how far the panel lies from the cursor; later moves use both, first to detect a
 * drag and then to place the panel through the owner. The release ends the grab and the drag.
 */
#include "console/flowpaneldraghandle.h"

#include "console/chrome_placement.h"
#include "console/orbelvideo.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

FlowPanelDragHandle::FlowPanelDragHandle(OrbelVideo *owner, QWidget *parent)
    : QWidget(parent),
      owner(owner)
{ }

FlowPanelDragHandle::~FlowPanelDragHandle() = default;

void FlowPanelDragHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !owner) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressPos = roundedPoint(event->position());
    dragging = false;
    const QPoint cursor = owner->mapFromGlobal(roundedPoint(event->globalPosition()));
    // With the panel at (100, 40) and the cursor at (105, 50) the offset is (-5, -10), so a cursor
    // at (205, 60) puts the panel at (200, 50).
    dragOffset = owner->flowPanelTopLeftForDrag() - cursor;
    event->accept();
}

void FlowPanelDragHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !owner) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (!dragging) {
        if (!dragDistanceReached(pressPos, roundedPoint(event->position()), QApplication::startDragDistance())) {
            event->accept();
            return;
        }
        dragging = true;
        grabMouse();
    }
    owner->positionFlowPanelClamped(owner->mapFromGlobal(roundedPoint(event->globalPosition())) + dragOffset);
    event->accept();
}

void FlowPanelDragHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (mouseGrabber() == this)
        releaseMouse();
    // A plain click never sets dragging, so it leaves the anchor as it was.
    if (dragging && owner)
        owner->syncToolSwitchAnchorFromFlowPanel();
    dragging = false;
    event->accept();
}

void FlowPanelDragHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 30, 190));
    painter.drawRoundedRect(QRectF(1.0, 2.0, w - 2, h - 4), 3.0, 3.0);
    painter.setPen(QColor(0, 0, 0, 100));
    painter.setBrush(QColor(220, 220, 220, 240));
    // The dots are 4 px wide, 7 px apart. A width of 20 gives cx 3 and columns at 4 and 11.
    const int cx = (w - 2 - 11) / 2;
    const int cy = (h - 1 - 21) / 2;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column)
            painter.drawEllipse(QRect(cx + 1 + 7 * column, cy + 2 + 7 * row, 4, 4));
    }
}
