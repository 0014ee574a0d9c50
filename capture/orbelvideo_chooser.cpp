// Capture side of the console: the dialog in which the user picks the camera the console shows.
#include "console/orbelvideo.h"
#include "capture/capture_log.h"

#include "platform/gui/modalbox.h"

#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

// Lets the user pick a camera and moves the console to it. The cameras are enumerated afresh on
// each click, and an empty result ends in a warning box. Every combo entry carries the device id
// as its data, so the choice travels by id and not by description. The running camera is closed
// only after an accepted choice with another id.
void OrbelVideo::onBtnDeviceClicked()
{
    qCDebug(zvCapture) << "[UI] 设备按钮点击";
    QList<QCameraDevice> cameras;
    enumerateCameras(cameras);
    if (cameras.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("无可用设备"), tr("未检测到可用的UVC摄像设备"), QMessageBox::Ok, this);
        runModalBox(box);
        return;
    }

    QDialog dialog(this);
    dialog.setWindowTitle(tr("选择设备"));
    dialog.setFixedSize(300, 200);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("选择UVC设备:"), &dialog));
    auto *combo = new QComboBox(&dialog);
    for (const QCameraDevice &camera : cameras)
        combo->addItem(camera.description(), camera.id());
    layout->addWidget(combo);
    layout->addStretch();
    auto *ok = new QPushButton(tr("确定"), &dialog);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok);

    if (!m_currentDeviceId.isEmpty()) {
        const int current = combo->findData(m_currentDeviceId);
        // findData gives -1 when the current camera is no longer listed; the combo then stays on
        // its first entry.
        if (current >= 0)
            combo->setCurrentIndex(current);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QByteArray chosen = combo->currentData().toByteArray();
    if (chosen == m_currentDeviceId)
        return;
    closeCamera(true);
    openCamera(chosen);
}

void OrbelVideo::showVideoDeviceDialog()
{
    onBtnDeviceClicked();
}
