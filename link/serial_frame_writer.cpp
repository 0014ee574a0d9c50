#include "link/serial_frame_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

SerialFrameWriter::SerialFrameWriter(int fd)
    : m_fd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1)
{
    if (m_fd < 0)
        m_error = QStringLiteral("no open port");
}

SerialFrameWriter::~SerialFrameWriter()
{
    shut();
}

bool SerialFrameWriter::write(const QByteArray &frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return writeLocked(frame);
}

// A full port (the peer reads slowly) is waited for; only an error or a port that takes nothing
// for the whole wait fails the frame.
bool SerialFrameWriter::writeLocked(const QByteArray &frame)
{
    if (m_fd < 0)
        return false;
    const char *data = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n > 0) {
            data += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        pollfd out{m_fd, POLLOUT, 0};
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
    return true;
}

void SerialFrameWriter::shut()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_error = QStringLiteral("the port was closed");
    }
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
