/*
 * Reads the state of an open port from its descriptor, and reports changes in the folders where
 * ports appear. stateOf() ranks its answers: an unusable descriptor first, then a hang-up, and the
 * error number only for a line that is still up. The watcher gathers its folders at construction
 * and again on each watchFolders() call, which adds folders but drops none.
 */
#include "platform/core/serialline.h"

#include "platform/core/serialportcatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <cerrno>

#include <poll.h>

namespace SerialLine {

State stateOf(qintptr handle, int errorNumber)
{
    if (handle < 0)
        return State::Invalid;
    pollfd fd{int(handle), POLLIN | POLLOUT, 0};
    // A timeout of 0 makes poll return at once, so the caller is not blocked.
    if (::poll(&fd, 1, 0) < 0 || (fd.revents & POLLNVAL))
        return State::Invalid;
    if (fd.revents & (POLLHUP | POLLERR))
        return State::HungUp;
    return (errorNumber == EAGAIN || errorNumber == EWOULDBLOCK) ? State::Full : State::Usable;
}

}   // namespace SerialLine

SerialPortWatcher::SerialPortWatcher(QObject *parent)
    : QObject(parent),
      m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SerialPortWatcher::portsChanged);
    watchFolders();
}

void SerialPortWatcher::watchFolders()
{
    QStringList wanted{QStringLiteral("/dev")};
    for (const SerialPortEntry &entry :
         SerialPortCatalog::parseExtraPorts(qEnvironmentVariable(SerialPortCatalog::kExtraPortsVariable)))
        wanted << QFileInfo(entry.portName).absolutePath();
    wanted.removeDuplicates();
    const QStringList watched = m_watcher->directories();
    for (const QString &folder : std::as_const(wanted)) {
        // A folder that does not exist yet is passed over; a later watchFolders() call can take it
        // up.
        if (!watched.contains(folder) && QDir(folder).exists())
            m_watcher->addPath(folder);
    }
}

QStringList SerialPortWatcher::folders() const
{
    return m_watcher->directories();
}
