#pragma once
// Qt 6.4's GStreamer capture path, mended from outside. Qt builds each camera's pipeline itself;
// this layer adjusts the elements Qt made when they first leave the NULL state (through a
// GStreamer tracer hook), whenever they were made:
//  - Qt's video sink shows every frame as it arrives. Qt never gets the pipeline's latency
//    configured (the sink's latency query fails), so a sink that syncs to the clock judges every
//    frame late by its decode time and drops it after decoding: at 2160p nearly all of them.
//  - The two queues in front of that sink keep only the newest frame, so a busy GUI thread (which
//    takes each frame from the sink) never builds up delay in front of it.
//  - The camera's MJPEG decoder drops, before decoding, a frame that is more than two frame times
//    old: a newer frame is already waiting, and decoding the old one would only delay that.
//  - Qt asks the camera for a format's pixel format and size but not its rate, so a camera that
//    lists several rates for one size is fixated at the first one listed. A format set through
//    setCameraFormatAtItsRate() asks for its rate too.
//  - A camera closed while its video output still negotiates (right after an open) hung the GUI
//    thread in Qt's stop of the pipeline: the output is flushed before the camera leaves it.
// Elements of other pipelines are left alone.

#include <QtGlobal>

class QCamera;
class QCameraFormat;

struct CapturePipelineTuningCounts
{
    int sinks = 0;        // Qt video sinks set to show frames as they come
    int queues = 0;       // queues in front of them set to keep the newest frame
    int decoders = 0;     // camera decoders guarded against old frames
    int ratesAsked = 0;   // camera formats asked for with their rate
    quint64 framesDroppedBeforeDecode = 0;
};

// Installs the hook; once per process, before the first camera starts (later calls do nothing).
// Elements that are already streaming are not adjusted.
void installCapturePipelineTuning();
CapturePipelineTuningCounts capturePipelineTuningCounts();

// The decoder's rule: a frame captured ageNs ago (in the pipeline's running time) whose frame time
// is durationNs is not worth decoding when it is older than two frame times. Without a known
// frame time nothing is dropped, and the frame after a dropped one is always decoded: frames that
// all come late (a source slower than its own clock, a busy machine) still show every other one
// instead of none.
bool isFrameTooOldToDecode(qint64 ageNs, qint64 durationNs, bool previousDropped);

// Sets the camera's format so that the camera runs at the format's own rate (its maxFrameRate).
// Needs installCapturePipelineTuning() before the camera was made.
void setCameraFormatAtItsRate(QCamera &camera, const QCameraFormat &format);

// The rates asked for a format of fps frames a second: fps within a relative tolerance that
// takes in the float QCameraFormat keeps (29.97 for 30000/1001), as a fraction range.
struct FrameRateRange
{
    int minNumerator = 0;
    int minDenominator = 1;
    int maxNumerator = 0;
    int maxDenominator = 1;
};
FrameRateRange frameRateRange(double fps);
