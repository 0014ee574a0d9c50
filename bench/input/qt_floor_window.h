#pragma once
// The trivial Qt window of the input benchmark's floors: one fixed frame for every key press and
// another for every key release, and moves coalesced as the console does (one pending position,
// written by a 1 ms precise single shot that the first move of a burst arms).

#include <QByteArray>
#include <QPoint>
#include <QTimer>
#include <QWidget>

class FloorWindow : public QWidget
{
public:
    FloorWindow(int port, QByteArray press, QByteArray release);

protected:
    void keyPressEvent(QKeyEvent *) override;
    void keyReleaseEvent(QKeyEvent *) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void send(const char *data, size_t size);
    void sendMove();

    int m_port;
    QByteArray m_press, m_release;
    QTimer m_throttle;
    QPoint m_pending;
};
