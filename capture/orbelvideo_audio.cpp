// Sound of the console: pairing the camera with its audio input, the per-device binding, and the
// passthrough that pumps the input (pull-mode source) into the default output (push-mode sink).
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "capture/audio_choice.h"
#include "capture/audio_format.h"
#include "link/dbmanager.h"
#include "platform/media/pulse_capture_pin.h"
#include "platform/media/pulse_reconnect.h"
#include "platform/media/retired_speaker.h"
#include "platform/core/log_text.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QDebug>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const char kTag[] = "[OrbelVideo::setupUvcAudioPlayback]";
constexpr int kSoundInputWatchMs = 2000;

AudioInputInfo audioInputInfo(const QAudioDevice &device)
{
    return AudioInputInfo{device.id(), device.description()};
}

QList<AudioInputInfo> audioInputInfos(const QList<QAudioDevice> &inputs)
{
    QList<AudioInputInfo> infos;
    for (const QAudioDevice &d : inputs)
        infos.append(audioInputInfo(d));
    return infos;
}

bool isAudioInputListed(const QByteArray &id)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    return std::any_of(inputs.cbegin(), inputs.cend(), [&id](const QAudioDevice &d) { return d.id() == id; });
}

QAudioFormat sharedFormatFor(const QAudioDevice &input)
{
    const QAudioDevice out = QMediaDevices::defaultAudioOutput();
    const SharedAudioFormat shared = chooseSharedAudioFormat(
        input.preferredFormat(), [&input](const QAudioFormat &f) { return input.isFormatSupported(f); }, !out.isNull(),
        out.preferredFormat(), [&out](const QAudioFormat &f) { return out.isFormatSupported(f); });
    qCDebug(zvCapture).noquote() << kTag << "采集/播放共用格式:" << shared.format.sampleRate() << "Hz"
                                 << shared.format.channelCount() << "ch";
    return shared.format;
}

// The binding in the device's row: empty without a device key, a row or a binding; nothing when
// the row could not be read.
std::optional<QByteArray> storedAudioInputId(const QString &did)
{
    if (did.isEmpty())
        return QByteArray();
    const std::optional<DeviceRecord> row = DBManager::instance()->findDevice(did);
    if (!row)
        return std::nullopt;
    return audioInputIdFromBindingText(row->value(DeviceColumn::audioInputDeviceId).toString());
}

// Qt 6.4's PulseAudio sink answers a speaker underrun by draining its stream, naming itself as
// the one to tell, and that answer can come after the sink is gone. Corked first (suspend waits
// for the server), a drain still pending can no longer succeed and tells no one.
}   // namespace

// ---- pairing ----

