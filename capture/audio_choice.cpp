/*
 * Decides which audio input plays along with a camera by matching lower-cased names and ids,
 * without opening a device. chooseAudioInputForCamera runs the whole decision:
 * collectAudioInputCandidates finds the rule and its candidates, the first candidate becomes the
 * choice, and pairAudioInputByPosition replaces it when an own device has several. No state is
 * kept between calls, so the same lists give the same answer whenever devices come or go. The last
 * two functions turn an input's id into text for storage and back.
 */
#include "capture/audio_choice.h"
#include "capture/capture_log.h"

#include "platform/core/log_text.h"

#include <algorithm>

#include <QDebug>

namespace {

// Compares case-sensitively, so the text must already be lower-case, as audioInputKey returns it.
bool hasAudioOrDigital(const QString &text)
{
    return text.contains(QLatin1String("audio")) || text.contains(QLatin1String("digital"));
}

template<typename T> void sortById(QList<T> &items)
{
    // Sorting by id makes positions independent of the order in which the system lists devices;
    // the stable sort keeps that order only between equal ids.
    std::stable_sort(items.begin(), items.end(), [](const T &a, const T &b) {
        return QString::fromUtf8(a.id).compare(QString::fromUtf8(b.id), Qt::CaseSensitive) < 0;
    });
}

}   // namespace

QString audioInputKey(const AudioInputInfo &input)
{
    return input.description.toLower();
}

bool isZvUsb3VideoCamera(const CameraInfo &camera)
{
    const QString key = cameraMatchText(camera);
    return key.contains(QLatin1String("zv")) && hasUsb3(key) && key.contains(QLatin1String("video"));
}

bool isZvUsb3AudioInput(const AudioInputInfo &input)
{
    const QString key = audioInputKey(input);
    return key.contains(QLatin1String("zv")) && hasUsb3(key) && hasAudioOrDigital(key);
}

bool isLikelyUsbUacAudioInputEndpoint(const AudioInputInfo &input)
{
    // Unlike audioInputKey this includes the id, so an input whose description lacks "usb" still
    // matches when its id has it.
    const QString text = input.description.toLower() + QLatin1Char(' ') + QString::fromUtf8(input.id).toLower();
    return text.contains(QLatin1String("usb")) && text.contains(QLatin1String("audio"));
}

AudioCandidates collectAudioInputCandidates(const CameraInfo &camera, const QList<AudioInputInfo> &inputs,
                                            const QByteArray &storedBindingId)
{
    AudioCandidates result;
    // A binding wins over every name rule, but only on an exact match of the id's bytes. When no
    // listed input has it, the flag is set and the automatic rules below still run.
    if (!storedBindingId.isEmpty()) {
        for (const AudioInputInfo &in : inputs) {
            if (in.id == storedBindingId) {
                result.rule = AudioCandidateRule::StoredBinding;
                result.candidates.append(in);
                return result;
            }
        }
        result.storedBindingMissing = true;
    }
    const QString cameraKey = cameraMatchText(camera);
    if (isZvUsb3VideoCamera(camera)) {
        result.rule = AudioCandidateRule::OwnDevice;
        for (const AudioInputInfo &in : inputs) {
            if (isZvUsb3AudioInput(in))
                result.candidates.append(in);
        }
        // Returns even with no candidates. Such a camera also contains "usb" and "video", so
        // falling through would offer it the generic inputs of other devices; with the rule set
        // and the list empty, awaitsAudioInput reports that its input is still expected.
        return result;
    }
    if (cameraKey.contains(QLatin1String("usb")) && cameraKey.contains(QLatin1String("video"))) {
        result.rule = AudioCandidateRule::GenericUsb;
        const bool cameraIsZv = cameraKey.contains(QLatin1String("zv"));
        for (const AudioInputInfo &in : inputs) {
            const QString key = audioInputKey(in);
            if (!key.contains(QLatin1String("usb")) || !hasAudioOrDigital(key))
                continue;
            // A "zv" input is kept from a camera without "zv" in its text, since it belongs to
            // another device. A "zv" camera gets here when its text lacks "usb3" and "usb 3", and
            // may take it.
            if (key.contains(QLatin1String("zv")) && !cameraIsZv)
                continue;
            result.candidates.append(in);
        }
    }
    return result;
}

bool awaitsAudioInput(const AudioCandidates &candidates)
{
    return candidates.candidates.isEmpty()
        && (candidates.rule != AudioCandidateRule::None || candidates.storedBindingMissing);
}

