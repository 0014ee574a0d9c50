#pragma once
// The device key: what names a capture device in the store, in the serial-link registry and in
// every per-device setting.

#include <QByteArray>
#include <QString>

// The lower-case hex MD5 (32 characters) of the camera id's bytes; empty for an empty id, so that
// nothing is ever stored or looked up under the hash of no camera.
QString deviceKeyOf(const QByteArray &cameraId);
