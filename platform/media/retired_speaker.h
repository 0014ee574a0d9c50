#pragma once
// A speaker (push-mode QAudioSink) taken out of use: stopped at once, deleted some seconds later.
// Qt 6.4's PulseAudio sink answers an underrun with a drain whose reply calls the sink back, even
// after it was stopped; a sink deleted before the sound server replied would be called back freed.

#include <memory>

class QAudioSink;

void stopSpeaker(QAudioSink &sink);
void retireSpeaker(std::unique_ptr<QAudioSink> sink);
