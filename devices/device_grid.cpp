// The device window's preview grid: the twelve slots following the camera list (at once,
// deferred, or staggered one slot per step), the placeholder of a slot whose camera the main
// canvas holds, and the two switches between the main canvas and the grid. A switch closes the
// side it leaves, waits, then opens the side it enters; its single shots carry its number, so a
// late one acts only on its own switch.
#include "devices/device.h"
#include "ui_device.h"
#include "devices/devices_log.h"

#include "console/orbelvideo.h"
#include "devices/device_rules.h"
#include "devices/orbelvideopreview.h"

#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

bool device::previewSyncAllowed() const
{
    return gridPageShows() && !mainOpenPending;
}

QByteArray device::mainId() const
{
    return video ? video->m_currentDeviceId : QByteArray();
}

int device::rowOfCamera(const QByteArray &id) const
{
    for (int r = 0; r < cameraList.size(); ++r) {
        if (cameraList.at(r).id() == id)
            return r;
    }
    return -1;
}

// ---- slot sync ----

void device::applyPreviewSlotSync(int slot, bool forceRestart, const QByteArray &mainId)
{
    if (slot < 0 || slot >= kPreviewSlotCount || !previewSlots[size_t(slot)])
        return;
    OrbelVideoPreview *tile = previewSlots[size_t(slot)];
    bool &occupied = slotMainOccupied[size_t(slot)];
    if (slot >= cameraList.size()) {
        occupied = false;
        tile->setMainOccupiedPlaceholder(false);
        tile->closeCamera();
        return;
    }
    const QCameraDevice &camera = cameraList.at(slot);
    const QByteArray id = camera.id();
    const QByteArray bound = tile->boundCameraId();
    const bool changed = !bound.isEmpty() && bound != id;
    if (!mainId.isEmpty() && mainId == id && video && video->isUvcHeldByExclusiveMainCanvas(id)) {
        if (!occupied)
            qCDebug(zvDevices) << "[device::applyPreviewSlotSync][p3] 槽位" << slot
                               << "与主画布同 UVC，预览抑制:" << id;
        occupied = true;
        tile->setMainOccupiedPlaceholder(true);
        if (tile->isPreviewStreaming())
            tile->closeCamera();
        return;
    }
    if (occupied)
        qCDebug(zvDevices) << "[device::applyPreviewSlotSync][p3] 槽位" << slot << "解除主路独占抑制，恢复预览:" << id;
    occupied = false;
    tile->setMainOccupiedPlaceholder(false);
    const bool force = forceRestart || changed;
    if (!force && tile->isPreviewStreaming())
        return;
    if (changed)
        qCDebug(zvDevices) << "[device::applyPreviewSlotSync] 槽位" << slot << "设备变更" << bound << "->" << id;
    // A camera moves up a slot when one before it leaves the list; the tile that showed it lets it
    // go first, as a camera takes one holder.
    for (OrbelVideoPreview *other : previewSlots) {
        if (other && other != tile && other->boundCameraId() == id)
            other->closeCamera();
    }
    tile->openCamera(camera, force);
}

void device::syncPreviewCameras(bool forceRestartPreviewSlots)
{
    if (!previewSyncAllowed())
        return;
    const QByteArray main = mainId();
    for (int slot = 0; slot < kPreviewSlotCount; ++slot)
        applyPreviewSlotSync(slot, forceRestartPreviewSlots, main);
}

// Requests of one burst run once; a forced one while a run is pending waits a little longer and
// keeps the force. A request that cannot run still ends the refresh's wait cursor.
void device::scheduleSyncPreviewCameras(bool forceRestart)
{
    if (!previewSyncAllowed()) {
        endRefreshWaitCursor();
        return;
    }
    pendingForceRestart = pendingForceRestart || forceRestart;
    if (!previewSyncTimer) {
        previewSyncTimer = new QTimer(this);
        previewSyncTimer->setSingleShot(true);
        previewSyncTimer->setTimerType(Qt::PreciseTimer);
        connect(previewSyncTimer, &QTimer::timeout, this, &device::onDeferredPreviewSync);
    }
    const bool pending = previewSyncTimer->isActive();
    previewSyncTimer->start(forceRestart && pending ? waits.forcedDeferredSyncMs : waits.deferredSyncMs);
}

void device::onDeferredPreviewSync()
{
    const bool force = pendingForceRestart;
    pendingForceRestart = false;
    if (previewSyncAllowed()) {
        if (force) {
            qCDebug(zvDevices) << "[device::onDeferredPreviewSync] macOS 错峰强制重建预览流";
            beginStaggeredPreviewSync(true, mainId());
            return;
        }
        syncPreviewCameras(false);
    }
    endRefreshWaitCursor();
}

