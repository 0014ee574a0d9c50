#pragma once
// The system's own list of video capture devices, beside Qt Multimedia's list: the V4L2
// devices that sysfs shows. Serves the capture logs only.

#include <QString>

#include <string>
#include <utility>
#include <vector>

inline constexpr char kVideo4LinuxClassDir[] = "/sys/class/video4linux";

// One pair (unique id, name), both UTF-8, per device under classDir (a folder per device
// holding its "name" file), in device-number order: id "/dev/video0", name from the file.
// Empty when the folder is missing or holds no device.
std::vector<std::pair<std::string, std::string>> getAllVideoDevices(
    const QString &classDir = QString::fromLatin1(kVideo4LinuxClassDir));
