#pragma once
// A dialog for a media recorder's file format, codecs, quality, sample rate and frame rate and its
// camera's format. No window of the shell opens it; a recorder without a session, camera or audio
// input lists only the default entries.

#include <QDialog>

class QCameraFormat;
class QMediaRecorder;

namespace Ui {
class VideoSettingsUi;
}

class VideoSettings : public QDialog
{
    Q_OBJECT

public:
    VideoSettings(QMediaRecorder *mediaRecorder, QWidget *parent = nullptr);
    ~VideoSettings() override;

    void applySettings();
    void updateFormatsAndCodecs();

protected:
    void changeEvent(QEvent *event) override;

private:
    void fillCameraFormats();
    void preselect();
    void setFpsRange(const QCameraFormat &format);

    Ui::VideoSettingsUi *ui;
    QMediaRecorder *mediaRecorder;
    bool m_updatingFormats = false;
};