void device::beginStaggeredPreviewSync(bool forceRestart, const QByteArray &mainId)
{
    staggerMainId = mainId;
    staggerForce = forceRestart;
    staggerNextSlot = 0;
    if (!staggerTimer) {
        staggerTimer = new QTimer(this);
        staggerTimer->setSingleShot(true);
        staggerTimer->setTimerType(Qt::PreciseTimer);
        connect(staggerTimer, &QTimer::timeout, this, &device::advanceStaggeredPreviewSync);
    }
    staggerTimer->start(0);
}

// Slot i is synced i steps after the run began; the run ends one step after slot 11.
void device::advanceStaggeredPreviewSync()
{
    if (!previewSyncAllowed()) {
        endRefreshWaitCursor();
        return;
    }
    if (staggerNextSlot < kPreviewSlotCount) {
        applyPreviewSlotSync(staggerNextSlot, staggerForce, staggerMainId);
        ++staggerNextSlot;
        staggerTimer->start(waits.staggerStepMs);
        return;
    }
    qCDebug(zvDevices) << "[device::advanceStaggeredPreviewSync] 错峰预览同步完成";
    endRefreshWaitCursor();
}

// A cancelled run never reaches its end, so the refresh's wait cursor ends here.
void device::cancelPendingPreviewSync()
{
    if (previewSyncTimer)
        previewSyncTimer->stop();
    pendingForceRestart = false;
    if (staggerTimer)
        staggerTimer->stop();
    staggerNextSlot = kPreviewSlotCount;
    endRefreshWaitCursor();
}

void device::closeAllPreviewSlots()
{
    for (int slot = 0; slot < kPreviewSlotCount; ++slot) {
        slotMainOccupied[size_t(slot)] = false;
        if (OrbelVideoPreview *tile = previewSlots[size_t(slot)]) {
            tile->setMainOccupiedPlaceholder(false);
            tile->closeCamera();
        }
    }
}

// ---- main canvas -> grid ----

void device::onPreviewGridRequested()
{
    if (!multiSameDisplay || !video || switchInProgress())
        return;
    gridSwitchPending = true;
    const quint64 serial = ++gridSwitchSerial;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    video->closePopupWindows();
    video->stopKeyboardHookForLayoutSwitch();
    cancelPendingPreviewSync();
    closeAllPreviewSlots();
    QTimer::singleShot(0, this, [this, serial] { parkMainCameraForGrid(serial); });
    QTimer::singleShot(waits.parkFallbackMs, Qt::PreciseTimer, this, [this, serial] {
        if (serial != gridSwitchSerial || !gridSwitchPending)
            return;
        qCWarning(zvDevices) << "[device::onPreviewGridRequested] 等待主路关闭超时，执行兜底切换";
        continuePreviewGridSwitchAfterMainClose();
    });
}

// The park can wait for a recorder for seconds; the fallback may have shown the grid meanwhile,
// with the parked camera's slot held: those slots are synced again once it is free.
void device::parkMainCameraForGrid(quint64 serial)
{
    if (serial != gridSwitchSerial || !gridSwitchPending || !video)
        return;
    video->parkMainCameraForGridLayout();
    parkedSwitchSerial = serial;
    QTimer::singleShot(waits.parkSettleMs, Qt::PreciseTimer, this, [this, serial] {
        if (serial != gridSwitchSerial || !gridSwitchPending)
            return;
        qCDebug(zvDevices) << "[device::onPreviewGridRequested] 主路停放完成，切换九宫格";
        continuePreviewGridSwitchAfterMainClose();
    });
    resyncHeldPreviewSlots();
}

void device::resyncHeldPreviewSlots()
{
    if (!previewSyncAllowed())
        return;
    const QByteArray main = mainId();
    for (int slot = 0; slot < kPreviewSlotCount; ++slot) {
        if (slotMainOccupied[size_t(slot)])
            applyPreviewSlotSync(slot, false, main);
    }
}

// A park announces no cameraClosed; one that arrives before the park has returned belongs to an
// earlier close.
void device::onMainCameraClosedForPreviewGrid()
{
    if (gridSwitchPending && parkedSwitchSerial == gridSwitchSerial)
        continuePreviewGridSwitchAfterMainClose();
}

