// Frame-path helpers for the console's tests and benchmarks: access to the console's frame and
// border state, solid test frames, and a way to hold the global thread pool.
#pragma once

#include <QColor>
#include <QSemaphore>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include "capture/videogl_surface.h"
#include "console/orbelvideo.h"
#include "orbelvideo_test_access.h"

namespace zvtest {

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

inline void fillRows(uchar *line, int bytesPerLine, int rows, const QByteArray &pattern, int width)
{
    for (int y = 0; y < rows; ++y, line += bytesPerLine) {
        for (int x = 0; x < width; ++x)
            std::memcpy(line + x * pattern.size(), pattern.constData(), size_t(pattern.size()));
    }
}

// Full-range BT.601, as the console's OpenGL surface reads it.
inline void toYuv(const QColor &c, uchar &y, uchar &u, uchar &v)
{
    const double r = c.red(), g = c.green(), b = c.blue();
    y = uchar(qBound(0.0, 0.299 * r + 0.587 * g + 0.114 * b, 255.0));
    u = uchar(qBound(0.0, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b, 255.0));
    v = uchar(qBound(0.0, 128 + 0.5 * r - 0.418688 * g - 0.081312 * b, 255.0));
}

// A frame of one colour in BGRA8888, NV12, YUV420P, YUYV or UYVY.
inline QVideoFrame solidFrame(const QSize &size, const QColor &color,
                              QVideoFrameFormat::PixelFormat format = QVideoFrameFormat::Format_BGRA8888)
{
    QVideoFrameFormat f(size, format);
    f.setColorRange(QVideoFrameFormat::ColorRange_Full);
    QVideoFrame frame(f);
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    uchar y, u, v;
    toYuv(color, y, u, v);
    const int w = size.width(), h = size.height();
    switch (format) {
    case QVideoFrameFormat::Format_NV12:
        std::memset(frame.bits(0), y, size_t(frame.bytesPerLine(0)) * h);
        fillRows(frame.bits(1), frame.bytesPerLine(1), h / 2, bytes({u, v}), w / 2);
        break;
    case QVideoFrameFormat::Format_YUV420P:
        std::memset(frame.bits(0), y, size_t(frame.bytesPerLine(0)) * h);
        std::memset(frame.bits(1), u, size_t(frame.bytesPerLine(1)) * ((h + 1) / 2));
        std::memset(frame.bits(2), v, size_t(frame.bytesPerLine(2)) * ((h + 1) / 2));
        break;
    case QVideoFrameFormat::Format_YUYV:
        fillRows(frame.bits(0), frame.bytesPerLine(0), h, bytes({y, u, y, v}), w / 2);
        break;
    case QVideoFrameFormat::Format_UYVY:
        fillRows(frame.bits(0), frame.bytesPerLine(0), h, bytes({u, y, v, y}), w / 2);
        break;
    default:
        fillRows(frame.bits(0), frame.bytesPerLine(0), h, bytes({color.blue(), color.green(), color.red(), 255}), w);
        break;
    }
    frame.unmap();
    return frame;
}

// A BGRA frame of one colour with black bands of the given widths around it.
inline QVideoFrame borderedFrame(const QSize &size, const QColor &color, int top, int left, int bottom, int right)
{
    QVideoFrame frame = solidFrame(size, Qt::black);
    if (!frame.map(QVideoFrame::ReadWrite))
        return QVideoFrame();
    const QByteArray pixel = bytes({color.blue(), color.green(), color.red(), 255});
    uchar *line = frame.bits(0) + qsizetype(frame.bytesPerLine(0)) * top + left * 4;
    fillRows(line, frame.bytesPerLine(0), size.height() - top - bottom, pixel, size.width() - left - right);
    frame.unmap();
    return frame;
}

// Keeps every thread of the global pool busy until release(), so that jobs started meanwhile
// wait in the queue.
class PoolHold
{
public:
    PoolHold()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i) {
            pool->start([s = m_sems] {
                s->running.release();
                s->gate.acquire();
            });
        }
        m_sems->running.acquire(m_threads);
    }
    ~PoolHold() { release(); }
    void release()
    {
        if (m_threads > 0)
            m_sems->gate.release(std::exchange(m_threads, 0));
    }

private:
    struct Semaphores
    {
        QSemaphore running;
        QSemaphore gate;
    };
    std::shared_ptr<Semaphores> m_sems = std::make_shared<Semaphores>();
    int m_threads = 0;
};

}   // namespace zvtest
