/*
 * Shows an image capture's format, resolution and quality, and writes the choices back only when
 * applyImageSettings is called. The constructor fills the lists first and then selects the
 * capture's current values among them. The capture is neither owned nor watched, so it must
 * outlive the last apply; with a null one the dialog still opens and applying does nothing.
 */
#include "app/imagesettings.h"
#include "ui_imagesettings.h"
#include "app/comboboxdata.h"

#include <QCamera>
#include <QComboBox>
#include <QImageCapture>
#include <QMediaCaptureSession>

ImageSettings::ImageSettings(QImageCapture *imageCapture, QWidget *parent)
    : QDialog(parent),
      ui(new Ui::ImageSettingsUi),
      imagecapture(imageCapture)
{
    ui->setupUi(this);
    fillLists();
    if (imagecapture) {
        selectComboBoxItem(ui->imageCodecBox, QVariant::fromValue(imagecapture->fileFormat()));
        selectComboBoxItem(ui->imageResolutionBox, QVariant(imagecapture->resolution()));
        ui->imageQualitySlider->setValue(int(imagecapture->quality()));
    }
}

ImageSettings::~ImageSettings()
{
    delete ui;
}

void ImageSettings::fillLists()
{
    // The default entry holds an invalid variant, which converts to format 0, Qt's unspecified
    // format, and leaves the choice to the backend.
    ui->imageCodecBox->addItem(tr("Default image format"), QVariant());
    for (QImageCapture::FileFormat format : QImageCapture::supportedFormats()) {
        ui->imageCodecBox->addItem(QImageCapture::fileFormatName(format) + QStringLiteral(": ")
                                       + QImageCapture::fileFormatDescription(format),
                                   QVariant::fromValue(format));
    }
    // The slider's steps are the quality enum's own values, 0 for very low to 4 for very high, so
    // both directions need just a cast.
    ui->imageQualitySlider->setRange(0, int(QImageCapture::VeryHighQuality));

    ui->imageResolutionBox->addItem(tr("Default Resolution"));
    const QMediaCaptureSession *session = imagecapture ? imagecapture->captureSession() : nullptr;
    const QCamera *camera = session ? session->camera() : nullptr;
    if (!camera)
        return;
    // The size is stored as the entry's data, so applying it never parses the "1920x1080" label.
    for (const QSize &size : camera->cameraDevice().photoResolutions())
        ui->imageResolutionBox->addItem(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), size);
}

void ImageSettings::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void ImageSettings::applyImageSettings() const
{
    if (!imagecapture)
        return;
    imagecapture->setFileFormat(boxValue(ui->imageCodecBox).value<QImageCapture::FileFormat>());
    imagecapture->setQuality(QImageCapture::Quality(ui->imageQualitySlider->value()));
    imagecapture->setResolution(boxValue(ui->imageResolutionBox).toSize());
}
