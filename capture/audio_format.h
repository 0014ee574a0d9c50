#pragma once
// The one format in which the sound passthrough both captures and plays, so that samples go from
// the input to the speaker unchanged (no resampling, no conversion).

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
