#pragma once

#include "capture/camera_format.h"

#include <QList>
#include <QString>
#include <QVideoFrameFormat>

#include <array>
#include <vector>

// Capture format rules: the format limits, the inline negotiation of openCamera and the ranked
// fallback of findBestSupportedFormat. All functions are pure apart from their log lines; the
// choosers return an index into `formats`, or -1 when nothing qualifies.
namespace FormatRules {

// Pixel formats the platform decodes in hardware, best first. The fallback ranking copies this
// list and appends RGBX8888 (preferenceList).
inline constexpr std::array<QVideoFrameFormat::PixelFormat, 6> HARDWARE_ACCELERATED_FORMATS{
    QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_NV21,
    QVideoFrameFormat::Format_UYVY,    QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_Jpeg};

inline constexpr int kMaxWidth = 3840;
inline constexpr int kMaxHeight = 2160;
inline constexpr qint64 kMaxArea = 8294400;
inline constexpr int kMaxFrameRate = 60;

// Rate as a double, plus 0.5 (minus 0.5 when negative), truncated toward zero: 60.4 -> 60, 60.5 -> 61.
double roundedFrameRate(float rate);
// width <= 3840, height <= 2160, area <= 8294400 and rounded maximum rate <= 60.
bool isWithinFormatLimits(const CameraFormat &f);
// Strictly wider than high; a square format is not landscape.
bool isLandscape(const CameraFormat &f);
qint64 formatArea(const CameraFormat &f);
// 0: 4K at 60, 1: 4K below 60, 2: 1080p at 60, 3: 1080p below 60, 4: any other size (either orientation).
int formatTier(const CameraFormat &f);

// Indices, in list order, of the MJPEG formats within the limits and of every non-MJPEG format.
void splitMjpegWithinLimits(const QList<CameraFormat> &formats, std::vector<int> &mjpeg, std::vector<int> &other);

// "a goes before b": landscape, then larger area, then higher maximum rate.
bool familyOrderLess(const CameraFormat &a, const CameraFormat &b);
// "a goes before b": landscape, then smaller tier, then larger area, then higher maximum rate.
bool tierOrderLess(const CameraFormat &a, const CameraFormat &b);
// HARDWARE_ACCELERATED_FORMATS followed by RGBX8888.
QList<QVideoFrameFormat::PixelFormat> preferenceList();
// "a goes before b": listed pixel format (earlier position first) before unlisted, landscape,
// larger area, rate >= 60 before below, higher rate.
bool fallbackOrderLess(const CameraFormat &a, const CameraFormat &b,
                       const QList<QVideoFrameFormat::PixelFormat> &preferences);

// The format openCamera applies: MJPEG within the limits by the family order, else NV12, else
// YUYV within the limits by the tier order, else findBestSupportedFormat. Logs under "[openCamera]"
// up to the choice (and the warning when there is none); applying it is the caller's.
int negotiateCaptureFormat(const QList<CameraFormat> &formats, const QString &deviceDescription);

// Ranked choice over every format of the device, for when the negotiation found no MJPEG, NV12
// or YUYV format within the limits.
int findBestSupportedFormat(const QList<CameraFormat> &formats, const QString &deviceDescription);

// The camera took the chosen format: same pixel format and size; frame rates are not compared.
bool formatMatches(const CameraFormat &chosen, const CameraFormat &actual);

}   // namespace FormatRules
