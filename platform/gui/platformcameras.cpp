/*
 * Lists capture devices by reading the name file in each class folder entry, and separately turns
 * one such entry's name into a USB identity. The two lookups share no state and read afresh on
 * each call.
 */
#include "platform/gui/platformcameras.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// "video10" sorts after "video2".
bool deviceNumberLess(const QString &a, const QString &b)
{
    auto split = [](const QString &s) {
        int i = int(s.size());
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        // Pairs compare text first, then number: ("video", 2) comes before ("video", 10). A name
        // without trailing digits gets number 0.
        return std::make_pair(s.left(i), s.mid(i).toULongLong());
    };
    return split(a) < split(b);
}

}   // namespace

std::vector<std::pair<std::string, std::string>> getAllVideoDevices(const QString &classDir)
{
    std::vector<std::pair<std::string, std::string>> devices;
    const QDir dir(classDir);
    QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    std::sort(entries.begin(), entries.end(), deviceNumberLess);
    for (const QString &entry : entries) {
        QFile nameFile(dir.filePath(entry + QStringLiteral("/name")));
        // An entry whose name cannot be read is left out of the list rather than given an empty
        // name.
        if (!nameFile.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(nameFile.readAll()).trimmed();
        devices.emplace_back((QStringLiteral("/dev/") + entry).toStdString(), name.toStdString());
    }
    return devices;
}

QByteArray usbIdentityOfVideoNode(const QString &sysfsRoot, const QString &node)
{
    // The node is appended to a class path, so an empty one would mean the class folder itself.
    if (node.isEmpty() || node.contains(QLatin1Char('/')))
        return QByteArray();
    return usbInterfaceIdentity(usbDeviceOfClassEntry(sysfsRoot, QStringLiteral("class/video4linux/") + node));
}
