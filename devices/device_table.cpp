/*
 * Rebuilds the camera table from the console's list and brings the main canvas, the preview grid
 * and the device database into line with it. A refresh request or a hot plug leads to
 * updateDevicesTable, which refills the rows, stores missing devices in one batch, finds the row
 * of the main camera and schedules the preview sync. A row number is also the index into
 * cameraList and the meaning of currentRow, so the three must change together. Closing or
 * reopening the main camera is put off to the next turn of the event loop, after the rebuild. The
 * flags refreshing and updatingTable keep these paths from running inside each other.
 */
#include "devices/device.h"
#include "ui_device.h"
#include "devices/devices_log.h"

#include "console/orbelvideo.h"
#include "devices/device_cells.h"
#include "devices/device_rules.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "platform/core/log_text.h"
#include "platform/media/camera_identity.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMediaDevices>
#include <QMetaEnum>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

// Side of the pixmaps in the status and USB cells; it must stay below kIconColumnWidth, which
// leaves 8 pixels around it.
constexpr int kDotSize = 11;
constexpr int kIconColumnWidth = 19;

QTableWidgetItem *readOnlyItem(const QString &text, Qt::Alignment alignment)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(alignment);
    return item;
}

// A container whose centred horizontal layout holds one label showing the icon.
QWidget *iconCell(const QIcon &icon)
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto *label = new QLabel(cell);
    label->setPixmap(icon.pixmap(kDotSize, kDotSize));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return cell;
}

// The box has to be a direct child of the cell, as checkBoxIn looks no deeper and appendCameraRow
// connects its result without a null test.
QWidget *checkBoxCell()
{
    auto *cell = new QWidget;
    cell->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    auto *box = new QCheckBox(cell);
    box->setChecked(false);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    box->setEnabled(true);
    box->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    layout->addWidget(box);
    return cell;
}

// Cells made by iconCell are answered by the first search. The later two cover a label nested
// deeper and one reachable through the layout's first item.
QLabel *statusLabelIn(QWidget *cell)
{
    if (!cell)
        return nullptr;
    if (auto *label = cell->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        return label;
    if (auto *label = cell->findChild<QLabel *>())
        return label;
    QLayoutItem *first = cell->layout() ? cell->layout()->itemAt(0) : nullptr;
    return first ? qobject_cast<QLabel *>(first->widget()) : nullptr;
}

// A listed camera that has a device key but no row yet (a camera without an id has no key), nor
// one stored by an earlier version to take over. A row that could not be read is not missing.
bool hasNoDeviceRow(DBManager *db, const QCameraDevice &camera)
{
    const QByteArray identity = cameraIdentity(camera.id());
    const QString did = deviceKeyOf(identity);
    // Three outcomes: no value for a camera without a key or a failed read, an empty record for a
    // missing row, a filled one for a known device. Only the empty record goes on to the takeover
    // below.
    const std::optional<DeviceRecord> row = did.isEmpty() ? std::nullopt : db->findDevice(did);
    if (!row || !row->isEmpty())
        return false;
    return !OrbelVideo::takeOverEarlierDeviceRow(camera.id());
}

}   // namespace

