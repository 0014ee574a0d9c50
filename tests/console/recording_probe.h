#pragma once
// What a recording holds as a decoder sees it: every picture and the sound, decoded by GStreamer
// (the sound as mono float samples at 48 kHz), and the tone in that sound.
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

namespace zvtest {

struct RecordingProbe
{
    QString problem;   // empty when the file decoded to its end
    int videoFrames = 0;
    double videoStartS = -1;   // first picture's time
    double videoEndS = -1;     // last picture's time
    double soundStartS = -1;
    double soundEndS = -1;   // end of the last sound buffer
    QVector<float> sound;    // mono, kProbeRate
};

inline constexpr int kProbeRate = 48000;

RecordingProbe probeRecording(const QString &path);

struct ToneFacts
{
    double toneS = 0;                    // seconds of 50 ms windows where the tone dominates
    double frequencyHz = 0;              // measured inside the longest run of such windows
    QList<QPair<double, double>> gaps;   // runs without the tone of 200 ms or more, in seconds of the sound
};

ToneFacts measureTone(const QVector<float> &sound, double toneHz);

}   // namespace zvtest
