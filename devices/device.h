#pragma once
// The device window: the list of attached capture devices on the left; on the right the video
// area, page 0 the console letterboxed (the main canvas), page 1 the preview grid of twelve tiles.
// A dialog used as a plain child widget of the main window. One class, its definitions split by
// concern:
//   devices/device.cpp             construction, the video area and its pages, window events
//   devices/device_table.cpp       the table, its rebuild and refresh, device rows, status dots
//   devices/device_activation.cpp  check boxes, double click, menu entry, start handler, tile
//                                  flash, recovery tick
//   devices/device_grid.cpp        the grid: slot sync, the switches main canvas <-> grid
// A camera has one owner at a time, the main canvas or one tile: every switch closes the side it
// leaves, waits, then opens the side it enters (waits in DeviceTimings). GUI thread only.

#include <QByteArray>
#include <QCameraDevice>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <array>

#include "devices/device_timings.h"

class OrbelVideo;
class OrbelVideoPreview;
class QAbstractButton;
class QCheckBox;
class QStackedWidget;
class QTimer;

namespace Ui {
class device;
}

inline constexpr int kPreviewSlotCount = 12;

class device : public QDialog
{
    Q_OBJECT
    // Tests reach the switch state through this class.
    friend class DeviceTestAccess;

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
    // Device menu entry `row`: the activation of a double click, without its throttle.
    void activateRowLikeDoubleClick(int row);
    QCheckBox *checkboxAtRow(int row) const;
    // Ends a refresh's wait cursor.
    void endRefreshWaitCursor();

    // Every wait of the window; the recovery tick takes its new interval at once.
    void setTimings(const DeviceTimings &timings);
    const DeviceTimings &timings() const { return waits; }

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
    void onDeviceCheckboxClicked(bool checked);
    void onPeriodicRecoverTick();
    void onDevicesTableCellDoubleClicked(int row, int column);
    void syncPreviewCameras(bool forceRestartPreviewSlots = false);
    void scheduleSyncPreviewCameras(bool forceRestart = false);
    void onDeferredPreviewSync();
    void onPreviewZoomRequested(int slotIndex);
    void onPreviewGridRequested();
    void onMainCameraClosedForPreviewGrid();
    void onUvcInputsChanged();

protected:
    // A page of the main window: Escape (the dialog's reject) leaves it shown.
    void reject() override { }
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // ---- window ----
    void setupVideoAreaStack();
    void setupVideoWidget();
    void setupMultiDisplayCheckBox();
    void setupDevicesTable();
    void installDeviceIconPressEffect(QAbstractButton *button);
    void showTableToolTip(QEvent *event);
    bool gridPageShows() const;
    bool switchInProgress() const { return gridSwitchPending || mainOpenPending || awaitingMainStart; }

    // ---- table ----
    void getSysUvc();
    void runRefresh(bool signalled);
    void appendCameraRow(int row, const QCameraDevice &camera);
    void clearTableRows();
    void closeVanishedMainCamera(const QByteArray &mainId);
    int rowOfAwaitedMainDevice() const;
    void reopenAwaitedMainDevice();
    void syncExclusiveCheckboxesToCameraRow();
    void applyDevicesTableColumnWidths();

    // ---- activation ----
    // True when an open of the row's camera was scheduled.
    bool activateDeviceRowExclusive(int row);
    // The double click's road: signalled requests share the check boxes' throttle; the tick's
    // open skips its table rebuild.
    void activateRowThrottled(int row, bool signalled, bool fromTick);
    void closeMainCanvasByUser();
    void onCameraStarted();
    void flashPreviewForRow(int row);
    void recoverMainCanvas();
    void recoverPreviewGrid();
    // The next cameraStarted skips its rebuild; dropped when none comes within mainStartTimeoutMs.
    void armSkipNextTableRebuild();
    int rowOfCheckBox(const QObject *box) const;

    // ---- grid ----
    void closeAllPreviewSlots();
    void openMainAfterPreviewDrain(int row, const QByteArray &id, bool leavingGrid);
    void finishMainOpenAfterDrain(quint64 serial, int row, const QByteArray &id, bool leavingGrid);
    void applyPreviewSlotSync(int slot, bool forceRestart, const QByteArray &mainId);
    void cancelPendingPreviewSync();
    void beginStaggeredPreviewSync(bool forceRestart, const QByteArray &mainId);
    void advanceStaggeredPreviewSync();
    void syncPreviewGridAfterLeavingMain();
    void continuePreviewGridSwitchAfterMainClose();
    void parkMainCameraForGrid(quint64 serial);
    void resyncHeldPreviewSlots();
    // The grid page shows and no open of the main canvas waits for the tiles to drain.
    bool previewSyncAllowed() const;
    QByteArray mainId() const;
    // The row of the listed camera of this id; -1 when it is not listed.
    int rowOfCamera(const QByteArray &id) const;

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
    QTimer *recoverTimer = nullptr;
    QStackedWidget *videoAreaStack = nullptr;
    QWidget *previewGridPage = nullptr;
    std::array<OrbelVideoPreview *, kPreviewSlotCount> previewSlots{};
    bool multiSameDisplay = false;   // multi_same_display is "1", read once
    bool skipNextTableRebuild = false;
    bool gridSwitchPending = false;   // main canvas -> grid waits for the park
    bool mainOpenPending = false;     // an open of the main canvas is scheduled or unconfirmed
    bool awaitingMainStart = false;   // opened from the grid, cameraStarted awaited
    qint64 lastZoomRequestMs = 0;
    qint64 lastRowActivationMs = 0;   // check boxes and double clicks
    qint64 lastUserRefreshMs = 0;
    std::array<bool, kPreviewSlotCount> slotMainOccupied{};
    QTimer *previewSyncTimer = nullptr;
    bool pendingForceRestart = false;
    bool resyncPreviewAfterTableUpdate = false;
    bool refreshWaitCursor = false;
    QTimer *staggerTimer = nullptr;
    int staggerNextSlot = 0;
    QByteArray staggerMainId;
    bool staggerForce = false;

    DeviceTimings waits;
    // The user unchecked the console's row: the recovery tick leaves the main canvas closed until
    // a row is chosen.
    bool mainClosedByUser = false;
    // Each switch and each skip gets a number, so that a late single shot acts only on its own.
    quint64 gridSwitchSerial = 0;
    quint64 parkedSwitchSerial = 0;   // the switch whose park has returned
    quint64 mainOpenSerial = 0;
    quint64 skipRebuildSerial = 0;
};
