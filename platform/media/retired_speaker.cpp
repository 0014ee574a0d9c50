/*
 * Stops a sink and leaves its deletion to a timer, which needs a running event loop in the calling
 * thread.
 */
#include "platform/media/retired_speaker.h"

#include <QAudioSink>
#include <QTimer>

namespace {

constexpr int kRetiredSpeakerMs = 5000;   // far beyond a sound server's reply

}   // namespace

void stopSpeaker(QAudioSink &sink)
{
    sink.suspend();
    sink.stop();
}

void retireSpeaker(std::unique_ptr<QAudioSink> sink)
{
    if (!sink)
        return;
    // Done before the stop, so that the state changes it causes reach no listener.
    sink->disconnect();
    stopSpeaker(*sink);
    QAudioSink *retired = sink.release();
    QTimer::singleShot(kRetiredSpeakerMs, retired, &QObject::deleteLater);
}
