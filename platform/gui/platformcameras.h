#pragma once
// The system's own list of video capture devices, beside Qt Multimedia's list: the V4L2
// devices that sysfs shows (for the capture logs), and the USB device behind each.

#include <QByteArray>
#include <QString>

#include "platform/core/usb_device.h"

#include <string>
#include <utility>
#include <vector>

inline constexpr char kVideo4LinuxClassDir[] = "/sys/class/video4linux";

// One pair (unique id, name), both UTF-8, per device under classDir (a folder per device
// holding its "name" file), in device-number order: id "/dev/video0", name from the file.
// Empty when the folder is missing or holds no device.
std::vector<std::pair<std::string, std::string>> getAllVideoDevices(
    const QString &classDir = QString::fromLatin1(kVideo4LinuxClassDir));

// The stable identity of the USB device behind a video node ("video3"), as /dev/v4l/by-id and
// by-path name it: "usb:VVVV:PPPP:serial:S:if1.0" where the device has a serial number, else
// "usb:VVVV:PPPP:port:<its path under devices/>:if1.0". Empty where no USB device is behind
// the node (or the node is not listed under class/video4linux).
QByteArray usbIdentityOfVideoNode(const QString &sysfsRoot, const QString &node);
