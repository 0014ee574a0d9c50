/*
 * Builds the device window and runs its video area, a stack whose page 0 holds the console and
 * page 1 the preview tiles. The constructor fills the stack, wires the console's signals and
 * starts three timers; the console itself is embedded only on the first show. From then on
 * adjustOrbelVideoGeometry places it, after a change of ratio and, through eventFilter, after a
 * resize of the video area or a move made by other code. lastVideoGeometry links the two: it tells
 * the window's own placement from a foreign one. Closing merely hides the window, so queued calls
 * and wait cursors are settled in the destructor.
 */
#include "devices/device.h"
#include "ui_device.h"
#include "devices/devices_log.h"

#include "console/getqssstring.h"
#include "console/orbelvideo.h"
#include "devices/device_rules.h"
#include "devices/orbelvideopreview.h"
#include "link/dbmanager.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

namespace {

constexpr int kRowHeight = 11;
constexpr int kBlinkMs = 500;
constexpr int kDbCheckMs = 1000;
const QSize kButtonIconSize(24, 24);
const QSize kPressGrowth(8, 8);

// A value outside the listed ones also leaves the switch and gets the text of an unspecified
// position.
QString positionName(QCameraDevice::Position position)
{
    switch (position) {
    case QCameraDevice::FrontFace: return QStringLiteral("Front");
    case QCameraDevice::BackFace: return QStringLiteral("Back");
    case QCameraDevice::UnspecifiedPosition: break;
    }
    return QStringLiteral("Unspecified");
}

}   // namespace

device::device(QWidget *parent, OrbelVideo *video)
    : QDialog(parent),
      ui(new Ui::device),
      video(video)
{
    setModal(false);
    // A QDialog is a top-level window by default; the plain widget flag lets it sit inside its
    // parent.
    setWindowFlags(Qt::Widget);
    setStyleSheet(getQssString(QStringLiteral(":/res/qss/device.css")) + getCheckboxQssString());
    ui->setupUi(this);

    // A header takes its minimum section height from style and font unless one is set, so the
    // minimum is lowered together with the default height.
    ui->devicesTableWidget->verticalHeader()->setMinimumSectionSize(kRowHeight);
    ui->devicesTableWidget->verticalHeader()->setDefaultSectionSize(kRowHeight);
    if (layout())
        layout()->setContentsMargins(0, 0, 0, 0);
    if (ui->centralwidget->layout())
        ui->centralwidget->layout()->setContentsMargins(0, 0, 0, 0);

    // Needs the widgets made by setupUi, and comes before the signals and timers whose slots look
    // at the stack.
    setupVideoAreaStack();
    connect(ui->devicesTableWidget, &QTableWidget::cellClicked, this,
            [this](int row, int) { flashPreviewForRow(row); });

    // The icon size is set first, so that a release restores it.
    for (QToolButton *button : {ui->btnFreshDevice, ui->btnAddDevice, ui->btnDelDevice}) {
        button->setIconSize(kButtonIconSize);
        installDeviceIconPressEffect(button);
    }
    connect(ui->btnFreshDevice, &QToolButton::clicked, this, &device::refreshDevices);
    if (ui->btnHideDeviceList) {
        ui->btnHideDeviceList->setIconSize(kButtonIconSize);
        installDeviceIconPressEffect(ui->btnHideDeviceList);
        connect(ui->btnHideDeviceList, &QToolButton::clicked, this, &device::toggleDeviceList);
    }

    if (!video)
        qCDebug(zvDevices) << "OrbelVideo object is null in device constructor!";

    greenDotIcon = QIcon(QStringLiteral(":/images/dot_green.png"));
    grayDotIcon = QIcon(QStringLiteral(":/images/dot_gray.png"));
    usbIcon = QIcon(QStringLiteral(":/images/usb.png"));
    if (usbIcon.isNull()) {
        qCDebug(zvDevices) << "Warning: :/images/usb.png not found. Using default icon.";
        usbIcon = QIcon(QStringLiteral(":/images/transparent.png"));
    }

    setupMultiDisplayCheckBox();

    if (video) {
        connect(video, &OrbelVideo::cameraStarted, this, &device::onCameraStarted);
        connect(video, &OrbelVideo::previewGridRequested, this, &device::onPreviewGridRequested, Qt::UniqueConnection);
        // Queued, so the slot runs from the event loop once the console's emitting call has
        // returned, not in the middle of its close.
        connect(video, &OrbelVideo::cameraClosed, this, &device::onMainCameraClosedForPreviewGrid,
                Qt::QueuedConnection);
        connect(video, &OrbelVideo::uvcInputsChanged, this, &device::onUvcInputsChanged, Qt::QueuedConnection);
    }

    getSysUvc();

    blinkTimer = new QTimer(this);
    connect(blinkTimer, &QTimer::timeout, this, &device::updateGreenDotBlink);
    blinkTimer->start(kBlinkMs);
    dbCheckTimer = new QTimer(this);
    connect(dbCheckTimer, &QTimer::timeout, this, &device::checkAndProcessDevicesInDatabase);
    dbCheckTimer->start(kDbCheckMs);
    recoverTimer = new QTimer(this);
    connect(recoverTimer, &QTimer::timeout, this, &device::onPeriodicRecoverTick);
    recoverTimer->start(waits.recoverTickMs);

    setupDevicesTable();
    updateDevicesTable();
}

