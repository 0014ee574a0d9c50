// The device window: choosing the camera of the main canvas (check boxes, double click, device
// menu), closing it by unchecking its row, the start handler, the tile flash on a single click and
// the recovery tick.
#include "devices/device.h"
#include "ui_device.h"
#include "devices/devices_log.h"
#include "link/uart_manager.h"

#include "console/orbelvideo.h"
#include "devices/device_cells.h"
#include "devices/device_rules.h"
#include "devices/orbelvideopreview.h"
#include "platform/media/camera_identity.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

}   // namespace

// ---- entries ----

void device::onDevicesTableCellDoubleClicked(int row, int column)
{
    Q_UNUSED(column);
    // sender() is set when the table's signal invokes the slot and null on a direct call made
    // outside any slot, so only the former is throttled.
    activateRowThrottled(row, sender() != nullptr, false);
}

void device::activateRowLikeDoubleClick(int row)
{
    QTableWidget *table = ui->devicesTableWidget;
    // The row has to exist in both the camera list and the table. This road neither tests nor sets
    // lastRowActivationMs.
    if (row < 0 || row >= cameraList.size() || !table || row >= table->rowCount())
        return;
    activateDeviceRowExclusive(row);
}

void device::activateRowThrottled(int row, bool signalled, bool fromTick)
{
    if (signalled) {
        const qint64 now = nowMs();
        if (isUserRequestThrottled(lastRowActivationMs, now, waits.userThrottleMs)) {
            qCDebug(zvDevices) << "[device::onDevicesTableCellDoubleClicked] 用户设备双击过于频繁，已节流";
            return;
        }
        // Stamped before the row is checked, so a request for a row that does not exist also
        // starts the throttle period.
        lastRowActivationMs = now;
    }
    if (row < 0 || row >= cameraList.size())
        return;
    // The activation must stay on the left of the &&: with fromTick first, a double click would
    // never activate anything. The skip is armed only if an open is really under way, as no
    // cameraStarted would otherwise come to use it up.
    if (activateDeviceRowExclusive(row) && fromTick)
        armSkipNextTableRebuild();
}

// Every drop puts the boxes back in step, so that no box shows a state the click did not get.
void device::onDeviceCheckboxClicked(bool checked)
{
    const qint64 now = nowMs();
    if (isUserRequestThrottled(lastRowActivationMs, now, waits.userThrottleMs)) {
        qCDebug(zvDevices) << "[device::onDeviceCheckboxClicked] 用户设备点击过于频繁，已节流";
        // Qt has already toggled the box when it emits clicked, so a refused click must be undone.
        syncExclusiveCheckboxesToCameraRow();
        return;
    }
    lastRowActivationMs = now;
    QTableWidget *table = ui->devicesTableWidget;
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box || !table || !video)
        return;
    if (switchInProgress()) {
        qCDebug(zvDevices) << "[device::onDeviceCheckboxClicked] 切换进行中，忽略复选框点击";
        syncExclusiveCheckboxesToCameraRow();
        return;
    }
    const int row = rowOfCheckBox(box);
    // A box whose row is gone gives -1 and no item; the click is then dropped like a throttled
    // one.
    const QTableWidgetItem *idItem = row >= 0 ? table->item(row, IdColumn) : nullptr;
    if (!idItem) {
        syncExclusiveCheckboxesToCameraRow();
        return;
    }
    const QByteArray id = idItem->text().toUtf8();
    const bool consoleCamera = id == video->m_currentDeviceId;
    if (checked) {
        // The console already holds this camera in this very row, so showing the display is
        // enough. The same id in another row, or a currentRow of -1, takes the full activation.
        if (consoleCamera && row == currentRow)
            video->showVideoDisplay();
        else
            activateDeviceRowExclusive(row);
        return;
    }
    // Unchecking a row whose camera is not on the console closes nothing; the boxes just return to
    // the actual state.
    if (!consoleCamera) {
        syncExclusiveCheckboxesToCameraRow();
        return;
    }
    closeMainCanvasByUser();
}

// Compares the widgets in the cells, so the answer fits the table as it is now; a box from before
// a rebuild gives -1. The box must not be null, or a row without a check box could match it.
int device::rowOfCheckBox(const QObject *box) const
{
    QTableWidget *table = ui->devicesTableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (checkBoxIn(table->cellWidget(r, CheckColumn)) == box)
            return r;
    }
    return -1;
}

