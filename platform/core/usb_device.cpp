/*
 * Derives text identities for USB devices from the sysfs tree and takes such identities apart
 * again. usbDeviceOfClassEntry() does the walk up the device folders; usbDeviceOfSerialPort()
 * feeds it a tty entry, and usbInterfaceIdentity() joins the two parts of its result.
 * usbDeviceOfIdentity() reverses that join on the text alone and reads no file.
 */
#include "platform/core/usb_device.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Empty both for a file that does not open and for a blank first line, so the walk treats either
// as a missing attribute.
QByteArray firstLineOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readLine().trimmed();
}

}   // namespace

QString cameraSysfsRoot()
{
    const QString root = qEnvironmentVariable(kSysfsRootVariable);
    return root.isEmpty() ? QString::fromLatin1(kSysfsRoot) : root;
}

UsbDeviceOfEntry usbDeviceOfClassEntry(const QString &sysfsRoot, const QString &entry)
{
    const QString devices = QFileInfo(sysfsRoot + QStringLiteral("/devices")).canonicalFilePath();
    QString dir = QFileInfo(sysfsRoot + QLatin1Char('/') + entry + QStringLiteral("/device")).canonicalFilePath();
    if (devices.isEmpty() || dir.isEmpty())
        return {};
    UsbDeviceOfEntry result;
    // The added slash ends the walk at the devices folder itself and keeps out a sibling whose
    // name merely starts the same.
    while (dir.startsWith(devices + QLatin1Char('/'))) {
        const QByteArray vendor = firstLineOf(dir + QStringLiteral("/idVendor"));
        const QByteArray product = firstLineOf(dir + QStringLiteral("/idProduct"));
        if (!vendor.isEmpty() && !product.isEmpty()) {
            const QByteArray serial = firstLineOf(dir + QStringLiteral("/serial"));
            result.device = "usb:" + vendor + ':' + product;
            // With devices "/sys/devices" and dir "/sys/devices/pci0/usb1/1-2", mid(13) leaves
            // "pci0/usb1/1-2": without a serial number the identity follows the socket.
            result.device += serial.isEmpty() ? ":port:" + QStringView(dir).mid(devices.size() + 1).toUtf8()
                                              : ":serial:" + serial;
            return result;
        }
        // Overwritten at each step up, so on reaching "1-2" it holds the child just left, such as
        // "1-2:1.0".
        result.interface = QFileInfo(dir).fileName();
        dir = QFileInfo(dir).path();
    }
    return {};
}

QByteArray usbDeviceOfSerialPort(const QString &sysfsRoot, const QString &portName)
{
    const QString name = QFileInfo(portName).fileName();
    if (name.isEmpty())
        return QByteArray();
    return usbDeviceOfClassEntry(sysfsRoot, QStringLiteral("class/tty/") + name).device;
}

QByteArray usbInterfaceIdentity(const UsbDeviceOfEntry &usb)
{
    if (usb.device.isEmpty() || !usb.interface.contains(QLatin1Char(':')))
        return usb.device;
    // The last part after a colon: "1-2:1.0" gives "1.0", hence ":if1.0".
    return usb.device + ":if" + usb.interface.section(QLatin1Char(':'), -1).toUtf8();
}

QByteArray usbDeviceOfIdentity(const QByteArray &identity)
{
    if (!identity.startsWith("usb:"))
        return QByteArray();
    // Anchored at the end, so a similar piece further left, inside a serial number, stays.
    static const QRegularExpression interface(QStringLiteral(":if\\d+\\.\\d+$"));
    const QString text = QString::fromUtf8(identity);
    const QRegularExpressionMatch match = interface.match(text);
    return match.hasMatch() ? text.left(match.capturedStart()).toUtf8() : identity;
}