void OrbelVideo::setupUvcAudioPlayback(const QCameraDevice &camera)
{
    if (!m_captureSession || camera.isNull())
        return;
    qCDebug(zvCapture).noquote() << kTag << "=== 开始挂载音频 === 目标相机:" << logSafe(camera.description())
                                 << logSafe(camera.id());
    if (!m_currentDeviceId.isEmpty() && m_currentDeviceId != camera.id()) {
        qCWarning(zvCapture).noquote() << kTag << "忽略过期音频挂载请求，target=" << logSafe(camera.id())
                                       << "current=" << logSafe(m_currentDeviceId);
        return;
    }

    const PlatformConsent::Status consent = PlatformConsent::check(PlatformConsent::Resource::Microphone);
    qCDebug(zvCapture).noquote() << kTag << "麦克风权限:" << consentText(consent);
    if (consent == PlatformConsent::Status::Undetermined) {
        const QByteArray heldId = camera.id();
        PlatformConsent::request(PlatformConsent::Resource::Microphone, this,
                                 [this, camera, heldId](PlatformConsent::Status answer) {
                                     if (answer != PlatformConsent::Status::Granted)
                                         return;
                                     if (heldId != m_currentDeviceId) {
                                         qCWarning(zvCapture).noquote()
                                             << kTag << "麦克风权限回调已过期，放弃重试。target=" << logSafe(heldId)
                                             << "current=" << logSafe(m_currentDeviceId);
                                         return;
                                     }
                                     qCDebug(zvCapture).noquote() << kTag << "麦克风已授予，重试挂载音频播放";
                                     QTimer::singleShot(0, this, [this, camera] { setupUvcAudioPlayback(camera); });
                                 });
    }

    detachCaptureSessionAudioInput();
    detachCaptureSessionAudioOutput();

    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const quint64 generation = ++audioSetupGeneration;
    qCDebug(zvCapture).noquote() << kTag << "音频输入数:" << inputs.size();
    for (int i = 0; i < inputs.size(); ++i)
        qCDebug(zvCapture).noquote() << kTag << "  [" << i << "]" << logSafe(inputs.at(i).description())
                                     << logSafe(inputs.at(i).id());

    // A binding that could not be read is not overwritten by this choice.
    const std::optional<QByteArray> binding = storedAudioInputId(getCurrentDeviceDid());
    if (!binding)
        qCWarning(zvCapture).noquote() << kTag << "数据库中的输入音频绑定读取失败，本次自动配对且不写回绑定";
    const AudioInputChoice choice = chooseAudioInputForCamera(cameraInfo(camera), audioInputInfos(inputs),
                                                              binding.value_or(QByteArray()),
                                                              [this] { return cameraInfos(getUvcDeviceList()); });
    if (!choice.hasChoice) {
        if (awaitsAudioInput(choice.candidates))
            startSoundInputWatch();
        return;
    }
    if (binding)
        saveAudioInputDeviceBindingForCurrentDevice(choice.choice.id);
    m_audioInputId = choice.choice.id;
    startSoundInputWatch();

    QAudioDevice input;
    for (const QAudioDevice &d : inputs) {
        if (d.id() == choice.choice.id) {
            input = d;
            break;
        }
    }
    QAudioFormat format = sharedFormatFor(input);
    // A recording under way goes on taking its sound in the format it began with (another input
    // chosen meanwhile, or the input back after a loss, may prefer another one).
    const QAudioDevice out = QMediaDevices::defaultAudioOutput();
    if (recordsPassthroughSound() && format != recordingSoundFormat && input.isFormatSupported(recordingSoundFormat)
        && (out.isNull() || out.isFormatSupported(recordingSoundFormat)))
        format = recordingSoundFormat;
    if (startAudioCapture(input, format, generation))
        startAudioPlayback(format, generation);
}

void OrbelVideo::startSoundInputWatch()
{
    if (!soundInputWatchTimer) {
        soundInputWatchTimer = new QTimer(this);
        soundInputWatchTimer->setInterval(kSoundInputWatchMs);
        connect(soundInputWatchTimer, &QTimer::timeout, this, &OrbelVideo::onAudioInputsChanged);
    }
    soundInputWatchTimer->start();
}

bool OrbelVideo::startAudioCapture(const QAudioDevice &input, const QAudioFormat &format, quint64 generation)
{
    static const bool pinned = pulseCaptureStreamsPinned();
    if (!pinned)
        qCWarning(zvCapture).noquote() << kTag << "无法固定采集流的输入（PulseAudio 函数未找到）";
    m_audioInput = std::make_unique<QAudioInput>(input);
    attachSessionAudioInput();

    m_audioSource = std::make_unique<QAudioSource>(input, format);
    m_audioSource->setBufferSize(passthroughBufferBytes(format, kPassthroughPeriodMs));
    m_audioSourceIo = m_audioSource->start();
    if (!m_audioSourceIo) {
        qCWarning(zvCapture).noquote() << kTag << "QAudioSource 未启动，剥离会话音频输入" << m_audioSource->error()
                                       << m_audioSource->state();
        m_audioSource->stop();
        m_audioSource.reset();
        m_captureSession->setAudioInput(nullptr);
        m_audioInput.reset();
        return false;
    }
    disconnect(m_audioSourceIo, nullptr, this, nullptr);
    connect(m_audioSourceIo, &QIODevice::readyRead, this, [this, generation] { pumpAudio(generation); });
    connect(m_audioSource.get(), &QAudioSource::stateChanged, this, [this, generation](QAudio::State state) {
        if (generation != audioSetupGeneration || !m_audioSource)
            return;
        if (state == QAudio::SuspendedState || state == QAudio::StoppedState)
            qCDebug(zvCapture).noquote() << kTag << "QAudioSource 停止/暂停:" << m_audioSource->error();
        // The sound server went: the source has deleted its device already, and is let go once its
        // own signal has returned.
        if (state == QAudio::StoppedState && m_audioSource->error() != QAudio::NoError)
            releaseDeadSoundInputLater(generation);
    });
    return true;
}

