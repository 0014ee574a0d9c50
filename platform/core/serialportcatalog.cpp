/*
 * Lists the serial ports the system reports together with extra ones named in an environment
 * variable, and decides which names count as USB serial ports. parseExtraPorts() is the one reader
 * of the variable's text, and both the port list and the name test go through it. The variable is
 * read anew on each call, so nothing is cached here.
 */
#include "platform/core/serialportcatalog.h"
#include "platform/core/platform_log.h"

#include <QDebug>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace SerialPortCatalog {

SerialPortEntry entryFromInfo(const QSerialPortInfo &info)
{
    return {info.portName(), info.description(), info.manufacturer(), info.serialNumber()};
}

QList<SerialPortEntry> parseExtraPorts(const QString &text, QStringList *rejected)
{
    QList<SerialPortEntry> entries;
    const QStringList pairs = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        if (pair.trimmed().isEmpty())
            continue;
        // Only the first equals sign divides an entry: "/dev/pts/3=Bench = 2" gives the port
        // /dev/pts/3 and the description "Bench = 2". Without one, the whole entry is the port
        // name and the description stays empty.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        SerialPortEntry entry;
        entry.portName = (eq < 0 ? pair : pair.left(eq)).trimmed();
        if (eq >= 0)
            entry.description = pair.mid(eq + 1).trimmed();
        // An entry such as "=Bench" has a description but no port; it goes to the caller
        // untrimmed, while blank entries were already passed over silently.
        if (entry.portName.isEmpty()) {
            if (rejected)
                rejected->append(pair);
            continue;
        }
        entries.append(entry);
    }
    return entries;
}

static QList<SerialPortEntry> extraPortsOfEnvironment(QStringList *rejected = nullptr)
{
    return parseExtraPorts(qEnvironmentVariable(kExtraPortsVariable), rejected);
}

QList<SerialPortEntry> extraPorts()
{
    QStringList rejected;
    QList<SerialPortEntry> present;
    for (const SerialPortEntry &entry : extraPortsOfEnvironment(&rejected)) {
        // An entry whose path does not exist at this moment is left out without a warning; only
        // malformed ones are logged.
        if (QFileInfo::exists(entry.portName))
            present.append(entry);
    }
    for (const QString &pair : rejected)
        qCWarning(zvPlatform) << "[SerialPortCatalog] 忽略没有路径的条目:" << pair << "变量:" << kExtraPortsVariable;
    return present;
}

QList<SerialPortEntry> availablePorts()
{
    QList<SerialPortEntry> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(entryFromInfo(info));
    ports.append(extraPorts());
    return ports;
}

bool isUsbSerialName(const QString &name, const QStringList &extraNames)
{
    // Both parts are needed: "cu.usbmodem1" passes, "cu.Bluetooth" does not.
    const bool macName = (name.startsWith(QLatin1String("tty.")) || name.startsWith(QLatin1String("cu.")))
        && (name.contains(QLatin1String("usbserial")) || name.contains(QLatin1String("usbmodem")));
    const bool linuxName = name.startsWith(QLatin1String("ttyACM")) || name.startsWith(QLatin1String("ttyUSB"));
    // Extra names must match exactly, so an entry given as a full path matches that path and not
    // its last part alone. The test for an empty name keeps an empty list item from matching it.
    return macName || linuxName || (!name.isEmpty() && extraNames.contains(name));
}

bool isUsbSerialName(const QString &name)
{
    QStringList extraNames;
    // Existence is not checked here, unlike in extraPorts(), so a listed name still counts while
    // its device is absent.
    for (const SerialPortEntry &entry : extraPortsOfEnvironment())
        extraNames.append(entry.portName);
    return isUsbSerialName(name, extraNames);
}

QString noUsbSerialPortLine()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral(
        "[UartManager] [macOS] 未找到符合条件的串口（需要 tty.* 或 cu.* 开头，且包含 usbserial 或 usbmodem）");
#else
    return QStringLiteral("[UartManager] [Linux] 未找到符合条件的串口（需要 ttyACM* 或 ttyUSB* 开头，或在 %1 中列出）")
        .arg(QLatin1String(kExtraPortsVariable));
#endif
}

}   // namespace SerialPortCatalog
