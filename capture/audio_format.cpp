/*
 * Picks the common format of the sound passthrough and does its buffer arithmetic. The byte counts
 * are cut to whole frames, because a split frame would shift the samples between channels. All
 * functions are pure, so the caller supplies the queue's fill and the speaker's states.
 */
#include "capture/audio_format.h"

SharedAudioFormat chooseSharedAudioFormat(const QAudioFormat &inputPreferred, const AudioFormatSupport &inputSupports,
                                          bool hasOutput, const QAudioFormat &outputPreferred,
                                          const AudioFormatSupport &outputSupports)
{
    if (!hasOutput || outputSupports(inputPreferred))
        return {inputPreferred, SharedAudioFormatKind::Input};

    QAudioFormat merged = outputPreferred;
    merged.setSampleRate(inputPreferred.sampleRate());
    merged.setChannelCount(inputPreferred.channelCount());   // leaves the channel configuration unset
    if (outputSupports(merged) && inputSupports(merged))
        return {merged, SharedAudioFormatKind::Merged};
    // Tried last because it may change the input's rate or channel count, which the merged format
    // keeps.
    if (inputSupports(outputPreferred))
        return {outputPreferred, SharedAudioFormatKind::OutputPreferred};
    return {inputPreferred, SharedAudioFormatKind::Input};
}

qsizetype passthroughBufferBytes(const QAudioFormat &format, int ms)
{
    // framesForDuration takes microseconds. At 48 kHz, 16-bit stereo, 10 ms is 480 frames of 4
    // bytes, 1920 bytes.
    return qsizetype(format.framesForDuration(qint64(ms) * 1000)) * format.bytesPerFrame();
}

qsizetype passthroughWriteLength(qsizetype incoming, qsizetype queued, qsizetype target, qsizetype ceiling,
                                 int bytesPerFrame)
{
    queued = qMax<qsizetype>(queued, 0);
    if (bytesPerFrame < 1 || incoming < 1)
        return 0;
    if (queued + incoming <= ceiling)
        return incoming - incoming % bytesPerFrame;
    // With target 9600, ceiling 11520, 7680 queued and 5760 incoming, the sum 13440 is over the
    // ceiling, so 1920 bytes are written. A queue already past target makes room negative, and
    // nothing is written.
    const qsizetype room = qMin(incoming, target - queued);
    return room < 1 ? 0 : room - room % bytesPerFrame;
}

qsizetype passthroughPrimeLength(qsizetype incoming, qsizetype queued, qsizetype target, int bytesPerFrame)
{
    if (bytesPerFrame < 1)
        return 0;
    // Target 9600 with an empty queue and 1920 incoming leaves 7680 bytes of silence.
    const qsizetype length = target - qMax<qsizetype>(queued, 0) - qMax<qsizetype>(incoming, 0);
    return length < 1 ? 0 : length - length % bytesPerFrame;
}

bool isSpeakerUnderrun(QAudio::State previous, QAudio::State state, QAudio::Error error)
{
    return state == QAudio::IdleState && (previous == QAudio::ActiveState || error == QAudio::UnderrunError);
}
