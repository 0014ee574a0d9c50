#pragma once
// The one format in which the sound passthrough both captures and plays, so that samples go from
// the input to the speaker unchanged (no resampling, no conversion).

#include <QAudio>
#include <QAudioFormat>

#include <functional>

enum class SharedAudioFormatKind {
    Input,             // the input's preferred format
    Merged,            // the output's preferred format at the input's rate and channel count
    OutputPreferred,   // the output's preferred format
};

struct SharedAudioFormat
{
    QAudioFormat format;
    SharedAudioFormatKind kind = SharedAudioFormatKind::Input;
};

using AudioFormatSupport = std::function<bool(const QAudioFormat &)>;

// inputSupports and outputSupports answer QAudioDevice::isFormatSupported of the input and of the
// default output; without a default output (hasOutput false) the input's format is used.
SharedAudioFormat chooseSharedAudioFormat(const QAudioFormat &inputPreferred, const AudioFormatSupport &inputSupports,
                                          bool hasOutput, const QAudioFormat &outputPreferred,
                                          const AudioFormatSupport &outputSupports);

// The passthrough's buffers, short so that the sound keeps in step with the picture: the input
// delivers every period, and the speaker's buffer holds five periods. Periods of 10 ms
// keep a loaded machine's speaker fed where 20 ms let it run dry several times a second; at four
// periods a GUI thread held 17 ms now and then still did.
inline constexpr int kPassthroughPeriodMs = 10;
inline constexpr int kPassthroughPlaybackMs = 5 * kPassthroughPeriodMs;

// Bytes of whole frames of the format that last ms milliseconds.
qsizetype passthroughBufferBytes(const QAudioFormat &format, int ms);

// The speaker's queue is kept at its buffer's length: the delay the passthrough adds to the sound.
inline constexpr int kPassthroughQueueTargetMs = kPassthroughPlaybackMs;

inline qsizetype passthroughQueueTarget(const QAudioFormat &format)
{
    return passthroughBufferBytes(format, kPassthroughQueueTargetMs);
}

// Of incoming bytes, how many of the newest go to the speaker when queued bytes wait there unplayed,
// in whole frames of bytesPerFrame: all of them while the queue stays within ceiling; past it (a
// start, a stall) the newest that bring the queue to target, so that the delay stays that of the
// target however much arrived at once, and the older ones are dropped.
qsizetype passthroughWriteLength(qsizetype incoming, qsizetype queued, qsizetype target, qsizetype ceiling,
                                 int bytesPerFrame);

// The ceiling of the speaker's queue: its target until the speaker plays (what came before then
// would only lengthen the delay for good), then a period over it, for the input comes a little
// late and then catches up two periods at once, and the queue PulseAudio reports wanders by a few
// milliseconds. Cutting every peak back to target clicked several times a second and left the
// queue a period low between the peaks; twice the target let the queue climb, as the input's clock
// runs ahead of the speaker's, to a delay of 90 ms.
inline qsizetype passthroughCeiling(qsizetype target, qsizetype period, bool playing)
{
    return playing ? target + period : target;
}

// Bytes of silence to write ahead of incoming bytes to a speaker that is idle (starting, or run dry)
// with queued bytes unplayed, so that it starts with target bytes queued, in whole frames.
qsizetype passthroughPrimeLength(qsizetype incoming, qsizetype queued, qsizetype target, int bytesPerFrame);

// Whether the speaker's change from previous to state is an underrun (it ran dry while playing).
// Qt 6.4's PulseAudio sink tells so in push mode by falling from Active to Idle with no error (its
// push device always reads as at its end, so it drains the stream); other back ends set
// UnderrunError.
bool isSpeakerUnderrun(QAudio::State previous, QAudio::State state, QAudio::Error error);