device::~device()
{
    blinkTimer->stop();
    dbCheckTimer->stop();
    blinkTimer->disconnect();
    dbCheckTimer->disconnect();
    // The console goes with the video area after this body; tearing down its camera can run
    // pending events, which must not reach this half-destroyed window.
    if (video) {
        disconnect(video, nullptr, this, nullptr);
        video->removeEventFilter(this);
    }
    // Disconnecting does not recall calls that are already queued, such as those of the queued
    // connections or the one eventFilter posts, so they are removed here.
    QCoreApplication::removePostedEvents(this);
    // The override cursor belongs to the application and would outlive the window. closeEvent
    // clears the same flag when it restores the cursor, so one switch is never restored twice.
    if (gridSwitchPending)
        QGuiApplication::restoreOverrideCursor();
    endRefreshWaitCursor();
    // Frees only the form object with its pointers; the widgets are children of this window and go
    // with the base class destructor.
    delete ui;
}

void device::setTimings(const DeviceTimings &timings)
{
    waits = timings;
    // Starting a running timer begins a whole new interval. The test covers a call made while the
    // timer does not exist yet.
    if (recoverTimer)
        recoverTimer->start(waits.recoverTickMs);
}

// ---- video area ----

void device::setupVideoAreaStack()
{
    // On this return the stack stays null, which is why later code tests videoAreaStack before
    // using it.
    if (!ui->videoWidget || !ui->gridLayout)
        return;
    multiSameDisplay = DBManager::instance()->getAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("0"))
        == QLatin1String("1");
    videoAreaStack = new QStackedWidget(ui->centralwidget);
    videoAreaStack->setObjectName(QStringLiteral("videoAreaStack"));
    videoAreaStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The video widget leaves the form's grid for the stack, which itself goes into the grid at
    // row 0, column 1 below. It is added first and so becomes page 0.
    ui->gridLayout->removeWidget(ui->videoWidget);
    videoAreaStack->addWidget(ui->videoWidget);

    // Created without a parent; addWidget below hands it to the stack, which then owns it. Being
    // added second makes it index 1, the number gridPageShows tests.
    previewGridPage = new QWidget;
    previewGridPage->setObjectName(QStringLiteral("previewGridPage"));
    previewGridPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *grid = new QGridLayout(previewGridPage);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    for (int i = 0; i < kPreviewSlotCount; ++i) {
        previewSlots[size_t(i)] = new OrbelVideoPreview(i, previewGridPage);
        // Four tiles to a row: slot 6 lands in row 1, column 2, and the last one, slot 11, in row
        // 2, column 3. The stretch loops below count on the same 3 by 4 shape.
        grid->addWidget(previewSlots[size_t(i)], i / 4, i % 4);
    }
    for (int r = 0; r < 3; ++r)
        grid->setRowStretch(r, 1);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    videoAreaStack->addWidget(previewGridPage);

    ui->gridLayout->addWidget(videoAreaStack, 0, 1);
    videoAreaStack->setCurrentIndex(multiSameDisplay ? 1 : 0);
    qCDebug(zvDevices) << "[device::setupVideoAreaStack] multi_same_display:" << multiSameDisplay
                       << "当前页:" << videoAreaStack->currentIndex();
    for (OrbelVideoPreview *tile : previewSlots)
        connect(tile, &OrbelVideoPreview::zoomRequested, this, &device::onPreviewZoomRequested);
}

