// The process's own memory as the kernel counts it, for tests and benchmarks that bound it.
#pragma once

#include <QByteArray>
#include <QFile>

namespace zvtest {

// A line of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline qint64 statusBytes(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Resident memory (VmRSS) in bytes; -1 when it cannot be read.
inline qint64 residentBytes()
{
    return statusBytes("VmRSS:");
}

// The highest resident memory since the start or the last resetResidentPeak() (VmHWM).
inline qint64 residentPeakBytes()
{
    return statusBytes("VmHWM:");
}

// Starts the peak again from the present resident memory; false where the kernel does not allow it.
inline bool resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

inline double residentMegabytes()
{
    return residentBytes() / (1024.0 * 1024.0);
}

}   // namespace zvtest
