#pragma once
// Which audio input carries a camera's sound: the stored binding, else the device's own input,
// else a generic USB audio input for a generic USB capture card; several own devices are paired
// with their inputs by position.

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "capture/camera_choice.h"

struct AudioInputInfo
{
    QByteArray id;         // QAudioDevice::id()
    QString description;   // QAudioDevice::description()
};

enum class AudioCandidateRule {
    None,            // no rule applies (a camera that brings no USB sound)
    StoredBinding,   // the input bound in the device settings
    OwnDevice,       // *zv*usb3*video* camera -> *zv*usb3*audio|digital* inputs
    GenericUsb,      // *usb*video* camera -> *usb*audio|digital* inputs
};

struct AudioCandidates
{
    AudioCandidateRule rule = AudioCandidateRule::None;
    QList<AudioInputInfo> candidates;    // in system order
    bool storedBindingMissing = false;   // a binding exists but no listed input has its id
};

struct AudioPositionalPairing
{
    int videoIndex = 0;
    int audioIndex = 0;
    AudioInputInfo choice;
};

struct AudioInputChoice
{
    AudioCandidates candidates;
    bool hasChoice = false;
    AudioInputInfo choice;
    bool positional = false;   // pairing below was used
    AudioPositionalPairing pairing;
};

// Lower-case description of the input (its id is not part of it).
QString audioInputKey(const AudioInputInfo &input);
// The camera key contains "zv", "usb3" or "usb 3", and "video".
bool isZvUsb3VideoCamera(const CameraInfo &camera);
// The input key contains "zv", "usb3" or "usb 3", and "audio" or "digital".
bool isZvUsb3AudioInput(const AudioInputInfo &input);
// The lower-case description and id together contain "usb" and "audio".
bool isLikelyUsbUacAudioInputEndpoint(const AudioInputInfo &input);

// The first rule that applies, with its candidates.
AudioCandidates collectAudioInputCandidates(const CameraInfo &camera, const QList<AudioInputInfo> &inputs,
                                            const QByteArray &storedBindingId);
// No input listed for a camera whose sound is expected (it has a binding, or a rule for its kind):
// its input may be listed later than the camera (plugged in, or in again), and is waited for.
bool awaitsAudioInput(const AudioCandidates &candidates);
// Several candidates for an own device whose binding did not pick an input are paired by position.
bool usesPositionalAudioPairing(const AudioCandidates &candidates);
// Own cameras of allCameras and the candidates, each sorted by id, paired by index (modulo).
// candidates must not be empty.
AudioPositionalPairing pairAudioInputByPosition(const CameraInfo &camera, const QList<CameraInfo> &allCameras,
                                                const QList<AudioInputInfo> &candidates);

// The whole choice, with its decision log lines. listCameras is called only for positional pairing.
AudioInputChoice chooseAudioInputForCamera(const CameraInfo &camera, const QList<AudioInputInfo> &inputs,
                                           const QByteArray &storedBindingId,
                                           const std::function<QList<CameraInfo>()> &listCameras);

// The stored form of a binding (lower-case hexadecimal; empty for automatic pairing) and back.
QString audioBindingText(const QByteArray &audioInputId);
QByteArray audioInputIdFromBindingText(const QString &text);
