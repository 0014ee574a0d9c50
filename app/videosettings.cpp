/*
 * Lets the user pick recording settings and keeps the offered choices consistent with one another.
 * The constructor fills the lists from the recorder's capture session, connects the change signals
 * and then selects the recorder's present values. A change in the container or codec lists
 * rebuilds all three through updateFormatsAndCodecs, and a change of camera format moves the frame
 * rate limits through setFpsRange. Recorder and camera stay untouched until applySettings is
 * called, and the dialog owns neither.
 */
#include "app/videosettings.h"
#include "ui_videosettings.h"
#include "app/comboboxdata.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QComboBox>
#include <QMediaCaptureSession>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QVideoFrameFormat>

namespace {

QCamera *sessionCamera(const QMediaRecorder *recorder)
{
    // Looked up at each call, so a camera the session gains or loses later is noticed; a missing
    // recorder or session gives null.
    const QMediaCaptureSession *session = recorder ? recorder->captureSession() : nullptr;
    return session ? session->camera() : nullptr;
}

QAudioInput *sessionAudioInput(const QMediaRecorder *recorder)
{
    const QMediaCaptureSession *session = recorder ? recorder->captureSession() : nullptr;
    return session ? session->audioInput() : nullptr;
}

QString cameraFormatText(const QCameraFormat &format)
{
    // Gives, for example, "NV12 1280x720 30-60FPS".
    return QStringLiteral("%1 %2x%3 %4-%5FPS")
        .arg(QVideoFrameFormat::pixelFormatToString(format.pixelFormat()))
        .arg(format.resolution().width())
        .arg(format.resolution().height())
        .arg(format.minFrameRate())
        .arg(format.maxFrameRate());
}

}   // namespace

VideoSettings::VideoSettings(QMediaRecorder *recorder, QWidget *parent)
    : QDialog(parent),
      ui(new Ui::VideoSettingsUi),
      mediaRecorder(recorder)
{
    ui->setupUi(this);

    if (const QAudioInput *input = sessionAudioInput(mediaRecorder)) {
        ui->audioSampleRateBox->setRange(input->device().minimumSampleRate(), input->device().maximumSampleRate());
    }
    fillCameraFormats();
    // The two controls drive each other; this ends because setValue emits valueChanged only when
    // the value really changes.
    connect(ui->fpsSlider, &QSlider::valueChanged, ui->fpsSpinBox, &QSpinBox::setValue);
    connect(ui->fpsSpinBox, &QSpinBox::valueChanged, ui->fpsSlider, &QSlider::setValue);

    // The lists get their first entries before their signals are connected; preselect runs after
    // that, so its selections already narrow the other lists.
    updateFormatsAndCodecs();
    for (QComboBox *box : {ui->audioCodecBox, ui->videoCodecBox, ui->containerFormatBox})
        connect(box, &QComboBox::currentIndexChanged, this, &VideoSettings::updateFormatsAndCodecs);

    // The slider position is the enum value itself, 0 for VeryLowQuality to 4 for VeryHighQuality.
    ui->qualitySlider->setRange(0, int(QMediaRecorder::VeryHighQuality));
    preselect();
}

VideoSettings::~VideoSettings()
{
    delete ui;
}

void VideoSettings::fillCameraFormats()
{
    // This entry carries no data, so reading it as a QCameraFormat gives a null format.
    ui->videoFormatBox->addItem(tr("Default camera format"));
    const QCamera *camera = sessionCamera(mediaRecorder);
    if (!camera)
        return;
    for (const QCameraFormat &format : camera->cameraDevice().videoFormats())
        ui->videoFormatBox->addItem(cameraFormatText(format), QVariant::fromValue(format));
    // Connected after the filling, since adding the first item already changes the current index.
    connect(ui->videoFormatBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { setFpsRange(ui->videoFormatBox->itemData(index).value<QCameraFormat>()); });
    setFpsRange(camera->cameraFormat());
}

void VideoSettings::preselect()
{
    if (!mediaRecorder)
        return;
    const QMediaFormat format = mediaRecorder->mediaFormat();
    selectComboBoxItem(ui->containerFormatBox, QVariant::fromValue(format.fileFormat()));
    selectComboBoxItem(ui->audioCodecBox, QVariant::fromValue(format.audioCodec()));
    selectComboBoxItem(ui->videoCodecBox, QVariant::fromValue(format.videoCodec()));
    ui->qualitySlider->setValue(mediaRecorder->quality());
    ui->audioSampleRateBox->setValue(mediaRecorder->audioSampleRate());
    if (const QCamera *camera = sessionCamera(mediaRecorder))
        selectComboBoxItem(ui->videoFormatBox, QVariant::fromValue(camera->cameraFormat()));
    // Set after the camera format, whose selection may move the limits: setValue clamps to the
    // range in force.
    ui->fpsSlider->setValue(int(mediaRecorder->videoFrameRate()));
    ui->fpsSpinBox->setValue(int(mediaRecorder->videoFrameRate()));
}

