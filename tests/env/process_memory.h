// The process's own memory as the kernel counts it, for tests and benchmarks that bound it.
#pragma once

#include <QByteArray>
#include <QFile>

namespace zvtest {

// Resident memory (VmRSS of /proc/self/status) in bytes; -1 when it cannot be read.
inline qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

inline double residentMegabytes()
{
    return residentBytes() / (1024.0 * 1024.0);
}

}   // namespace zvtest
