#include "devices/device_rules.h"

#include "link/device_key.h"

#include <cmath>

QRect letterboxRect(const QSize &area, double aspectRatio)
{
    const int w = area.width();
    const int h = area.height();
    const int fullWidthHeight = static_cast<int>(std::lround(w / aspectRatio));
    int width = w;
    int height = fullWidthHeight;
    if (h < fullWidthHeight) {
        height = h;
        width = static_cast<int>(std::lround(aspectRatio * h));
    }
    return QRect((w - width) / 2, (h - height) / 2, width, height);
}

DeviceRecord newDeviceRecord(const QByteArray &cameraId, const QString &description, const QString &name)
{
    DeviceRecord record;
    record.insert(DeviceColumn::did, deviceKeyOf(cameraId));
    record.insert(DeviceColumn::deviceName, name.isEmpty() ? QString::fromLatin1(kDefaultDeviceName) : name);
    record.insert(DeviceColumn::sysDescName, description);
    record.insert(DeviceColumn::deviceId, QString::fromUtf8(cameraId));
    record.insert(DeviceColumn::uartPort, QStringLiteral(""));
    record.insert(DeviceColumn::baudRate, kDefaultDeviceBaudRate);
    record.insert(DeviceColumn::protocol, QStringLiteral(""));
    record.insert(DeviceColumn::coordMode, QStringLiteral(""));
    record.insert(DeviceColumn::audioInputDeviceId, QStringLiteral(""));
    record.insert(DeviceColumn::cursorCorrectionEnabled, 0);
    return record;
}

bool isUserRequestThrottled(qint64 lastMs, qint64 nowMs)
{
    return lastMs >= 1 && nowMs - lastMs <= 999;
}

bool isRefreshTooSoon(qint64 lastMs, qint64 nowMs)
{
    return lastMs >= 1 && nowMs - lastMs < 800;
}
