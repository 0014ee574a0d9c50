#pragma once
// The device window: the list of attached capture devices on the left, the console letterboxed
// in the video area on the right. A dialog used as a plain child widget of the main window.
// GUI thread only.

#include <QByteArray>
#include <QCameraDevice>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QStringList>

class OrbelVideo;
class QAbstractButton;
class QStackedWidget;
class QTimer;

namespace Ui {
class device;
}

class device : public QDialog
{
    Q_OBJECT

public:
    device(QWidget *parent, OrbelVideo *video);
    ~device() override;

    // Letterboxes the console inside videoWidget by videoAspectRatio.
    void adjustOrbelVideoGeometry();
    // Collapses the device list panel to its arrow button, or brings it back.
    void toggleDeviceList();

    // Custom names of cameras (by camera id); the table always shows the system description.
    void setCustomDeviceName(const QByteArray &id, const QString &name);
    QString getCustomDeviceName(const QByteArray &id) const;
    void removeCustomDeviceName(const QByteArray &id);

    // The description of every table row, in row order, for the main window's device menu.
    QStringList deviceDescriptionMenuLabels() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void deviceSelected(const QCameraDevice &camera);
    void deviceListClosed();

public slots:
    void refreshDevices();
    void updateGreenDotBlink();
    void onMouseCoordinatesChanged(int x, int y);
    void updateDevicesTable();
    void checkAndProcessDevicesInDatabase();
    void onUvcInputsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupVideoAreaStack();
    void setupVideoWidget();
    void setupMultiDisplayCheckBox();
    void setupDevicesTable();
    void installDeviceIconPressEffect(QAbstractButton *button);
    void getSysUvc();
    void onCameraStarted();
    void appendCameraRow(int row, const QCameraDevice &camera);
    void clearTableRows();
    void closeVanishedMainCamera(const QByteArray &mainId);
    void syncExclusiveCheckboxesToCameraRow();
    void applyDevicesTableColumnWidths();
    void showTableToolTip(QEvent *event);

    Ui::device *ui;
    QPointer<OrbelVideo> video;        // the console; not owned (it may go first at shut-down)
    QList<QCameraDevice> cameraList;   // cameras of the last rebuild, in table order
    QTimer *blinkTimer = nullptr;
    QTimer *dbCheckTimer = nullptr;
    bool blinkOn = true;
    QIcon greenDotIcon;
    QIcon grayDotIcon;
    QIcon usbIcon;
    QMap<QByteArray, QString> customDeviceNames;
    int currentRow = -1;   // row of the camera on the console; -1 for none
    bool videoWidgetReady = false;
    double videoAspectRatio = 16.0 / 9.0;
    bool deviceListVisible = true;
    QRect lastVideoGeometry;
    bool updatingTable = false;
    bool refreshing = false;
    qint64 lastRefreshMs = 0;
    QStackedWidget *videoAreaStack = nullptr;
    qint64 lastUserRefreshMs = 0;
};
