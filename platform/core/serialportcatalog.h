#pragma once
// The host's serial ports as the link sees them: Qt's list of ports, plus entries named in the
// environment variable "ZAVRION_EXTRA_SERIAL_PORTS" ("path=description" pairs separated by ';'),
// so that a pseudo-terminal can stand for a device port. Every enumeration of the link goes
// through availablePorts().

#include <QList>
#include <QString>
#include <QStringList>

class QSerialPortInfo;

struct SerialPortEntry
{
    QString portName;   // what the link opens and stores: "ttyACM0", or an extra entry's path
    QString description;
    QString manufacturer;
    QString serialNumber;
};

namespace SerialPortCatalog {

inline constexpr char kExtraPortsVariable[] = "ZAVRION_EXTRA_SERIAL_PORTS";

SerialPortEntry entryFromInfo(const QSerialPortInfo &info);

// Entries of the variable's text in order; a pair without '=' is a path with no description.
// Pairs without a path are skipped and, when rejected is given, appended to it.
QList<SerialPortEntry> parseExtraPorts(const QString &text, QStringList *rejected = nullptr);

// The extra entries of the environment whose path exists now (an unplugged device vanishes);
// skipped pairs are logged.
QList<SerialPortEntry> extraPorts();

// Qt's ports in Qt's order, then the present extra entries.
QList<SerialPortEntry> availablePorts();

// USB-serial name rule, case-sensitive: "tty." or "cu." followed by a name containing
// "usbserial" or "usbmodem"; or a name starting "ttyACM" or "ttyUSB"; or one of extraNames.
bool isUsbSerialName(const QString &name, const QStringList &extraNames);

// The rule against the extra entries named in the environment (present or not).
bool isUsbSerialName(const QString &name);

// The log line when no port passes the rule: what the rule looks for on this platform.
QString noUsbSerialPortLine();

}   // namespace SerialPortCatalog
