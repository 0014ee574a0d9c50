#pragma once

#include "capture/camera_format.h"

#include <QList>
#include <QSize>

// The decisions of the periodic resolution check: the largest size the camera offers within the
// format limits, and what the check does with it. Timers and the camera stay with the console.
namespace ResolutionRules {

inline constexpr int kCheckIntervalMs = 15000;
// Interval once the running size is close to the best one; never set back.
inline constexpr int kSlowCheckIntervalMs = 30000;

// Largest size at >= 15 FPS within the format limits: MJPEG (landscape first, then any
// orientation), else NV12, else YUYV (the same two passes each), else any other non-MJPEG format.
// Among equal pixel counts the first in the list stays. (-1, -1) when nothing qualifies.
QSize getMaxSupportedResolution(const QList<CameraFormat> &formats);

enum class ResolutionCheckDecision {
    NoMaximum,       // the maximum is invalid: the check ends
    RequestSwitch,   // the maximum has more than 1.2 times the current pixels: ask switchToResolution(max)
    SlowDown,        // the current size has at least 0.95 times the maximum's pixels: interval to 30000 ms
    Keep,            // in between: nothing else happens
};

// Compares the running size with the maximum and logs as checkAndSwitchToMaxResolution does; the
// switch itself and its outcome are the caller's.
ResolutionCheckDecision resolutionCheckDecision(const QSize &current, const QSize &max);

}   // namespace ResolutionRules
