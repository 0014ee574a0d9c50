/*
 * Turns a camera id into a fixed-length text key with one hash call.
 */
#include "link/device_key.h"

#include <QCryptographicHash>

QString deviceKeyOf(const QByteArray &cameraId)
{
    if (cameraId.isEmpty())
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(cameraId, QCryptographicHash::Md5).toHex());
}
