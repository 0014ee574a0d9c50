#pragma once
// Which camera the console opens: the device's own capture device first, then a USB capture
// device, then the first camera. Works on plain records so that it can be fed from any list.

#include <QByteArray>
#include <QCameraDevice>
#include <QList>
#include <QString>
#include <QVideoFrameFormat>

struct CameraInfo
{
    QByteArray id;         // QCameraDevice::id()
    QString description;   // QCameraDevice::description()
};

// The record of a Qt camera, and of each camera of a list in the list's order.
CameraInfo cameraInfo(const QCameraDevice &camera);
QList<CameraInfo> cameraInfos(const QList<QCameraDevice> &cameras);

// A lower-case name that says USB 3 ("usb3" or "usb 3").
bool hasUsb3(const QString &lowerText);

// Description, one space and the id text, in lower case.
QString cameraMatchText(const CameraInfo &camera);

// Tier 1: the device's own capture device (VID 6c3d / PID 2132, or "zv", "usb" and "video").
bool isZvUsbVideoDevice(const CameraInfo &camera);
// The device's alternate product id (PID 2131); only breaks ties among tier-2 cameras.
bool isZvAltPidDevice(const CameraInfo &camera);
// Tier 2: looks like a USB video capture device rather than a built-in webcam.
bool isUsbVideoLikeDevice(const CameraInfo &camera);
// 1, 2 or 3 as above.
int cameraPreferenceTier(const CameraInfo &camera);

// The camera id to open first; empty for an empty list.
QByteArray pickPreferredInitialCameraId(const QList<CameraInfo> &cameras);

// Whether a change of the video inputs may still switch cameras automatically: only within the
// first 5000 ms after construction and only once a camera has been opened.
bool isPreferredCameraSwitchAllowed(qint64 msSinceConstruction, const QByteArray &currentId);
// The camera to switch to after a change of the video inputs, or empty to stay: only a listed
// tier-1 camera replaces a listed current camera that is not tier 1. Logs the switch.
QByteArray preferredCameraSwitchTarget(const QList<CameraInfo> &cameras, const QByteArray &currentId);

// Logs the camera list with each camera's tier, as the enumeration does.
void logCameraList(const QList<CameraInfo> &cameras);

// The pixel format's name for logs ("NV12", "Jpeg", "Unknown(26)").
QString getPixelFormatString(QVideoFrameFormat::PixelFormat format);