void OrbelVideo::startAudioPlayback(const QAudioFormat &format, quint64 generation)
{
    const QAudioDevice out = QMediaDevices::defaultAudioOutput();
    if (out.isNull()) {
        qCDebug(zvCapture).noquote() << kTag << "无默认扬声器，仅保留采集输入(会话/录制)";
        qCDebug(zvCapture).noquote() << kTag << "=== 采集就绪(无本地播放) ===";
        return;
    }
    m_audioSink = std::make_unique<QAudioSink>(out, format);
    m_audioSink->setBufferSize(passthroughBufferBytes(format, kPassthroughPlaybackMs));
    m_audioSinkIo = m_audioSink->start();
    audioSinkWritten = 0;
    audioSinkPrimedUSecs = 0;
    if (!m_audioSinkIo) {
        qCWarning(zvCapture).noquote() << kTag << "QAudioSink 未启动" << m_audioSink->error() << m_audioSink->state();
        detachCaptureSessionAudioOutput();
        return;
    }
    disconnect(m_audioSink.get(), nullptr, this, nullptr);
    connect(m_audioSink.get(), &QAudioSink::stateChanged, this,
            [this, generation, previous = m_audioSink->state()](QAudio::State state) mutable {
                if (generation != audioSetupGeneration || !m_audioSink)
                    return;
                const QAudio::State was = std::exchange(previous, state);
                if (isSpeakerUnderrun(was, state, m_audioSink->error())) {
                    audioUnderruns += 1;
                    qCDebug(zvCapture).noquote() << kTag << "QAudioSink 欠载，累计:" << audioUnderruns;
                } else if (state == QAudio::ActiveState)
                    qCDebug(zvCapture).noquote() << kTag << "QAudioSink 已激活，扬声器监听中";
                else if (state == QAudio::SuspendedState || state == QAudio::StoppedState)
                    qCDebug(zvCapture).noquote() << kTag << "QAudioSink 停止/暂停:" << m_audioSink->error();
            });
    qCDebug(zvCapture).noquote() << kTag << "=== 本地音频播放已就绪 ===";
}

bool OrbelVideo::recordsPassthroughSound() const
{
    return isRecording && m_mediaRecorder && !m_mediaRecorder->takesSoundFromSession();
}

// A recording that takes its sound from here reads it even where nothing plays. Sound read in
// another format than the recording's would go into it as noise: it is not recorded.
void OrbelVideo::pumpAudio(quint64 generation)
{
    const bool recordsSound = recordsPassthroughSound() && m_audioSource
        && m_audioSource->format() == recordingSoundFormat;
    if (generation != audioSetupGeneration || !m_audioSourceIo || (!m_audioSinkIo && !recordsSound))
        return;
    // An input that has gone has had its stream moved to another one: nothing more is read from it.
    if (!soundInputListed()) {
        releaseDeadSoundInputLater(generation);
        return;
    }
    const QByteArray data = m_audioSourceIo->readAll();
    if (data.isEmpty())
        return;
    if (m_audioSinkIo)
        playAudio(data);
    if (recordsSound)
        m_mediaRecorder->addSound(data);
}

