/*
 * Encodes a picture into a QSaveFile, whose target changes only on commit.
 */
#include "capture/picture_file.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

bool savePictureFile(const QImage &picture, const QString &path, const char *format, int quality)
{
    // Declared outside the if because format may point into its bytes until save returns.
    const QByteArray suffix = QFileInfo(path).suffix().toLatin1();
    if (!format && !suffix.isEmpty())
        format = suffix.constData();
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && picture.save(&file, format, quality) && file.flush() && file.commit();
}
