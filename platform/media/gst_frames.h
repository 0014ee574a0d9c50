#pragma once
// Qt video frames as GStreamer buffers: the video info of a frame format and a copy of a frame's
// planes, row by row from Qt's strides into GStreamer's layout. Any thread.
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gst/gst.h>
#include <gst/video/video.h>

// False when the frame format has no GStreamer equivalent the recorder takes.
bool gstVideoInfoForFrame(const QVideoFrameFormat &format, GstVideoInfo *info);
// Copies frame's picture into buffer (at least info's size) in the layout of info; false when the
// frame does not map or does not match info.
bool gstCopyFrame(const QVideoFrame &frame, const GstVideoInfo &info, GstBuffer *buffer);