void device::setupVideoWidget()
{
    if (!ui->videoWidget || !video) {
        qCDebug(zvDevices) << "[device::setupVideoWidget] 错误：videoWidget 或 OrbelVideo 不存在！";
        return;
    }
    // Reparenting hides a widget, hence the show() below; the geometry is set before it so that
    // the console appears in its place.
    video->setParent(ui->videoWidget);
    video->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    adjustOrbelVideoGeometry();
    video->show();
    // Dropping the earlier connection keeps a repeated call from stacking lambdas. Installing the
    // same event filter again does not add a second one, so that needs no such step.
    disconnect(video, &OrbelVideo::aspectRatioChanged, this, nullptr);
    connect(video, &OrbelVideo::aspectRatioChanged, this, [this](double aspect) {
        videoAspectRatio = aspect;
        adjustOrbelVideoGeometry();
    });
    ui->videoWidget->installEventFilter(this);
    video->installEventFilter(this);
    qCDebug(zvDevices) << "[device::setupVideoWidget] 主画布已嵌入 videoWidget，尺寸:" << ui->videoWidget->size();
}

// While the console is a window of its own (full screen) it is left alone; back in the video area
// it is letterboxed by the latest ratio.
void device::adjustOrbelVideoGeometry()
{
    if (!video || !ui->videoWidget || video->parentWidget() != ui->videoWidget)
        return;
    // Returns before lastVideoGeometry is touched, so that a later call on this page still notices
    // a size or ratio that changed meanwhile.
    if (videoAreaStack && videoAreaStack->currentWidget() != ui->videoWidget)
        return;
    const QRect rect = letterboxRect(ui->videoWidget->size(), videoAspectRatio);
    if (rect == lastVideoGeometry)
        return;
    // Stored before setGeometry, because the move and resize events it causes come straight back
    // to eventFilter. There the console's geometry equals the stored one and no correction is
    // queued; the other order would make the window answer its own placement.
    lastVideoGeometry = rect;
    video->setGeometry(rect);
    qCDebug(zvDevices) << "[device::adjustOrbelVideoGeometry] 位置:" << rect.topLeft() << "尺寸:" << rect.size()
                       << "宽高比:" << videoAspectRatio;
}

// ---- window ----

bool device::eventFilter(QObject *watched, QEvent *event)
{
    // The branches for watched widgets only observe: returning false passes the event on to the
    // widget.
    if (watched == ui->devicesTableWidget->viewport()) {
        if (event->type() == QEvent::Leave)
            QToolTip::hideText();
        else if (event->type() == QEvent::MouseMove)
            showTableToolTip(event);
        return false;
    }
    if (watched == ui->videoWidget && event->type() == QEvent::Resize) {
        if (!videoAreaStack || videoAreaStack->currentWidget() == ui->videoWidget)
            adjustOrbelVideoGeometry();
        return false;
    }
    // The console leaving for full screen or coming back, and placed by someone else meanwhile:
    // letterboxed again once that is done.
    // The type first: the console also sends events while it is being destroyed.
    if (event->type() == QEvent::ParentChange && watched == video) {
        // An empty rectangle stands for "no known placement": the next adjustment goes through
        // even if it computes the same rectangle as before the console left.
        lastVideoGeometry = QRect();
        return false;
    }
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched == video) {
        // Suppose (0,50,800,450) is stored and other code moves the console to (0,0,800,450). The
        // two differ, so a correction is queued to run after that code is done. It clears the
        // stored value first, since the rule may well yield (0,50,800,450) again and would then be
        // skipped as unchanged.
        if (video->parentWidget() == ui->videoWidget && video->geometry() != lastVideoGeometry)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    lastVideoGeometry = QRect();
                    adjustOrbelVideoGeometry();
                },
                Qt::QueuedConnection);
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void device::showTableToolTip(QEvent *event)
{
    QWidget *viewport = ui->devicesTableWidget->viewport();
    // The cast holds only because eventFilter passes nothing but MouseMove events here.
    const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    const QTableWidgetItem *item = ui->devicesTableWidget->itemAt(viewport->mapFromGlobal(global));
    // The table row is used as an index into cameraList, so a row beyond the list gets no tip.
    if (!item || item->row() < 0 || item->row() >= cameraList.size()) {
        QToolTip::hideText();
        return;
    }
    const QCameraDevice &camera = cameraList.at(item->row());
    // The three-argument arg() fills all places in one pass, so a percent sign in a camera's
    // description is not taken for a place marker.
    QToolTip::showText(global,
                       QStringLiteral("ID: %1\nDescription: %2\nPosition: %3")
                           .arg(QString::fromUtf8(camera.id()), camera.description(), positionName(camera.position())),
                       viewport);
}