QCheckBox *device::checkboxAtRow(int row) const
{
    QTableWidget *table = ui->devicesTableWidget;
    if (!table || row < 0 || row >= table->rowCount())
        return nullptr;
    return checkBoxIn(table->cellWidget(row, CheckColumn));
}

// ---- activation ----

// Refused while a switch runs: a pending grid switch would hide a console that has just opened
// its camera.
bool device::activateDeviceRowExclusive(int row)
{
    QTableWidget *table = ui->devicesTableWidget;
    if (row < 0 || !table || row >= table->rowCount())
        return false;
    if (switchInProgress()) {
        qCDebug(zvDevices) << "[device::activateDeviceRowExclusive] 切换进行中，忽略设备激活:" << row;
        syncExclusiveCheckboxesToCameraRow();
        return false;
    }
    // Read before the tiles are closed and passed on, so that the opening step knows which side is
    // being left.
    const bool leavingGrid = gridPageShows();
    if (leavingGrid) {
        // The pending sync is cancelled first; left running, it could give cameras back to the
        // tiles closed on the next line while the main canvas is about to open one of them.
        cancelPendingPreviewSync();
        closeAllPreviewSlots();
    }
    for (int r = 0; r < table->rowCount(); ++r) {
        if (QCheckBox *box = checkBoxIn(table->cellWidget(r, CheckColumn))) {
            const QSignalBlocker blocker(box);
            box->setChecked(r == row);
        }
    }
    const QTableWidgetItem *idItem = table->item(row, IdColumn);
    if (!video || !idItem)
        return false;
    const QByteArray uvcId = idItem->text().toUtf8();
    qCDebug(zvDevices) << "activateDeviceRowExclusive row:" << row << "uvcId:" << uvcId;
    mainClosedByUser = false;
    openMainAfterPreviewDrain(row, uvcId, leavingGrid);
    // switchInProgress() was false on entry and covers this flag, so true here means that this
    // very call scheduled an open.
    return mainOpenPending;
}

// Unchecking the console's row: its camera and serial port close; the grid takes over in grid
// mode, else the console is hidden.
void device::closeMainCanvasByUser()
{
    video->closePopupWindows();
    // Comes before the grid sync below, because a camera has one owner and a tile can take this
    // one only after the console has let go. The caller has already checked that the console
    // exists.
    video->closeCamera(true);
    currentRow = -1;
    ui->devicesTableWidget->clearSelection();
    syncExclusiveCheckboxesToCameraRow();
    video->update();
    updateGreenDotBlink();
    mainClosedByUser = true;
    if (multiSameDisplay && videoAreaStack) {
        // The page is switched before the sync, since tiles may be synced only while the grid page
        // shows.
        videoAreaStack->setCurrentWidget(previewGridPage);
        syncPreviewCameras(false);
    } else {
        video->hide();
    }
}

void device::onCameraStarted()
{
    // The flags are cleared ahead of the skip below; returning first would leave
    // switchInProgress() true and block every later activation.
    mainOpenPending = false;
    awaitingMainStart = false;
    mainClosedByUser = false;
    if (skipNextTableRebuild) {
        // One skip serves one start: the next cameraStarted rebuilds the table again.
        skipNextTableRebuild = false;
        return;
    }
    updateDevicesTable();
}

void device::armSkipNextTableRebuild()
{
    skipNextTableRebuild = true;
    const quint64 serial = ++skipRebuildSerial;
    QTimer::singleShot(waits.mainStartTimeoutMs, this, [this, serial] {
        // Say skip 4 is used up by its cameraStarted and skip 5 is armed before the timer of 4
        // fires. That timer finds serial 5 and leaves the newer skip alone.
        if (serial != skipRebuildSerial || !skipNextTableRebuild)
            return;
        qCDebug(zvDevices) << "[device::armSkipNextTableRebuild] 未等到 cameraStarted，不再跳过下一次表格重建";
        skipNextTableRebuild = false;
    });
}