void VideoSettings::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void VideoSettings::setFpsRange(const QCameraFormat &format)
{
    // int() drops the fraction, so 7.5 to 29.97 becomes 7 to 29.
    ui->fpsSlider->setRange(int(format.minFrameRate()), int(format.maxFrameRate()));
    ui->fpsSpinBox->setRange(int(format.minFrameRate()), int(format.maxFrameRate()));
}

void VideoSettings::applySettings()
{
    if (!mediaRecorder)
        return;
    QMediaFormat format;
    format.setFileFormat(boxValue(ui->containerFormatBox).value<QMediaFormat::FileFormat>());
    format.setAudioCodec(boxValue(ui->audioCodecBox).value<QMediaFormat::AudioCodec>());
    format.setVideoCodec(boxValue(ui->videoCodecBox).value<QMediaFormat::VideoCodec>());
    mediaRecorder->setMediaFormat(format);
    mediaRecorder->setQuality(QMediaRecorder::Quality(ui->qualitySlider->value()));
    mediaRecorder->setAudioSampleRate(ui->audioSampleRateBox->value());

    const auto cameraFormat = boxValue(ui->videoFormatBox).value<QCameraFormat>();
    mediaRecorder->setVideoResolution(cameraFormat.resolution());
    mediaRecorder->setVideoFrameRate(ui->fpsSlider->value());
    if (QCamera *camera = sessionCamera(mediaRecorder))
        camera->setCameraFormat(cameraFormat);
}

// Each list keeps its selection where the new format still offers it.
void VideoSettings::updateFormatsAndCodecs()
{
    // The clear, addItem and setCurrentIndex calls below can emit currentIndexChanged, which is
    // connected to this method; the flag keeps it from running again on half-filled lists.
    if (m_updatingFormats)
        return;
    m_updatingFormats = true;

    // The selections are read before any list is cleared, and all three lists are then computed
    // from them. An empty list leaves its part unspecified, which restricts nothing.
    QMediaFormat format;
    if (ui->containerFormatBox->count())
        format.setFileFormat(boxValue(ui->containerFormatBox).value<QMediaFormat::FileFormat>());
    if (ui->audioCodecBox->count())
        format.setAudioCodec(boxValue(ui->audioCodecBox).value<QMediaFormat::AudioCodec>());
    if (ui->videoCodecBox->count())
        format.setVideoCodec(boxValue(ui->videoCodecBox).value<QMediaFormat::VideoCodec>());

    // Index 0 is the default entry, the fallback when the selected codec is no longer offered.
    int current = 0;
    ui->audioCodecBox->clear();
    ui->audioCodecBox->addItem(tr("Default audio codec"), QVariant::fromValue(QMediaFormat::AudioCodec::Unspecified));
    for (QMediaFormat::AudioCodec codec : format.supportedAudioCodecs(QMediaFormat::Encode)) {
        // The count before adding is the index this codec is about to get: after the default entry
        // and two codecs it is 3.
        if (codec == format.audioCodec())
            current = ui->audioCodecBox->count();
        ui->audioCodecBox->addItem(QMediaFormat::audioCodecDescription(codec), QVariant::fromValue(codec));
    }
    ui->audioCodecBox->setCurrentIndex(current);

    current = 0;
    ui->videoCodecBox->clear();
    ui->videoCodecBox->addItem(tr("Default video codec"), QVariant::fromValue(QMediaFormat::VideoCodec::Unspecified));
    // The result depends on the container and the audio codec, not on the selected video codec, so
    // a choice does not shorten its own list.
    for (QMediaFormat::VideoCodec codec : format.supportedVideoCodecs(QMediaFormat::Encode)) {
        if (codec == format.videoCodec())
            current = ui->videoCodecBox->count();
        ui->videoCodecBox->addItem(QMediaFormat::videoCodecDescription(codec), QVariant::fromValue(codec));
    }
    ui->videoCodecBox->setCurrentIndex(current);

    current = 0;
    ui->containerFormatBox->clear();
    ui->containerFormatBox->addItem(tr("Default file format"), QVariant::fromValue(QMediaFormat::UnspecifiedFormat));
    for (QMediaFormat::FileFormat container : format.supportedFileFormats(QMediaFormat::Encode)) {
        if (container == format.fileFormat())
            current = ui->containerFormatBox->count();
        ui->containerFormatBox->addItem(QMediaFormat::fileFormatDescription(container), QVariant::fromValue(container));
    }
    ui->containerFormatBox->setCurrentIndex(current);

    m_updatingFormats = false;
}
