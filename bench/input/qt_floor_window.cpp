/*
 * Key events write their fixed frame to the port at once, while a move only stores its position
 * and leaves the write to the throttle timer. The port is a borrowed descriptor, neither opened
 * nor closed here.
 */
#include "qt_floor_window.h"

#include <QMouseEvent>

#include <unistd.h>

#include <cstdio>

#include "floor_frame.h"

FloorWindow::FloorWindow(int port, QByteArray press, QByteArray release)
    : m_port(port),
      m_press(std::move(press)),
      m_release(std::move(release))
{
    // Without tracking, Qt delivers moves only while a button is held.
    setMouseTracking(true);
    m_throttle.setSingleShot(true);
    m_throttle.setTimerType(Qt::PreciseTimer);
    m_throttle.setInterval(1);
    connect(&m_throttle, &QTimer::timeout, this, &FloorWindow::sendMove);
}

void FloorWindow::keyPressEvent(QKeyEvent *)
{
    send(m_press.constData(), size_t(m_press.size()));
}

void FloorWindow::keyReleaseEvent(QKeyEvent *)
{
    send(m_release.constData(), size_t(m_release.size()));
}

void FloorWindow::mouseMoveEvent(QMouseEvent *event)
{
    m_pending = event->position().toPoint();
    // A restart would push the write back with every move; moves at 0, 0.3 and 0.6 ms give one
    // frame with the last position.
    if (!m_throttle.isActive())
        m_throttle.start();
}

void FloorWindow::sendMove()
{
    const FloorMouseFrame frame = floorMouseFrame(m_pending.x(), m_pending.y(), width(), height());
    send(reinterpret_cast<const char *>(frame.data()), frame.size());
}

void FloorWindow::send(const char *data, size_t size)
{
    if (write(m_port, data, size) != ssize_t(size))
        std::fprintf(stderr, "floor window: short write\n");
}
