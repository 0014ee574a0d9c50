#pragma once
// What the system says of an open serial line beyond Qt's error text, and a watch on the folders
// where serial ports appear. Linux: poll(2) on the port's descriptor; inotify through
// QFileSystemWatcher on /dev and on the folders of the extra entries (serialportcatalog.h).

#include <QObject>
#include <QStringList>

class QFileSystemWatcher;

namespace SerialLine {

// The line of an open port after a failed read or write that left errorNumber in errno. HungUp: the
// peer is gone (the device unplugged or its side of the line closed), whatever errno says (a read
// that meets a hang-up sets none, so it is stale). Full: the write found the device's input full
// and would have blocked; the line itself is fine.
enum class State { Usable, Full, HungUp, Invalid };
State stateOf(qintptr handle, int errorNumber);

}   // namespace SerialLine

// Signals portsChanged when an entry appears in or leaves a watched folder. watchFolders() takes
// up the folders of the extra entries named in the environment now.
class SerialPortWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SerialPortWatcher(QObject *parent = nullptr);
    void watchFolders();
    QStringList folders() const;

signals:
    void portsChanged();

private:
    QFileSystemWatcher *m_watcher;
};
