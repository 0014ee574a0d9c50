#pragma once
// A picture written to a file as a whole or not at all: written beside the file and renamed over
// it, each step checked. QImage::save into a path does not check the last flush as the file
// closes, so a full disk can leave a cut-short picture it reports as saved, over the file that was
// there. format as QImage::save takes it (null: from the file name's suffix), quality -1: default.

#include <QString>

class QImage;

bool savePictureFile(const QImage &picture, const QString &path, const char *format = nullptr, int quality = -1);
