#include "devices/device_rules.h"

#include <QCryptographicHash>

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

QString deviceKeyOf(const QByteArray &cameraId)
{
    return QString::fromLatin1(QCryptographicHash::hash(cameraId, QCryptographicHash::Md5).toHex());
}

DeviceRecord newDeviceRecord(const QByteArray &cameraId, const QString &description, const QString &name)
{
    DeviceRecord record;
    record.insert(QStringLiteral("did"), deviceKeyOf(cameraId));
    record.insert(QStringLiteral("device_name"), name.isEmpty() ? QString::fromLatin1(kDefaultDeviceName) : name);
    record.insert(QStringLiteral("sys_desc_name"), description);
    record.insert(QStringLiteral("device_id"), QString::fromUtf8(cameraId));
    record.insert(QStringLiteral("uart_port"), QStringLiteral(""));
    record.insert(QStringLiteral("baud_rate"), kDefaultDeviceBaudRate);
    record.insert(QStringLiteral("protocol"), QStringLiteral(""));
    record.insert(QStringLiteral("coord_mode"), QStringLiteral(""));
    record.insert(QStringLiteral("audio_input_device_id"), QStringLiteral(""));
    record.insert(QStringLiteral("cursor_correction_enabled"), 0);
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