bool usesPositionalAudioPairing(const AudioCandidates &candidates)
{
    // A binding whose input is gone counts as no binding: it must not hand every own device
    // the first own input.
    return candidates.rule == AudioCandidateRule::OwnDevice && candidates.candidates.size() >= 2;
}

AudioPositionalPairing pairAudioInputByPosition(const CameraInfo &camera, const QList<CameraInfo> &allCameras,
                                                const QList<AudioInputInfo> &candidates)
{
    QList<CameraInfo> own;
    for (const CameraInfo &c : allCameras) {
        if (isZvUsb3VideoCamera(c))
            own.append(c);
    }
    sortById(own);
    QList<AudioInputInfo> sorted = candidates;
    sortById(sorted);

    AudioPositionalPairing p;
    // videoIndex stays 0 when the camera is not among the own cameras, so it then gets the first
    // input by id.
    for (int i = 0; i < own.size(); ++i) {
        if (own.at(i).id == camera.id) {
            p.videoIndex = i;
            break;
        }
    }
    // Guards the modulo below against a division by zero.
    if (sorted.isEmpty())
        return p;
    // With own cameras A, B, C and inputs x, y in id order, C has index 2 and 2 % 2 = 0, so it
    // shares x with A.
    p.audioIndex = p.videoIndex % sorted.size();
    p.choice = sorted.at(p.audioIndex);
    return p;
}

AudioInputChoice chooseAudioInputForCamera(const CameraInfo &camera, const QList<AudioInputInfo> &inputs,
                                           const QByteArray &storedBindingId,
                                           const std::function<QList<CameraInfo>()> &listCameras)
{
    AudioInputChoice result;
    result.candidates = collectAudioInputCandidates(camera, inputs, storedBindingId);
    const AudioCandidates &c = result.candidates;
    if (c.storedBindingMissing)
        qCWarning(zvCapture) << "[OrbelVideo::setupUvcAudioPlayback] 数据库中的输入音频已不在当前枚举，回退自动配对";
    switch (c.rule) {
    case AudioCandidateRule::StoredBinding:
        qCDebug(zvCapture).noquote() << "[OrbelVideo::setupUvcAudioPlayback] 使用设备设置中绑定的输入音频:"
                                     << logSafe(c.candidates.first().description);
        break;
    case AudioCandidateRule::OwnDevice:
        qCDebug(zvCapture) << "[OrbelVideo::setupUvcAudioPlayback] 规则 *ZV*usb3*video* → *ZV*USB3*Audio*，候选数:"
                           << c.candidates.size();
        break;
    case AudioCandidateRule::GenericUsb:
        qCDebug(zvCapture) << "[OrbelVideo::setupUvcAudioPlayback] 规则 *usb*video* → *usb*audio*，候选数:"
                           << c.candidates.size();
        break;
    case AudioCandidateRule::None: break;
    }
    if (c.candidates.isEmpty()) {
        qCDebug(zvCapture) << "[OrbelVideo::setupUvcAudioPlayback] 无符合绑定规则的 USB 音频端点，仅视频";
        return result;
    }

    result.hasChoice = true;
    // The first in system order; for positional pairing it is replaced below by the input at the
    // camera's position.
    result.choice = c.candidates.first();
    if (usesPositionalAudioPairing(c)) {
        result.positional = true;
        // Without a listCameras function the camera list is empty, the index stays 0 and the first
        // input by id is chosen.
        result.pairing = pairAudioInputByPosition(camera, listCameras ? listCameras() : QList<CameraInfo>(),
                                                  c.candidates);
        result.choice = result.pairing.choice;
        qCDebug(zvCapture) << "[OrbelVideo::setupUvcAudioPlayback] 多 ZV 设备自动映射: videoIndex="
                           << result.pairing.videoIndex << "audioIndex=" << result.pairing.audioIndex;
    }
    qCDebug(zvCapture).noquote() << "[OrbelVideo::setupUvcAudioPlayback] 选用 USB 音频:"
                                 << logSafe(result.choice.description) << "id=" << logSafe(result.choice.id);
    return result;
}

QString audioBindingText(const QByteArray &audioInputId)
{
    return QString::fromLatin1(audioInputId.toHex());
}

QByteArray audioInputIdFromBindingText(const QString &text)
{
    // QByteArray::fromHex skips characters that are not hexadecimal digits, so damaged text gives
    // a different id instead of an error, and collectAudioInputCandidates then finds no input for
    // it.
    return QByteArray::fromHex(text.toUtf8());
}