// The speaker's queue (written, less what it has played) is kept at its buffer's length: PulseAudio
// grants less than asked and asks for writes a request at a time, so writing only what it asks for
// left the queue too low to ride over a late pump.
void OrbelVideo::playAudio(const QByteArray &data)
{
    const QAudioFormat f = m_audioSink->format();
    const qsizetype target = passthroughQueueTarget(f);
    const qint64 processed = m_audioSink->processedUSecs();
    qint64 queued = audioSinkWritten - f.bytesForDuration(processed);
    if (m_audioSink->state() == QAudio::IdleState) {
        audioSinkPrimedUSecs = processed;
        const qsizetype prime = passthroughPrimeLength(data.size(), queued, target, f.bytesPerFrame());
        if (prime > 0) {
            const qint64 written = m_audioSinkIo->write(QByteArray(prime, '\0'));
            audioSinkWritten += written;
            queued += written;
        }
    }
    const qsizetype ceiling = passthroughCeiling(target, passthroughBufferBytes(f, kPassthroughPeriodMs),
                                                 processed > audioSinkPrimedUSecs);
    const qsizetype length = passthroughWriteLength(data.size(), queued, target, ceiling, f.bytesPerFrame());
    if (length > 0)
        audioSinkWritten += m_audioSinkIo->write(data.constData() + data.size() - length, length);
}

void OrbelVideo::reapplyUvcAudioForCurrentCamera()
{
    if (m_camera)
        setupUvcAudioPlayback(m_camera->cameraDevice());
}

QCameraDevice OrbelVideo::currentCameraDevice() const
{
    return m_camera ? m_camera->cameraDevice() : QCameraDevice();
}

bool OrbelVideo::isLikelyUsbUacAudioInputEndpoint(const QAudioDevice &device)
{
    return ::isLikelyUsbUacAudioInputEndpoint(audioInputInfo(device));
}

// ---- binding ----

QByteArray OrbelVideo::savedAudioInputDeviceIdFromDb() const
{
    return storedAudioInputId(getCurrentDeviceDid()).value_or(QByteArray());
}

bool OrbelVideo::saveAudioInputDeviceBindingForCurrentDevice(const QByteArray &audioInputId)
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty())
        return false;
    DeviceRecord row = DBManager::instance()->getDeviceByDid(did);
    if (row.isEmpty())
        return false;
    row.insert(DeviceColumn::audioInputDeviceId, audioBindingText(audioInputId));
    if (DBManager::instance()->insertOrUpdateDevice(row))
        return true;
    qCWarning(zvCapture) << "[OrbelVideo] 输入音频绑定写入数据库失败，设备DID:" << did;
    return false;
}

// Qt's recorder takes the recording's sound from the session; the own recorder takes it from the
// passthrough, so the session opens no second capture stream of the same input.
void OrbelVideo::attachSessionAudioInput()
{
    const bool wanted = m_audioInput && recorderKindForThisRun() == RecorderKind::QtRecorder;
    if (wanted && m_captureSession->audioInput() != m_audioInput.get())
        m_captureSession->setAudioInput(m_audioInput.get());
}

// ---- teardown ----

void OrbelVideo::detachCaptureSessionAudioInput()
{
    if (!m_audioInput && !m_audioSource)
        return;
    if (m_audioSource)
        m_audioSource->stop();
    m_audioSourceIo = nullptr;
    m_audioSource.reset();
    m_captureSession->setAudioInput(nullptr);
    m_audioInput.reset();
}

void OrbelVideo::detachCaptureSessionAudioOutput()
{
    if (!m_audioOutput && !m_audioSink)
        return;
    m_audioSinkIo = nullptr;
    retireSpeaker(std::move(m_audioSink));
    m_captureSession->setAudioOutput(nullptr);
    m_audioOutput.reset();
}

// The device's sound input is gone (removed, or the sound server ended): capture and passthrough
// stop rather than follow the stream to another input, and start again when the input is back.
void OrbelVideo::releaseDeadSoundInput()
{
    if (!m_audioSource && !m_audioSink)
        return;
    qCWarning(zvCapture).noquote() << kTag << "设备音频输入已失效，停止采集与播放:" << logSafe(m_audioInputId);
    audioSetupGeneration += 1;
    releaseAudioStreams();
    emit statusBarMessageRequested(tr("设备声音输入已断开，声音已停止"));
}

// From the source's own signals: it is still inside the call that emitted them, so it is let go
// once that call has returned, not under it.
void OrbelVideo::releaseDeadSoundInputLater(quint64 generation)
{
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == audioSetupGeneration)
            releaseDeadSoundInput();
    });
}

