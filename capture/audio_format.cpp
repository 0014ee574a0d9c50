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
    if (inputSupports(outputPreferred))
        return {outputPreferred, SharedAudioFormatKind::OutputPreferred};
    return {inputPreferred, SharedAudioFormatKind::Input};
}