void device::continuePreviewGridSwitchAfterMainClose()
{
    if (!gridSwitchPending)
        return;
    gridSwitchPending = false;
    qCDebug(zvDevices) << "[device::continuePreviewGridSwitchAfterMainClose] 切到预览栈";
    QTimer::singleShot(0, this, [this] {
        QGuiApplication::restoreOverrideCursor();
        if (video)
            video->hide();
        if (videoAreaStack)
            videoAreaStack->setCurrentWidget(previewGridPage);
        currentRow = -1;
        ui->devicesTableWidget->clearSelection();
        syncExclusiveCheckboxesToCameraRow();
        updateGreenDotBlink();
        QTimer::singleShot(waits.gridRebuildDelayMs, Qt::PreciseTimer, this, &device::syncPreviewGridAfterLeavingMain);
    });
}

void device::syncPreviewGridAfterLeavingMain()
{
    if (gridPageShows())
        scheduleSyncPreviewCameras(true);
}

// ---- grid -> main canvas ----

void device::onPreviewZoomRequested(int slotIndex)
{
    if (!multiSameDisplay || !video || slotIndex < 0 || slotIndex >= kPreviewSlotCount || !ui->devicesTableWidget)
        return;
    if (switchInProgress()) {
        qCDebug(zvDevices) << "[device::onPreviewZoomRequested] 切换进行中，忽略双击放大请求";
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (isWithinThrottleWindow(lastZoomRequestMs, now, waits.zoomThrottleMs)) {
        qCDebug(zvDevices) << "[device::onPreviewZoomRequested] 双击请求过于频繁，已节流";
        return;
    }
    lastZoomRequestMs = now;
    // The camera the tile pictures: after a change of the list its slot may already stand for
    // another camera, which the tile shows only once the sync has come round to it.
    const QByteArray pictured = previewSlots[size_t(slotIndex)]->boundCameraId();
    cancelPendingPreviewSync();
    closeAllPreviewSlots();
    if (!pictured.isEmpty()) {
        openMainAfterPreviewDrain(rowOfCamera(pictured), pictured, true);
        return;
    }
    if (slotIndex >= cameraList.size()) {
        videoAreaStack->setCurrentWidget(ui->videoWidget);
        currentRow = -1;
        syncExclusiveCheckboxesToCameraRow();
        ui->devicesTableWidget->clearSelection();
        updateGreenDotBlink();
        return;
    }
    openMainAfterPreviewDrain(slotIndex, cameraList.at(slotIndex).id(), true);
}

// The tiles have released their cameras when the open runs.
void device::openMainAfterPreviewDrain(int row, const QByteArray &id, bool leavingGrid)
{
    if (!video || mainOpenPending || awaitingMainStart || gridSwitchPending)
        return;
    mainOpenPending = true;
    const quint64 serial = ++mainOpenSerial;
    QTimer::singleShot(waits.previewDrainMs, Qt::PreciseTimer, this, [this, serial, row, id, leavingGrid] {
        finishMainOpenAfterDrain(serial, row, id, leavingGrid);
    });
}

void device::finishMainOpenAfterDrain(quint64 serial, int row, const QByteArray &id, bool leavingGrid)
{
    if (serial != mainOpenSerial || !mainOpenPending || !video)
        return;   // cut off by a close of the window
    awaitingMainStart = leavingGrid;
    if (leavingGrid) {
        armSkipNextTableRebuild();
        videoAreaStack->setCurrentWidget(ui->videoWidget);
    }
    video->showVideoDisplay();
    video->openCamera(id);
    if (videoAreaStack && videoAreaStack->currentWidget() == ui->videoWidget)
        adjustOrbelVideoGeometry();
    currentRow = row;
    syncExclusiveCheckboxesToCameraRow();
    if (row >= 0)
        ui->devicesTableWidget->selectRow(row);
    updateGreenDotBlink();
    if (!leavingGrid) {
        mainOpenPending = false;
        return;
    }
    // An open that found no camera waits for its device, not for a start: its replug must find
    // no switch under way.
    if (!video->isUvcOpenOnMainCanvas(id)) {
        mainOpenPending = false;
        awaitingMainStart = false;
        skipNextTableRebuild = false;
        return;
    }
    QTimer::singleShot(waits.mainStartTimeoutMs, Qt::PreciseTimer, this, [this, serial] {
        if (serial != mainOpenSerial || !awaitingMainStart)
            return;
        qCWarning(zvDevices) << "[device::openMainAfterPreviewDrain] 等待 cameraStarted 超时，解除切换锁";
        mainOpenPending = false;
        awaitingMainStart = false;
        skipNextTableRebuild = false;
    });
}
