#pragma once
// Rules of the device window that need no widget: where the console sits in the video area,
// the store row of a newly seen camera, and the refresh throttles.

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include "link/dbmanager.h"
#include "link/device_key.h"

// Name of a device row for a camera without a custom name.
inline constexpr char kDefaultDeviceName[] = "USB video";
inline constexpr int kDefaultDeviceBaudRate = 2000000;

// The rectangle of a picture of the given width-to-height ratio inside an area: as wide as the
// area unless it would then be too tall, then as tall; centred. Sides are rounded half away from
// zero, the offsets halved toward zero.
QRect letterboxRect(const QSize &area, double aspectRatio);

// The store row written for a camera that has none yet; an empty name gives kDefaultDeviceName.
DeviceRecord newDeviceRecord(const QByteArray &cameraId, const QString &description, const QString &name = QString());

// A user request (a click) is dropped within 999 ms of the last accepted one.
bool isUserRequestThrottled(qint64 lastMs, qint64 nowMs);
// A refresh is dropped less than 800 ms after the last accepted refresh.
bool isRefreshTooSoon(qint64 lastMs, qint64 nowMs);