void device::setupDevicesTable()
{
    QTableWidget *table = ui->devicesTableWidget;
    QFont font = table->font();
    font.setPointSize(7);
    table->setFont(font);
    table->horizontalHeader()->setFont(font);
    table->setColumnCount(6);
    // Row r must stay camera r of cameraList; sorting by a column would break that match for
    // selection, check boxes and activation.
    table->setSortingEnabled(false);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    QHeaderView *header = table->horizontalHeader();
    // Fixed sections cannot be dragged by the user, so widths change only through the calls here
    // and in applyDevicesTableColumnWidths.
    for (int column = 0; column < 6; ++column)
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->setMinimumSectionSize(8);
    header->setStretchLastSection(false);
    table->setColumnWidth(CheckColumn, QFontMetrics(font).height() + 10);
    table->setColumnWidth(StatusColumn, kIconColumnWidth);
    table->setColumnWidth(UsbColumn, kIconColumnWidth);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setAutoScroll(false);
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    // An item view gets its mouse events through its viewport, so the filter sits there and not on
    // the table.
    table->viewport()->installEventFilter(this);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// A click of the refresh button and the recovery tick are signalled requests.
void device::refreshDevices()
{
    // A plain call has no sender and so skips the click throttle and the wait cursor. A direct
    // call made from within a signalled slot of this object still sees that slot's sender.
    runRefresh(sender() != nullptr);
}

void device::runRefresh(bool signalled)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (signalled) {
        if (isUserRequestThrottled(lastUserRefreshMs, now, waits.userThrottleMs)) {
            qCDebug(zvDevices) << "[device::refreshDevices] 用户刷新点击过于频繁，已节流";
            return;
        }
        // Stamped before the two checks below, so a request they drop still opens a click window.
        // With windows of 1000 and 800 ms and a refresh at 10000, a click at 10500 is dropped by
        // the spacing, and one at 11200 by the click throttle, being 700 ms after the first.
        lastUserRefreshMs = now;
    }
    if (refreshing) {
        qCDebug(zvDevices) << "[device::refreshDevices] 正在刷新中，忽略重入请求";
        return;
    }
    if (isRefreshTooSoon(lastRefreshMs, now, waits.refreshSpacingMs)) {
        qCDebug(zvDevices) << "[device::refreshDevices] 刷新请求过于频繁，已节流";
        return;
    }
    // While this is set, updateDevicesTable leaves the preview sync to this method, which asks for
    // a forced one below.
    refreshing = true;
    lastRefreshMs = now;
    // The recovery tick rests during the rebuild and then starts a full interval anew, but only if
    // it was running before.
    const bool tickWasRunning = recoverTimer && recoverTimer->isActive();
    if (tickWasRunning)
        recoverTimer->stop();
    const bool onGrid = videoAreaStack && videoAreaStack->currentWidget() == previewGridPage;
    // Override cursors stack, so the flag lets one refresh cursor be pushed at most and matches it
    // with one restore.
    if (onGrid && signalled && !refreshWaitCursor) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        refreshWaitCursor = true;
    }
    qCDebug(zvDevices) << "Refreshing device list...";
    updateDevicesTable();
    if (onGrid) {
        if (!cameraList.isEmpty()) {
            qCDebug(zvDevices) << "[device::refreshDevices] 当前为预览模式，已排队强制重建预览流";
            // The wait cursor is handed on to the sync, which ends it when its run finishes, is
            // cancelled or may not start.
            scheduleSyncPreviewCameras(true);
        } else {
            qCDebug(zvDevices) << "[device::refreshDevices] 当前为预览模式，但无设备，跳过重建预览流";
            // Without cameras no sync is scheduled that could end the cursor, so it ends here.
            endRefreshWaitCursor();
        }
    }
    refreshing = false;
    if (tickWasRunning)
        recoverTimer->start(waits.recoverTickMs);
}

// Several paths end a refresh, some with no cursor set. The flag keeps a surplus call from popping
// an override cursor that belongs to someone else, such as the one of a switch to the grid.
void device::endRefreshWaitCursor()
{
    if (!refreshWaitCursor)
        return;
    QGuiApplication::restoreOverrideCursor();
    refreshWaitCursor = false;
}

void device::onUvcInputsChanged()
{
    if (!video)
        return;
    // Set before the update, which reads and clears it at its end. If a rebuild is already
    // running, that one picks the flag up and forces the preview sync.
    if (gridPageShows())
        resyncPreviewAfterTableUpdate = true;
    if (!updatingTable && !refreshing) {
        qCDebug(zvDevices) << "[device::onUvcInputsChanged] 热插拔/枚举变化，刷新设备列表";
        updateDevicesTable();
    } else {
        qCDebug(zvDevices) << "[device::onUvcInputsChanged] 表格更新进行中，延后至 updateDevicesTable 末尾同步预览";
    }
}