void device::toggleDeviceList()
{
    QFrame *list = ui->deviceList;
    QToolButton *button = ui->btnHideDeviceList;
    if (!list || !button)
        return;
    auto *grid = ui->centralwidget->findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    auto *row = list->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    if (!grid || !row)
        return;

    // Flipped only after both layouts were found; an early return leaves the flag in step with
    // what is shown.
    deviceListVisible = !deviceListVisible;
    if (!deviceListVisible) {
        list->hide();
        // The button sits in the panel being hidden and would vanish with it, leaving no way back.
        // It moves to the outer grid at row 0, column 0, spanning two rows.
        row->removeWidget(button);
        grid->addWidget(button, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
        button->setIconSize(kButtonIconSize);
        button->setIcon(QIcon(QStringLiteral(":/images/device/arrow_right.png")));
        button->show();
        button->update();
        button->repaint();
        return;
    }
    list->show();
    button->setIcon(QIcon(QStringLiteral(":/images/device/arrow_left.png")));
    grid->removeWidget(button);
    row->addWidget(button);
    row->setAlignment(button, Qt::AlignVCenter);
    button->show();   // moving it back into the panel hid it
}

void device::installDeviceIconPressEffect(QAbstractButton *button)
{
    if (!button)
        return;
    // The size is captured once at installation: a 24 by 24 icon grows to 32 by 32 while pressed,
    // and release sets 24 by 24 again. Repeated presses therefore cannot add up.
    const QSize normal = button->iconSize();
    connect(button, &QAbstractButton::pressed, button,
            [button, normal] { button->setIconSize(normal + kPressGrowth); });
    connect(button, &QAbstractButton::released, button, [button, normal] { button->setIconSize(normal); });
}

// The stored value takes effect at the next start; the console reads it too.
void device::setupMultiDisplayCheckBox()
{
    QCheckBox *box = ui->checkBoxShowMode;
    if (!box)
        return;
    const QString value = DBManager::instance()->getAppSetting(QStringLiteral("multi_same_display"),
                                                               QStringLiteral("0"));
    {
        const QSignalBlocker blocker(box);
        box->setChecked(value == QLatin1String("1"));
    }
    connect(box, &QCheckBox::clicked, this, [this, box](bool checked) {
        // Puts the database write off to the next pass of the event loop, after the click has been
        // handled. With this window as context, the call is dropped if the window is destroyed
        // first.
        QTimer::singleShot(0, this, [this, box, checked] {
            DBManager *db = DBManager::instance();
            if (db->setAppSetting(QStringLiteral("multi_same_display"),
                                  checked ? QStringLiteral("1") : QStringLiteral("0")))
                return;
            // A write that failed (a full disk) leaves the stored choice for the next start: the
            // box shows that one again.
            qCWarning(zvDevices) << "[device] 多机同显设置未能写入数据库:" << checked;
            const QSignalBlocker blocker(box);
            box->setChecked(db->getAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("0"))
                            == QLatin1String("1"));
            if (video)
                emit video->statusBarMessageRequested(tr("多机同显设置未能保存：写入设置失败"));
        });
    });
}

void device::onMouseCoordinatesChanged(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
}

// Nothing is letterboxed here: the video area's own resize event reaches eventFilter, which does
// it.
void device::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
}

// Closing only hides the window: its timers and the console keep running. A switch under way
// stops where it is.
void device::closeEvent(QCloseEvent *event)
{
    // With all three flags down switchInProgress() is false, so a window shown again accepts a new
    // choice of camera at once.
    mainOpenPending = false;
    awaitingMainStart = false;
    if (gridSwitchPending) {
        gridSwitchPending = false;
        QGuiApplication::restoreOverrideCursor();
    }
    // An ignored close event keeps Qt from closing the window, so hiding it is a separate step.
    event->ignore();
    hide();
}

// The double click works from the first show on.
void device::showEvent(QShowEvent *event)
{
    // Guards against a second run, as setupVideoWidget reparents the console and would pull it out
    // of full screen on a later show.
    if (!videoWidgetReady) {
        videoWidgetReady = true;
        setupVideoWidget();
        disconnect(ui->devicesTableWidget, &QTableWidget::cellDoubleClicked, this, nullptr);
        connect(ui->devicesTableWidget, &QTableWidget::cellDoubleClicked, this,
                &device::onDevicesTableCellDoubleClicked);
    }
    QDialog::showEvent(event);
}

// The mode counts as well as the page: outside grid mode this is false whatever page is current.
// activateDeviceRowExclusive uses the answer to decide whether tiles must give up their cameras
// first.
bool device::gridPageShows() const
{
    return multiSameDisplay && videoAreaStack && videoAreaStack->currentIndex() == 1;
}
