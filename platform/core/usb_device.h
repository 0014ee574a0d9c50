#pragma once
// The USB devices behind the host's device nodes, read from sysfs: the camera identities
// (platform/gui/platformcameras.h) and the USB device of a serial port come from one walk.

#include <QByteArray>
#include <QString>

inline constexpr char kSysfsRoot[] = "/sys";
// Names a sysfs tree other than /sys for the USB devices (a test hook: the fake camera's tree).
inline constexpr char kSysfsRootVariable[] = "ZAVRION_SYSFS_ROOT";

// The sysfs root the camera identities and the ports' USB devices are read from:
// kSysfsRootVariable when set, else /sys.
QString cameraSysfsRoot();

struct UsbDeviceOfEntry
{
    // "usb:VVVV:PPPP:serial:S" where the device has a serial number, else
    // "usb:VVVV:PPPP:port:<its path under devices/>"; empty where no USB device is behind the entry.
    QByteArray device;
    QString interface;   // the folder walked up from last ("1-2:1.0"), empty when none
};

// The USB device behind an entry of a class folder ("class/tty/ttyACM0"): the first folder holding
// idVendor and idProduct, walking up from the entry's "device" link, within <sysfsRoot>/devices.
UsbDeviceOfEntry usbDeviceOfClassEntry(const QString &sysfsRoot, const QString &entry);

// The USB device behind a serial port, by its file name under class/tty ("ttyACM0" of
// "/dev/ttyACM0"); empty where none is known.
QByteArray usbDeviceOfSerialPort(const QString &sysfsRoot, const QString &portName);

// An interface's identity on its USB device: the device and ":if" with the interface's number
// ("usb:VVVV:PPPP:serial:S:if1.0"); the device alone where the entry names no interface.
QByteArray usbInterfaceIdentity(const UsbDeviceOfEntry &usb);

// The USB device an interface's identity (usbInterfaceIdentity) names: the identity without its
// interface; empty for an identity that is no USB device's.
QByteArray usbDeviceOfIdentity(const QByteArray &identity);