void device::updateDevicesTable()
{
    if (updatingTable) {
        qCDebug(zvDevices) << "[device::updateDevicesTable] 正在更新中，跳过重复调用";
        return;
    }
    updatingTable = true;
    QTableWidget *table = ui->devicesTableWidget;
    qCDebug(zvDevices) << "[device::updateDevicesTable] 重建设备表，当前行数:" << table->rowCount();
    clearTableRows();

    cameraList = video ? video->getUvcDeviceList() : QList<QCameraDevice>();
    if (cameraList.isEmpty())
        qCDebug(zvDevices) << "No camera devices detected.";
    else
        qCDebug(zvDevices) << "Detected" << cameraList.size() << "camera devices.";

    // The console keeps the id of its last camera after a close or a park, so the id names the
    // main row only while the console really holds that camera.
    QByteArray mainId;
    // Held and open are asked separately: mainId can select a row as the main one, while canvasId
    // only serves to notice that an open camera has left the list.
    if (video && video->isUvcHeldByExclusiveMainCanvas(video->m_currentDeviceId))
        mainId = video->m_currentDeviceId;
    // The camera open on the canvas, streaming or not (its stream failed): when it leaves the
    // list, the console waits for its device.
    const QByteArray canvasId = video && video->isUvcOpenOnMainCanvas(video->m_currentDeviceId)
        ? video->m_currentDeviceId
        : QByteArray();
    bool canvasListed = false;
    int mainRow = -1;
    QList<DeviceRecord> newRecords;
    DBManager *db = DBManager::instance();
    for (int r = 0; r < cameraList.size(); ++r) {
        const QCameraDevice &camera = cameraList.at(r);
        appendCameraRow(r, camera);
        qCDebug(zvDevices).nospace().noquote()
            << "Table Row: " << r << ", Desc: " << logSafe(camera.description()) << ", ID: " << logSafe(camera.id());
        if (db->isInitialized) {
            if (hasNoDeviceRow(db, camera)) {
                qCDebug(zvDevices).noquote() << "[Database] 新设备首次创建:" << logSafe(camera.description());
                // The record is keyed by the camera's identity, but custom names are kept under
                // the raw id; a camera without one yields an empty name and so the default.
                newRecords << newDeviceRecord(cameraIdentity(camera.id()), camera.description(),
                                              customDeviceNames.value(camera.id()));
            }
        } else {
            qCDebug(zvDevices) << "[Database] 数据库尚未初始化，跳过设备信息处理";
        }
        if (!mainId.isEmpty() && camera.id() == mainId)
            mainRow = r;
        canvasListed = canvasListed || (!canvasId.isEmpty() && camera.id() == canvasId);
    }
    if (!newRecords.isEmpty() && db->isInitialized) {
        qCDebug(zvDevices) << "[Database] 首次创建" << newRecords.size() << "个新设备";
        // One write for all new devices of this pass. A failure is only logged; the table is still
        // completed.
        if (!db->insertOrUpdateDevices(newRecords))
            qCWarning(zvDevices) << "[Database] 创建新设备失败";
    }

    // With cameras A, B, C listed and B held by the console, mainRow is 1 and the row shows the
    // number 2.
    if (mainRow >= 0) {
        currentRow = mainRow;
        table->selectRow(mainRow);
    } else {
        table->clearSelection();
        currentRow = -1;
        // No row matched, so a non-empty mainId means the held camera is gone. Next comes a camera
        // open but not held, which needs canvasListed to tell. Only when neither has vanished is a
        // device the console waits for looked up.
        if (!mainId.isEmpty())
            closeVanishedMainCamera(mainId);
        else if (!canvasId.isEmpty() && !canvasListed)
            closeVanishedMainCamera(canvasId);
        else
            reopenAwaitedMainDevice();
    }
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Cleared before the steps below, which need the finished rows; the check boxes follow the
    // currentRow chosen above.
    updatingTable = false;
    syncExclusiveCheckboxesToCameraRow();
    // Runs once control is back in the event loop, when the new rows are all in place to be
    // measured.
    QTimer::singleShot(0, this, &device::applyDevicesTableColumnWidths);

    // Taken and cleared even when no sync follows, so a hot plug's force applies to this rebuild
    // alone.
    const bool force = resyncPreviewAfterTableUpdate;
    resyncPreviewAfterTableUpdate = false;
    if (!refreshing && gridPageShows())
        scheduleSyncPreviewCameras(force);
}

void device::clearTableRows()
{
    QTableWidget *table = ui->devicesTableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        // These three columns hold widgets instead of items; the text columns are emptied by
        // clearContents.
        for (int c : {CheckColumn, StatusColumn, UsbColumn}) {
            if (table->cellWidget(r, c))
                table->removeCellWidget(r, c);
        }
    }
    table->clearContents();
    table->setRowCount(0);
}

// Rows are appended in list order, so row must equal the current row count. The table takes
// ownership of the items and cell widgets.
void device::appendCameraRow(int row, const QCameraDevice &camera)
{
    QTableWidget *table = ui->devicesTableWidget;
    table->insertRow(row);
    table->setItem(row, NumberColumn, readOnlyItem(QString::number(row + 1), Qt::AlignCenter));
    QWidget *boxCell = checkBoxCell();
    // clicked comes from the user's action and not from setChecked, so marking the current row in
    // code does not activate a camera.
    connect(checkBoxIn(boxCell), &QCheckBox::clicked, this, &device::onDeviceCheckboxClicked);
    table->setCellWidget(row, CheckColumn, boxCell);
    table->setCellWidget(row, StatusColumn, iconCell(greenDotIcon));
    table->setCellWidget(row, UsbColumn, iconCell(usbIcon));
    table->setItem(row, DescriptionColumn, readOnlyItem(camera.description(), Qt::AlignLeft | Qt::AlignVCenter));
    table->setItem(row, IdColumn, readOnlyItem(QString::fromUtf8(camera.id()), Qt::AlignLeft | Qt::AlignVCenter));
}

