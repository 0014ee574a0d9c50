#include "platform/gui/platformcameras.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// "video10" sorts after "video2".
bool deviceNumberLess(const QString &a, const QString &b)
{
    auto split = [](const QString &s) {
        int i = int(s.size());
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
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
        if (!nameFile.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(nameFile.readAll()).trimmed();
        devices.emplace_back((QStringLiteral("/dev/") + entry).toStdString(), name.toStdString());
    }
    return devices;
}

namespace {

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

QByteArray usbIdentityOfVideoNode(const QString &sysfsRoot, const QString &node)
{
    if (node.isEmpty() || node.contains(QLatin1Char('/')))
        return QByteArray();
    const QString devices = QFileInfo(sysfsRoot + QStringLiteral("/devices")).canonicalFilePath();
    QString dir = QFileInfo(sysfsRoot + QStringLiteral("/class/video4linux/") + node + QStringLiteral("/device"))
                      .canonicalFilePath();
    if (devices.isEmpty() || dir.isEmpty())
        return QByteArray();
    QString usbInterface;   // "1-2:1.0": the interface the node belongs to
    while (dir.startsWith(devices + QLatin1Char('/'))) {
        const QByteArray vendor = firstLineOf(dir + QStringLiteral("/idVendor"));
        const QByteArray product = firstLineOf(dir + QStringLiteral("/idProduct"));
        if (!vendor.isEmpty() && !product.isEmpty()) {
            const QByteArray serial = firstLineOf(dir + QStringLiteral("/serial"));
            QByteArray identity = "usb:" + vendor + ':' + product;
            identity += serial.isEmpty() ? ":port:" + QStringView(dir).mid(devices.size() + 1).toUtf8()
                                         : ":serial:" + serial;
            if (usbInterface.contains(QLatin1Char(':')))
                identity += ":if" + usbInterface.section(QLatin1Char(':'), -1).toUtf8();
            return identity;
        }
        usbInterface = QFileInfo(dir).fileName();
        dir = QFileInfo(dir).path();
    }
    return QByteArray();
}
