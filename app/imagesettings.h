#pragma once
// A dialog for an image capture's resolution, file format and quality. No window of the shell
// opens it; a capture without a session or camera lists only the default entries.

#include <QDialog>

class QImageCapture;

namespace Ui {
class ImageSettingsUi;
}

class ImageSettings : public QDialog
{
    Q_OBJECT

public:
    ImageSettings(QImageCapture *imageCapture, QWidget *parent = nullptr);
    ~ImageSettings() override;

    void applyImageSettings() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void fillLists();

    Ui::ImageSettingsUi *ui;
    QImageCapture *imagecapture;
};