// The camera on the console has left the list: on the next turn the console closes it and its
// serial port and waits for the device, unless it has moved on meanwhile.
void device::closeVanishedMainCamera(const QByteArray &mainId)
{
    qCWarning(zvDevices) << "[device::updateDevicesTable] 当前主路设备已断开，关闭主路资源:" << mainId;
    // The rebuild is still under way here, so the close waits for it to finish. With this window
    // as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [console = video, mainId] {
        if (console && console->m_currentDeviceId == mainId)
            console->loseMainCamera();
    });
}

// The row of the listed camera that is the device the console waits for; -1 when none is.
int device::rowOfAwaitedMainDevice() const
{
    const QByteArray awaited = video ? video->awaitedDeviceIdentity() : QByteArray();
    // An empty awaited identity skips the loop; otherwise it would match a camera whose identity
    // is empty too. Identities are compared, not raw ids.
    for (int r = 0; awaited.size() > 0 && r < cameraList.size(); ++r) {
        if (cameraIdentity(cameraList.at(r).id()) == awaited)
            return r;
    }
    return -1;
}

// The console's lost device is listed again: it comes back with its own link on the next turn.
void device::reopenAwaitedMainDevice()
{
    // While the grid shows, the device is left waiting, as reopening it would take the camera from
    // its tile.
    if (gridPageShows() || rowOfAwaitedMainDevice() < 0)
        return;
    qCDebug(zvDevices) << "[device::updateDevicesTable] 断开的主路设备已重新接入，重新打开:"
                       << video->awaitedDeviceIdentity();
    QTimer::singleShot(0, this, [this, awaited = video->awaitedDeviceIdentity()] {
        // Looked up again because the list may have been rebuilt since the call was queued, which
        // can move the device to another row or remove it.
        const int row = rowOfAwaitedMainDevice();
        if (row >= 0 && video && video->awaitedDeviceIdentity() == awaited)
            activateRowThrottled(row, false, false);
    });
}

// Catches up on the device rows that updateDevicesTable skips while the database is not
// initialized. The timer is stopped once nothing is missing or the write succeeds; an
// uninitialized database, an empty list or a failed write leaves it running for another attempt.
void device::checkAndProcessDevicesInDatabase()
{
    DBManager *db = DBManager::instance();
    if (!db->isInitialized || cameraList.isEmpty())
        return;
    QList<DeviceRecord> missing;
    for (const QCameraDevice &camera : std::as_const(cameraList)) {
        if (hasNoDeviceRow(db, camera)) {
            qCDebug(zvDevices).noquote() << "[Database] 延迟处理：新设备首次创建:" << logSafe(camera.description());
            missing << newDeviceRecord(cameraIdentity(camera.id()), camera.description(),
                                       customDeviceNames.value(camera.id()));
        }
    }
    if (missing.isEmpty()) {
        qCDebug(zvDevices) << "[Database] 延迟处理：所有设备已存在于数据库中，停止检查";
        dbCheckTimer->stop();
        return;
    }
    qCDebug(zvDevices) << "[Database] 延迟处理：首次创建" << missing.size() << "个新设备";
    if (db->insertOrUpdateDevices(missing)) {
        qCDebug(zvDevices) << "[Database] 延迟处理：设备信息插入成功";
        dbCheckTimer->stop();
    } else {
        qCWarning(zvDevices) << "[Database] 延迟处理：创建新设备失败";
    }
}

void device::updateGreenDotBlink()
{
    QTableWidget *table = ui->devicesTableWidget;
    if (!table)
        return;
    // Each call flips the phase, including calls made outside the blinking to repaint the dots
    // after a row change. Only the current row turns gray in the off phase; with currentRow at -1
    // all dots stay green.
    blinkOn = !blinkOn;
    const QPixmap green = greenDotIcon.pixmap(kDotSize, kDotSize);
    const QPixmap gray = grayDotIcon.pixmap(kDotSize, kDotSize);
    for (int r = 0; r < table->rowCount(); ++r) {
        QLabel *label = statusLabelIn(table->cellWidget(r, StatusColumn));
        if (!label) {
            qCDebug(zvDevices) << "[device::updateGreenDotBlink] 警告：第" << r << "行找不到状态标签";
            continue;
        }
        label->setPixmap(r == currentRow && !blinkOn ? gray : green);
    }
}

