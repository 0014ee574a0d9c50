#pragma once
// The grip at the left end of the console's floating tool panel: a left-button drag past the
// platform's drag distance moves the panel inside the console, and its release makes the panel's
// place the tool switch's new anchor. Paints a rounded background with two columns of three dots.
// GUI thread only.

#include <QPoint>
#include <QWidget>

class OrbelVideo;

class FlowPanelDragHandle : public QWidget
{
public:
    FlowPanelDragHandle(OrbelVideo *owner, QWidget *parent);
    ~FlowPanelDragHandle() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OrbelVideo *owner = nullptr;
    QPoint pressPos;     // in the handle's coordinates
    QPoint dragOffset;   // panel position minus cursor, in the console's coordinates, at the press
    bool dragging = false;
};
