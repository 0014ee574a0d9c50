/*
 * Describes a Qt frame format as a GstVideoInfo, then copies frames into buffers laid out by it.
 * The info must be filled first: the copy takes its sizes and strides from there. No state is kept
 * between calls.
 */
#include "platform/media/gst_frames.h"

#include "platform/media/recorder_rules.h"

#include <algorithm>
#include <cstring>

bool gstVideoInfoForFrame(const QVideoFrameFormat &format, GstVideoInfo *info)
{
    const QString name = gstVideoFormatName(format.pixelFormat());
    if (name.isEmpty() || format.frameWidth() <= 0 || format.frameHeight() <= 0)
        return false;
    const GstVideoFormat gstFormat = gst_video_format_from_string(name.toLatin1().constData());
    gst_video_info_init(info);
    return gst_video_info_set_format(info, gstFormat, guint(format.frameWidth()), guint(format.frameHeight()));
}

namespace {

bool copyPlanes(const QVideoFrame &mapped, GstVideoFrame &out)
{
    const int planes = int(GST_VIDEO_FRAME_N_PLANES(&out));
    if (mapped.planeCount() < planes)
        return false;
    for (int p = 0; p < planes; ++p) {
        gint comps[GST_VIDEO_MAX_COMPONENTS];
        gst_video_format_info_component(out.info.finfo, guint(p), comps);
        // A plane's first component measures the whole plane, interleaved or not: NV12 at
        // 1920x1080 has chroma 960 wide with a pixel stride of 2, so 1920 bytes a row over 540
        // rows.
        const int c = comps[0];
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&out, c);
        const int srcStride = mapped.bytesPerLine(p);
        const int dstStride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, p);
        const int rowBytes = GST_VIDEO_FRAME_COMP_WIDTH(&out, c) * GST_VIDEO_FRAME_COMP_PSTRIDE(&out, c);
        const uchar *src = mapped.bits(p);
        auto *dst = static_cast<uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&out, p));
        // The last row counts without padding, as the mapping may end there: 1080 rows of 1920
        // bytes at stride 2048 need 1079 * 2048 + 1920 = 2211712.
        const qint64 srcNeeds = qint64(rows - 1) * srcStride + rowBytes;
        if (!src || srcStride < rowBytes || (mapped.mappedBytes(p) > 0 && mapped.mappedBytes(p) < srcNeeds))
            return false;
        if (srcStride == dstStride) {
            std::memcpy(dst, src, size_t(srcNeeds));
            continue;
        }
        for (int row = 0; row < rows; ++row)
            std::memcpy(dst + qint64(row) * dstStride, src + qint64(row) * srcStride, size_t(rowBytes));
    }
    return true;
}

}   // namespace

bool gstCopyFrame(const QVideoFrame &frame, const GstVideoInfo &info, GstBuffer *buffer)
{
    // Only the size is compared; the caller must keep the pixel format matching info, as
    // addVideoFrame() does.
    if (frame.width() != GST_VIDEO_INFO_WIDTH(&info) || frame.height() != GST_VIDEO_INFO_HEIGHT(&info))
        return false;
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    GstVideoFrame out;
    bool ok = gst_video_frame_map(&out, const_cast<GstVideoInfo *>(&info), buffer, GST_MAP_WRITE);
    if (ok) {
        // A failed copy still falls through to both unmaps.
        ok = copyPlanes(mapped, out);
        gst_video_frame_unmap(&out);
    }
    mapped.unmap();
    return ok;
}