void device::syncExclusiveCheckboxesToCameraRow()
{
    QTableWidget *table = ui->devicesTableWidget;
    if (!table)
        return;
    // Exclusiveness comes from this loop: at most the box of currentRow is checked, and -1 clears
    // them all. The blocker keeps the boxes from signalling these changes.
    for (int r = 0; r < table->rowCount(); ++r) {
        if (QCheckBox *box = checkBoxIn(table->cellWidget(r, CheckColumn))) {
            const QSignalBlocker blocker(box);
            box->setChecked(r == currentRow);
        }
    }
}

void device::applyDevicesTableColumnWidths()
{
    QTableWidget *table = ui->devicesTableWidget;
    // Without rows there is no content to measure, so the earlier widths are kept.
    if (table->rowCount() < 1)
        return;
    table->setColumnWidth(CheckColumn, QFontMetrics(table->font()).height() + 10);
    table->setColumnWidth(StatusColumn, kIconColumnWidth);
    table->setColumnWidth(UsbColumn, kIconColumnWidth);
    for (int c : {NumberColumn, DescriptionColumn, IdColumn})
        table->resizeColumnToContents(c);
}

// Writes a diagnostic listing to the log and changes nothing else. It asks the system directly and
// not the console, so its result can be compared with the table's list.
void device::getSysUvc()
{
    qCDebug(zvDevices)
        << "[device::getSysUvc] --- Independent UVC Device Enumeration (System Call, *usb*video* only) ---";
    QList<QCameraDevice> usbCameras;
    for (const QCameraDevice &camera : QMediaDevices::videoInputs()) {
        if (OrbelVideo::isUsbVideoLikeDevice(camera))
            usbCameras << camera;
    }
    if (usbCameras.isEmpty()) {
        qCDebug(zvDevices) << "[device::getSysUvc] No *usb*video* camera devices found by system call.";
    } else {
        qCDebug(zvDevices) << "[device::getSysUvc] Found" << usbCameras.size() << "camera devices by system call.";
        const QMetaEnum positions = QMetaEnum::fromType<QCameraDevice::Position>();
        for (int i = 0; i < usbCameras.size(); ++i) {
            const QCameraDevice &camera = usbCameras.at(i);
            // The index fills %1 first; the three texts then go in together, so a "%3" within a
            // description stays as it is.
            qCDebug(zvDevices).noquote()
                << QStringLiteral("[device::getSysUvc] Device %1: Description: '%2', ID: '%3', Position: '%4'")
                       .arg(i)
                       .arg(camera.description(), QString::fromUtf8(camera.id()),
                            QString::fromLatin1(positions.valueToKey(camera.position())));
        }
    }
    qCDebug(zvDevices) << "[device::getSysUvc] --- End Independent UVC Device Enumeration ---";
}

// Custom names and menu labels

void device::setCustomDeviceName(const QByteArray &id, const QString &name)
{
    if (name.isEmpty())
        customDeviceNames.remove(id);
    else
        customDeviceNames.insert(id, name);
    DBManager *db = DBManager::instance();
    DeviceRecord row = db->getDeviceByDid(deviceKeyOf(cameraIdentity(id)));
    // Without a stored row the name still stays in customDeviceNames, and the record created later
    // takes it from there.
    if (row.isEmpty())
        return;
    // Read back through the getter, so clearing a name stores the default "USB video" and not an
    // empty text.
    row.insert(DeviceColumn::deviceName, getCustomDeviceName(id));
    if (db->insertOrUpdateDevice(row))
        qCDebug(zvDevices) << "[Database] 用户自定义设备名称已更新:" << name;
    else
        qCWarning(zvDevices) << "[Database] 更新设备名称失败:" << name;
    updateDevicesTable();
}

QString device::getCustomDeviceName(const QByteArray &id) const
{
    return customDeviceNames.value(id, QString::fromLatin1(kDefaultDeviceName));
}

// Forgets the name in memory only; the stored row keeps it. Setting an empty name also writes the
// default to the database.
void device::removeCustomDeviceName(const QByteArray &id)
{
    customDeviceNames.remove(id);
    updateDevicesTable();
}

QStringList device::deviceDescriptionMenuLabels() const
{
    QStringList labels;
    const QTableWidget *table = ui->devicesTableWidget;
    if (!table)
        return labels;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *item = table->item(r, DescriptionColumn);
        // A missing item still adds an empty label, so label i keeps standing for table row i.
        labels << (item ? item->text() : QString());
    }
    return labels;
}