void device::flashPreviewForRow(int row)
{
    if (!videoAreaStack || !previewGridPage || videoAreaStack->currentWidget() != previewGridPage)
        return;
    // Row and tile share their index, so rows from 12 on have no tile to flash.
    if (row < 0 || row >= kPreviewSlotCount || !previewSlots[size_t(row)])
        return;
    previewSlots[size_t(row)]->flashGreenBorderHint();
}

// ---- recovery tick ----

void device::onPeriodicRecoverTick()
{
    // Stands before the checks, so lost ports are retried even while a refresh runs or no video
    // area exists.
    UartManager::instance()->reopenLostPorts();
    if (!video || !videoAreaStack)
        return;
    // The round is dropped, not postponed; the next tick looks again.
    if (refreshing || updatingTable) {
        qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 刷新进行中，跳过本轮周期恢复";
        return;
    }
    if (videoAreaStack->currentWidget() == ui->videoWidget)
        recoverMainCanvas();
    else if (videoAreaStack->currentWidget() == previewGridPage)
        recoverPreviewGrid();
}

// The activation ends in the console's openCamera, which leaves a camera that delivers frames
// alone: only a stalled or closed main canvas is reopened.
void device::recoverMainCanvas()
{
    // Built in cameraList order, so an index into it is also a table row.
    QList<QByteArray> identities;
    for (const QCameraDevice &camera : std::as_const(cameraList))
        identities << cameraIdentity(camera.id());
    // The id of the camera on the console comes first; when there is none, the device still being
    // awaited counts. Both are compared as identities, as the list above is.
    const QByteArray consoleIdentity = video->m_currentDeviceId.isEmpty() ? video->awaitedDeviceIdentity()
                                                                          : cameraIdentity(video->m_currentDeviceId);
    const MainRecoverDecision decision = mainCanvasRecoverDecision(currentRow, identities, consoleIdentity,
                                                                   mainClosedByUser);
    switch (decision.step) {
    case MainRecoverStep::ReopenRow:
        qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 主画布模式：按双击当前设备行执行重开" << decision.row;
        break;
    case MainRecoverStep::ReopenFirstRow:
        qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 主画布模式：未定位到当前设备行，回退双击第一个设备";
        break;
    case MainRecoverStep::WaitForDevice:
        qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 主画布模式：当前设备已断开，等待其重新接入"
                           << consoleIdentity;
        // No other camera is opened in place of the missing one; the following ticks repeat the
        // check.
        return;
    case MainRecoverStep::NoCameras:
        qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 主画布模式：设备列表为空，跳过本轮双击重开";
        return;
    case MainRecoverStep::LeftClosedByUser:
        qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 主画布模式：主画布已由用户关闭，等待选择设备";
        return;
    }
    // Both reopen steps end here and differ only in the row. Passing signalled as true puts the
    // tick under the users' throttle: it is dropped shortly after a click, and its own reopen
    // starts a throttle period too.
    activateRowThrottled(decision.row, true, true);
}

void device::recoverPreviewGrid()
{
    QList<PreviewSlotHealth> health;
    for (int slot = 0; slot < kPreviewSlotCount; ++slot) {
        const OrbelVideoPreview *tile = previewSlots[size_t(slot)];
        if (!tile)
            continue;
        // The blocked flag marks a slot whose camera the main canvas holds, so that the verdict
        // can tell it from a tile that has stalled.
        const PreviewSlotHealth h{!tile->boundCameraId().isEmpty(), tile->isPreviewStreaming(),
                                  tile->isPreviewStreamHealthy(waits.previewHealthyAgeMs),
                                  slotMainOccupied[size_t(slot)]};
        qCDebug(zvDevices).nospace() << "[device::onPeriodicRecoverTick][preview] slot=" << slot
                                     << " boundId=" << tile->boundCameraId() << " streaming=" << h.streaming
                                     << " healthy=" << h.healthy << " blockedByMain=" << h.blocked;
        health << h;
    }
    // The verdict is for the grid as a whole: a healthy one is left undisturbed, otherwise a
    // device refresh runs instead of a repair of single tiles.
    if (isPreviewGridHealthy(health)) {
        qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 预览模式：流状态健康，跳过本轮刷新";
        return;
    }
    qCDebug(zvDevices) << "[device::onPeriodicRecoverTick] 预览模式：周期执行设备刷新";
    runRefresh(true);
}
