#pragma once
// The stable identity of each camera Qt lists. Qt 6.4's GStreamer back end names cameras by a
// counter of this process, so an id says only in which order cameras were found. The identity is
// the USB device behind the camera's video node (platform/gui/platformcameras.h); a camera with no
// USB device behind it (no video node, or a node sysfs does not tie to USB) keeps Qt's id.
// GUI thread.

#include <QByteArray>

// The identity of the camera Qt lists (or listed earlier in this run) under cameraId; cameraId
// itself where there is no other. Empty for an empty id. Qt never gives an id twice in a run, so
// the identity of a camera that is gone is still known.
QByteArray cameraIdentity(const QByteArray &cameraId);
