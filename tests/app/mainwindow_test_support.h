/*
 * Lets a test drive an edge resize without mouse events: startResize puts the window into the
 * dragging state, handleResize is then called with pointer positions, and resizing tells whether
 * the state still holds. The window is borrowed and must outlive this object.
 */
#pragma once
// Test access to the main window's edge-resize state and panels.

#include "app/mainwindow.h"
#include "app/messagewidget.h"
#include "app/tools.h"
#include "devices/device.h"

class MainWindowTestAccess
{
public:
    explicit MainWindowTestAccess(MainWindow *window)
        : m_window(window)
    { }

    Qt::Edges resizeEdges(const QPoint &pos) const { return m_window->getResizeEdges(pos); }
    void updateCursor(Qt::Edges edges) { m_window->updateCursor(edges); }
    void handleResize(const QPoint &globalPos) { m_window->handleResize(globalPos); }
    bool resizing() const { return m_window->m_resizing; }
    // The state a left press on the given edges' band leaves.
    void startResize(Qt::Edges edges, const QPoint &globalPos)
    {
        m_window->m_resizing = true;
        m_window->m_resizeEdges = edges;
        m_window->m_resizeStartGlobalPos = globalPos;
        // Taken from the window as it stands, so give it its size and position before this call.
        m_window->m_resizeStartGeometry = m_window->geometry();
    }

    QWidget *devicePanel() const { return m_window->m_device; }
    QWidget *toolsPanel() const { return m_window->m_tools; }
    QWidget *messagePanel() const { return m_window->m_messageWidget; }

private:
    MainWindow *m_window;
};
