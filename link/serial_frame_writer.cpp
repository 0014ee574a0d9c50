/*
 * Pushes byte frames into a duplicated port descriptor with plain write and poll calls, keeping
 * each frame whole across partial writes. Both ways of writing drain m_unfinished first and then
 * offer the new frame; once one byte of it has gone, the remainder becomes m_unfinished and the
 * frame counts as taken. One mutex guards the descriptor, the remainder, the last frame and the
 * error text, so the private helpers expect it to be held.
 */
#include "link/serial_frame_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

// F_DUPFD_CLOEXEC gives a second descriptor on the same open port: closing it leaves the port's
// own one open, and a program started by exec does not inherit it.
SerialFrameWriter::SerialFrameWriter(int fd)
    : m_fd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1)
{
    if (m_fd < 0)
        m_error = QStringLiteral("no open port");
}

SerialFrameWriter::~SerialFrameWriter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    shutLocked();
}

bool SerialFrameWriter::write(const QByteArray &frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0 || !writeWaiting(m_unfinished))
        return false;
    QByteArray rest = frame;
    const bool written = writeWaiting(rest);
    if (rest.size() < frame.size())
        m_unfinished = rest;   // begun: it goes before anything else
    // If 3 of 8 bytes went before the wait ran out, the last 5 are kept and the call still returns
    // true.
    const bool taken = written || rest.size() < frame.size();
    if (taken && !frame.isEmpty())
        m_lastTaken = frame;
    return taken;
}

SerialFrameWriter::Outcome SerialFrameWriter::tryWrite(const QByteArray &frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0 || !writeNow(m_unfinished))
        return Outcome::Failed;
    if (!m_unfinished.isEmpty())
        return Outcome::Full;
    QByteArray rest = frame;
    const bool ok = writeNow(rest);
    if (frame.isEmpty() || rest.size() < frame.size()) {
        m_unfinished = rest;   // begun: it is the writer's to finish
        if (!frame.isEmpty())
            m_lastTaken = frame;
        return Outcome::Written;
    }
    return ok ? Outcome::Full : Outcome::Failed;
}

// As much of data as the port takes now, taken off its front; false on an error of the port.
bool SerialFrameWriter::writeNow(QByteArray &data)
{
    while (!data.isEmpty()) {
        const ssize_t n = ::write(m_fd, data.constData(), size_t(data.size()));
        if (n > 0) {
            data.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // The port is full: data keeps what is left, and the caller tells full from done by
        // whether it is empty.
        return true;
    }
    return true;
}

// A full port (the peer reads slowly) is waited for; only an error or a port that takes nothing
// for the whole wait ends the write early.
bool SerialFrameWriter::writeWaiting(QByteArray &data)
{
    while (writeNow(data)) {
        if (data.isEmpty())
            return true;
        pollfd out{m_fd, POLLOUT, 0};
        // The wait starts anew after each piece the port takes, so the limit is on silence, not on
        // the whole frame.
        const int ready = ::poll(&out, 1, kFullPortWaitMs);
        if (ready == 0) {
            m_error = QStringLiteral("the port took nothing for %1 ms").arg(kFullPortWaitMs);
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return false;
}

int SerialFrameWriter::descriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd;
}

QByteArray SerialFrameWriter::shut()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return shutLocked();
}

QByteArray SerialFrameWriter::shutLocked()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_error = QStringLiteral("the port was closed");
    }
    // Emptied as it is returned, so a second shut hands out nothing twice.
    return std::exchange(m_unfinished, QByteArray());
}

bool SerialFrameWriter::isShut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd < 0;
}

QString SerialFrameWriter::errorText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

QByteArray SerialFrameWriter::lastTaken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastTaken;
}
