#pragma once
// Rules of a preview tile that need no camera: the light capture format it asks for, and the size
// it paints a frame at.

#include <QList>
#include <QSize>

#include "capture/camera_format.h"

// Index into formats of the tile's format, or -1: keep the camera's default. Five tiers, tried in
// order (longer side / shorter side / rounded rate at most 960/540/10, 960/540/12, 960/540/15,
// 1280/720/10, 1280/720/15, and at least 320x240); within the first tier with members, MJPEG only
// when the tier has nothing else, and the lowest width x height x r + |r - 10| x 100000 (r the
// rounded rate, at least 1) wins, the first on ties. No tier: the smallest format of at least
// 160x120 within 1280x720 at up to 15 frames per second, the first on ties.
int choosePreviewFormat(const QList<CameraFormat> &formats);

// A frame of frameSize painted into an area of areaSize: scaled to fit, keeping the aspect ratio;
// unchanged when the area is not valid or equals the frame's size.
QSize previewPaintSize(const QSize &frameSize, const QSize &areaSize);