bool OrbelVideo::soundInputListed() const
{
    return isAudioInputListed(m_audioInputId);
}

// Qt 6.4 announces inputs that come but not those that go, and after the sound server returns it
// may list the input without a word: the watch looks again every so often. Until a lost server is
// reached again, Qt lists the inputs it had.
void OrbelVideo::onAudioInputsChanged()
{
    if (!m_camera)
        return;
    // An input still awaited is looked for on the server that came back, too.
    if (reconnectSoundServerIfDropped()) {
        qCDebug(zvCapture).noquote() << kTag << "声音服务连接已断开，重新连接";
        return;
    }
    if (m_audioInputId.isEmpty()) {
        // Nothing was paired at the open: an input listed since is paired as at an open.
        const QCameraDevice camera = m_camera->cameraDevice();
        const AudioCandidates now = collectAudioInputCandidates(
            cameraInfo(camera), audioInputInfos(QMediaDevices::audioInputs()), savedAudioInputDeviceIdFromDb());
        if (!now.candidates.isEmpty())
            setupUvcAudioPlayback(camera);
        return;
    }
    if (!soundInputListed()) {
        releaseDeadSoundInput();
    } else if (!m_audioSource) {
        qCDebug(zvCapture).noquote() << kTag << "设备音频输入已恢复:" << logSafe(m_audioInputId);
        setupUvcAudioPlayback(m_camera->cameraDevice());
        if (m_audioSource)
            emit statusBarMessageRequested(tr("设备声音已恢复"));
    }
}

void OrbelVideo::releaseAudioForCameraClose()
{
    stopAudioStreamWatch();
    lastFrameTimer.invalidate();
    m_audioInputId.clear();
    if (soundInputWatchTimer)
        soundInputWatchTimer->stop();
    releaseAudioStreams();
}

void OrbelVideo::releaseAudioStreams()
{
    audioPassthroughActive = false;
    if (m_audioSourceIo)
        disconnect(m_audioSourceIo, nullptr, this, nullptr);
    m_audioSourceIo = nullptr;
    if (m_audioSource) {
        disconnect(m_audioSource.get(), nullptr, this, nullptr);
        m_audioSource->stop();
        m_audioSource.reset();
    }
    m_audioSinkIo = nullptr;
    retireSpeaker(std::move(m_audioSink));
    if (m_audioInput) {
        m_captureSession->setAudioInput(nullptr);
        m_audioInput.reset();
    }
    if (m_audioOutput) {
        m_captureSession->setAudioOutput(nullptr);
        m_audioOutput.reset();
    }
}

// ---- gate ----

bool OrbelVideo::isVideoStreamActiveForAudio() const
{
    return cameraActive && lastFrameTimer.isValid() && lastFrameTimer.elapsed() < 500;
}

void OrbelVideo::syncAudioPassthroughState()
{
    const bool active = isVideoStreamActiveForAudio();
    if (active == audioPassthroughActive)
        return;
    audioPassthroughActive = active;
    if (m_audioSource) {
        if (!active) {
            if (m_audioSourceIo)
                m_audioSourceIo->readAll();
            if (m_audioSource->state() == QAudio::ActiveState)
                m_audioSource->suspend();
        } else if (m_audioSource->state() == QAudio::SuspendedState) {
            m_audioSource->resume();
        }
    }
    if (m_audioSink) {
        if (active && m_audioSink->state() == QAudio::SuspendedState)
            m_audioSink->resume();
        else if (!active && m_audioSink->state() == QAudio::ActiveState)
            m_audioSink->suspend();
    }
}

void OrbelVideo::startAudioStreamWatch()
{
    if (!audioStreamWatchTimer) {
        audioStreamWatchTimer = new QTimer(this);
        audioStreamWatchTimer->setInterval(200);
        connect(audioStreamWatchTimer, &QTimer::timeout, this, &OrbelVideo::syncAudioPassthroughState);
    }
    if (!audioStreamWatchTimer->isActive())
        audioStreamWatchTimer->start();
}

void OrbelVideo::stopAudioStreamWatch()
{
    if (audioStreamWatchTimer)
        audioStreamWatchTimer->stop();
}
