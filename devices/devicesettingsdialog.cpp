/*
 * Fills four lists with cameras, audio inputs, serial ports and baud rates, and applies a clicked
 * row to the console object or to the link manager of its current device. Rows keep their real
 * value in Qt::UserRole, and the click handlers work from that value, not from the visible text.
 * The camera comes first in the dependencies: the audio binding and the serial link are looked up
 * through the current device, so a camera switch refreshes the other three lists. The constructor
 * only builds the widgets; the lists are filled when the dialog is shown. The console is held by a
 * guarded pointer that can become null, so it is tested before use.
 */
#include "devices/devicesettingsdialog.h"
#include "devices/devices_log.h"

#include "console/getqssstring.h"
#include "console/orbelvideo.h"
#include "devices/device_settings_rules.h"
#include "link/dbmanager.h"
#include "link/uart_manager.h"
#include "platform/core/log_text.h"
#include "platform/gui/outside_text.h"
#include "platform/gui/modalbox.h"

#include <QAudioDevice>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QVBoxLayout>

#include <optional>

namespace {

// Marked for translation here but translated in updateAccordion(), so the context string must stay
// equal to the class name for tr() to find the entries. The order must match the array of lists in
// the constructor, since both are addressed by the same section index.
const char *const kSectionTitles[4] = {
    QT_TRANSLATE_NOOP("DeviceSettingsDialog", "1. 视频设备列表"),
    QT_TRANSLATE_NOOP("DeviceSettingsDialog", "2. 输入音频设备列表"),
    QT_TRANSLATE_NOOP("DeviceSettingsDialog", "3. 串口设备列表"),
    QT_TRANSLATE_NOOP("DeviceSettingsDialog", "4. 波特率"),
};

// Each entry is one complete rule, because the constructor joins them with no separator, and they
// must stay within Latin-1. The # selectors depend on the object names set below. They are more
// specific than the plain QPushButton rule, so the headers keep their transparent background
// although that rule comes later; properties they leave out, such as min-height, still come from
// it.
const char *const kStyleRules[] = {
    "QDialog#deviceSettingsDialog { background-color: #232323; color: #e0e0e0; }",
    "QLabel { color: #e0e0e0; background: transparent; }",
    "QFrame#accordionSection {  border: 1px solid #5a5a5a;  border-radius: 8px;  background-color: #252525;}",
    "QPushButton#accordionHeader {  text-align: left;  padding: 10px 12px;  background-color: transparent;  color: "
    "#ffffff;  font-weight: bold;  border: none;  border-bottom: 1px solid #404040;  border-top-left-radius: 7px;  "
    "border-top-right-radius: 7px;}",
    "QPushButton#accordionHeader:hover { background-color: #303030; color: #88c0ff; }",
    "QPushButton#accordionHeader:pressed { background-color: #1e1e1e; }",
    "QListWidget {  background-color: #2a2a2a;  color: #e0e0e0;  border: 1px solid #444444;  border-radius: 4px;  "
    "outline: none;}",
    "QListWidget::item { padding: 6px 8px; }",
    "QListWidget::item:selected { background-color: #1565c0; color: #ffffff; }",
    "QListWidget::item:selected:active { background-color: #0d47a1; color: #ffffff; }",
    "QListWidget::item:selected:!active { background-color: #1976d2; color: #ffffff; }",
    "QListWidget::item:hover { background-color: #3a3a3a; }",
    "QPushButton { min-height: 30px; background-color: #2d2d2d; color: #ffffff; border: 1px solid #555555; "
    "border-radius: 4px; padding: 6px 12px; }",
    "QPushButton:hover { background-color: #3d3d3d; border-color: #666666; }",
    "QPushButton:pressed { background-color: #1a1a1a; }",
};

// Passing the list as parent appends the row and gives the list ownership, so clear() deletes it.
QListWidgetItem *valueItem(QListWidget *list, const QString &text, const QVariant &value)
{
    auto *item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, value);
    return item;
}

// A placeholder carries no value, so a click on it does nothing.
void addPlaceholderIfEmpty(QListWidget *list, const QString &text)
{
    // Counts every row, so it must run after the list is filled. The audio list cannot use it,
    // because its automatic row is always there; it tracks real inputs with a flag instead.
    if (list->count() == 0)
        new QListWidgetItem(text, list);
}

// Tests only that a value was set. An empty string is still a valid QVariant and passes, so
// handlers that need a non-empty id check that themselves.
bool hasValue(const QListWidgetItem *item)
{
    return item && item->data(Qt::UserRole).isValid();
}

}   // namespace

DeviceSettingsDialog::DeviceSettingsDialog(QWidget *parent, OrbelVideo *video)
    : QDialog(parent),
      video(video)
{
    setObjectName(QStringLiteral("deviceSettingsDialog"));
    setWindowTitle(tr("设备设置"));
    setModal(true);
    resize(598, 676);
    QString style;
    for (const char *rule : kStyleRules)
        style += QLatin1String(rule);
    setStyleSheet(style + getCheckboxQssString());

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(14, 14, 14, 14);
    auto *title = new QLabel(tr("设备设置"), this);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    layout->addWidget(title);

    auto *accordion = new QWidget(this);
    accordion->setMinimumHeight(390);
    auto *accordionLayout = new QVBoxLayout(accordion);
    accordionLayout->setSpacing(4);
    accordionLayout->setContentsMargins(0, 0, 0, 0);
    // Holds the addresses of the member pointers, so the loop below assigns the members
    // themselves. Index 2, for example, creates serialList under the title numbered 3.
    std::array<QListWidget **, 4> lists{&videoList, &audioInputList, &serialList, &baudList};
    for (int i = 0; i < 4; ++i) {
        sectionHeaders[size_t(i)] = makeAccordionHeader();
        auto *content = new QWidget;
        auto *contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(8, 4, 8, 10);
        *lists[size_t(i)] = new QListWidget(content);
        (*lists[size_t(i)])->setMinimumHeight(182);
        contentLayout->addWidget(*lists[size_t(i)], 1);
        sectionContents[size_t(i)] = content;
        addAccordionSection(accordion, sectionHeaders[size_t(i)], content);
        // The index is captured by value because the loop variable is gone by the time a click
        // arrives.
        connect(sectionHeaders[size_t(i)], &QPushButton::clicked, this, [this, i] { toggleAccordion(i); });
    }
    layout->addWidget(accordion, 1);
    // Must follow the loop: the content widgets start without a parent, and setVisible(true) on
    // one not yet placed in its frame would open it as a separate window.
    updateAccordion();

    hintLabel = new QLabel(this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    // The text includes names that come from the device and port, so markup characters in them
    // must be shown literally.
    hintLabel->setTextFormat(Qt::PlainText);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("color: #88c0ff; font-size: 12px;"));
    layout->addWidget(hintLabel);

    // itemClicked is used instead of a selection signal because the refresh methods call
    // setCurrentItem(); filling a list must not apply a choice.
    connect(videoList, &QListWidget::itemClicked, this, &DeviceSettingsDialog::onVideoItemClicked);
    connect(audioInputList, &QListWidget::itemClicked, this, &DeviceSettingsDialog::onAudioInputItemClicked);
    connect(serialList, &QListWidget::itemClicked, this, &DeviceSettingsDialog::onSerialItemClicked);
    connect(baudList, &QListWidget::itemClicked, this, &DeviceSettingsDialog::onBaudItemClicked);

    auto *close = new QPushButton(tr("关闭"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

DeviceSettingsDialog::~DeviceSettingsDialog() = default;

// The header has no parent until addAccordionSection() puts it into a layout. Its object name is
// what the accordionHeader style rules match.
QPushButton *DeviceSettingsDialog::makeAccordionHeader()
{
    auto *header = new QPushButton;
    header->setObjectName(QStringLiteral("accordionHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->setMinimumHeight(36);
    return header;
}

// The accordion must already have its layout. Adding the header and content to the frame's layout
// reparents both, so they are deleted with the dialog.
void DeviceSettingsDialog::addAccordionSection(QWidget *accordion, QPushButton *header, QWidget *content)
{
    auto *frame = new QFrame(accordion);
    frame->setObjectName(QStringLiteral("accordionSection"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(header);
    frameLayout->addWidget(content);
    accordion->layout()->addWidget(frame);
}

void DeviceSettingsDialog::toggleAccordion(int index)
{
    // Without this check an index such as 4 would be stored, match no section and close them all.
    if (index < 0 || index > 3)
        return;
    // With section 0 open, a call with 2 stores 2, and a second call with 2 stores -1, which
    // matches no index and leaves every section closed.
    openSection = openSection == index ? -1 : index;
    updateAccordion();
}

// Derives visibility and arrow from openSection alone, so at most one section is open and the
// arrows cannot disagree with the contents.
void DeviceSettingsDialog::updateAccordion()
{
    for (int i = 0; i < 4; ++i) {
        const bool open = i == openSection;
        sectionContents[size_t(i)]->setVisible(open);
        sectionHeaders[size_t(i)]->setText((open ? QStringLiteral("▼ ") : QStringLiteral("▶ "))
                                           + tr(kSectionTitles[i]));
    }
}

void DeviceSettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refreshAll();
}

// The hint comes last because it reads the link manager without reloading it; the serial and baud
// steps reload it through currentUartManager().
void DeviceSettingsDialog::refreshAll()
{
    refreshVideoList();
    refreshAudioInputList();
    refreshSerialList();
    refreshBaudList();
    refreshConnectionHint();
}

// ---- lists ----

void DeviceSettingsDialog::refreshVideoList()
{
    // Deletes the rows, so item pointers taken before a refresh are invalid afterwards.
    videoList->clear();
    if (!video)
        return;
    const QList<QCameraDevice> cameras = video->getUvcDeviceList();
    const QByteArray current = video->m_currentDeviceId;
    for (const QCameraDevice &camera : cameras) {
        QListWidgetItem *item = valueItem(videoList, camera.description(), camera.id());
        if (camera.id() == current)
            videoList->setCurrentItem(item);
    }
    addPlaceholderIfEmpty(videoList, tr("(未检测到符合 *usb*video* 的 UVC 设备)"));
}

void DeviceSettingsDialog::refreshAudioInputList()
{
    audioInputList->clear();
    if (!video)
        return;
    // The marker value keeps this row distinct from a real device id; the click handler turns it
    // into an empty binding.
    QListWidgetItem *automatic = valueItem(audioInputList,
                                           tr("（自动）按 usb*video 与 usb*audio 序号顺序配对（清除手动绑定）"),
                                           QString::fromLatin1(kAudioAutoValue));
    const QByteArray binding = video->savedAudioInputDeviceIdFromDb();
    bool anyInput = false;
    QListWidgetItem *current = nullptr;
    for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        if (!OrbelVideo::isLikelyUsbUacAudioInputEndpoint(input))
            continue;
        // Set only for inputs that pass the filter, so the placeholder also appears when the
        // system has other audio inputs but no matching one.
        anyInput = true;
        const QString id = QString::fromUtf8(input.id());
        const QString text = id.isEmpty() ? input.description() : input.description() + QStringLiteral("  |  ") + id;
        QListWidgetItem *item = valueItem(audioInputList, text, id);
        item->setToolTip(plainToolTip(id));
        // An empty binding means automatic pairing. Without the first test, an input that reports
        // an empty id would be taken for the bound one.
        if (!binding.isEmpty() && binding == input.id())
            current = item;
    }
    if (!anyInput)
        new QListWidgetItem(tr("(未检测到同时含 usb 与 audio 的输入设备)"), audioInputList);
    // The automatic row is selected both when nothing is bound and when the bound input is not
    // among the listed ones.
    audioInputList->setCurrentItem(current ? current : automatic);
}

DeviceUartManager *DeviceSettingsDialog::currentUartManager() const
{
    if (!video)
        return nullptr;
    const QString did = video->getCurrentDeviceDid();
    if (did.isEmpty())
        return nullptr;
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(did);
    // Done on every call, so callers see portName and baudRate as they stand after the reload.
    if (uart)
        uart->loadUartConfigFromDb();
    return uart;
}

void DeviceSettingsDialog::refreshSerialList()
{
    serialList->clear();
    const QStringList ports = zvCdcPortTexts(UartManager::instance()->getAvailableSerialPorts());
    for (const QString &text : ports)
        valueItem(serialList, text, text);
    // Runs before the placeholder is added so that the search meets only rows with a port. A
    // placeholder would yield an empty text to compare with the link's port name.
    selectLinkPortItem();
    addPlaceholderIfEmpty(serialList, tr("(未检测到符合 ZV…CDC 的串口)"));
}

// The list shows the port the link holds; a refused choice is not left selected.
void DeviceSettingsDialog::selectLinkPortItem()
{
    const DeviceUartManager *uart = currentUartManager();
    // Cleared first, so that no row stays selected when there is no manager or no row matches.
    serialList->setCurrentItem(nullptr);
    for (int i = 0; uart && i < serialList->count(); ++i) {
        QListWidgetItem *item = serialList->item(i);
        // Rows hold the display text, which has to be reduced to the bare port name before it can
        // be compared.
        if (UartManager::purePortNameFromDisplayItem(item->data(Qt::UserRole).toString()) == uart->portName) {
            serialList->setCurrentItem(item);
            return;
        }
    }
}

void DeviceSettingsDialog::refreshBaudList()
{
    baudList->clear();
    const DeviceUartManager *uart = currentUartManager();
    // Without a device the default rate is highlighted. A rate that is not among the choices
    // leaves no row selected.
    const int selected = uart ? uart->baudRate : DEFAULT_BAUD_RATE;
    for (int rate : baudRateChoices()) {
        QListWidgetItem *item = valueItem(baudList, QString::number(rate), rate);
        if (rate == selected)
            baudList->setCurrentItem(item);
    }
}

void DeviceSettingsDialog::refreshConnectionHint()
{
    ConnectionHintState state;
    state.hasConsole = bool(video);
    if (video) {
        state.did = video->getCurrentDeviceDid();
        state.audioBinding = video->savedAudioInputDeviceIdFromDb();
    }
    if (!state.did.isEmpty()) {
        // Fetched directly, without the reload, so the hint reports what the manager holds at this
        // moment, for instance right after applyLink().
        const DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(state.did);
        state.portOpen = uart && uart->serialPort && uart->serialPort->isOpen();
        if (uart) {
            state.portName = elidedName(uart->portName, hintLabel->fontMetrics());
            state.baudRate = uart->baudRate;
        }
    }
    hintLabel->setText(connectionHintText(state));
}

// ---- choices ----

// A camera that has left the system is not switched to: the console keeps the one it shows.
void DeviceSettingsDialog::onVideoItemClicked(QListWidgetItem *item)
{
    if (!video || !hasValue(item))
        return;
    const QByteArray id = item->data(Qt::UserRole).toByteArray();
    // A click on the camera already in use must not close and reopen it.
    if (id.isEmpty() || id == video->m_currentDeviceId)
        return;
    // Asks the system again, because the list may be older than the click.
    bool present = false;
    for (const QCameraDevice &camera : QMediaDevices::videoInputs())
        present = present || camera.id() == id;
    if (!present) {
        qCWarning(zvDevices) << "[DeviceSettingsDialog] 所选视频设备已不存在:" << id;
        post(tr("切换视频设备失败：该设备已不存在"));
        // Deletes the clicked item; only the copied id may be used from here on.
        refreshVideoList();
        return;
    }
    video->closeCamera(true);
    video->openCamera(id);
    // Success is judged by whether the main canvas now holds this camera, since openCamera() is
    // not asked for a result here.
    post(video->isUvcHeldByExclusiveMainCanvas(id) ? tr("已切换视频设备") : tr("切换视频设备失败：相机未能启动"));
    // These lists and the hint describe the current device, which the switch may have changed.
    refreshAudioInputList();
    refreshSerialList();
    refreshBaudList();
    refreshConnectionHint();
}

void DeviceSettingsDialog::onAudioInputItemClicked(QListWidgetItem *item)
{
    if (!video || !hasValue(item))
        return;
    const QString value = item->data(Qt::UserRole).toString();
    // An input listed without an id cannot be bound, so its row does nothing.
    if (value.isEmpty())
        return;
    if (video->getCurrentDeviceDid().isEmpty()) {
        warn(tr("输入音频"), tr("请先连接并选择 UVC 视频设备。"));
        return;
    }
    const bool automatic = value == QLatin1String(kAudioAutoValue);
    const QByteArray binding = automatic ? QByteArray() : value.toUtf8();
    // The binding is stored in the device's row; without one nothing is kept. A row that could not
    // be read is not missing.
    if (!video->saveAudioInputDeviceBindingForCurrentDevice(binding)) {
        const std::optional<DeviceRecord> row = DBManager::instance()->findDevice(video->getCurrentDeviceDid());
        // Only a lookup that succeeded and came back empty counts as a missing row. A lookup that
        // returned no value leaves this false, so the user is told that writing failed.
        const bool noRow = row && row->isEmpty();
        qCWarning(zvDevices) << "[DeviceSettingsDialog] 输入音频绑定未保存，设备有数据库记录:" << !noRow;
        post(noRow ? tr("输入音频绑定未能保存：设备记录不存在") : tr("输入音频绑定未能保存：写入设置失败"));
        return;
    }
    post(automatic ? tr("已改为自动配对，监听已立即重挂，请听声确认")
                   : tr("已保存并立即重挂监听，请听声确认是否为该路输入音频"));
    // Reached only after a successful save; a failed one returns above without reattaching the
    // audio. The list refresh that follows deletes the clicked item.
    video->reapplyUvcAudioForCurrentCamera();
    refreshAudioInputList();
    refreshConnectionHint();
}

void DeviceSettingsDialog::onSerialItemClicked(QListWidgetItem *item)
{
    if (!video || !hasValue(item))
        return;
    if (video->getCurrentDeviceDid().isEmpty()) {
        warn(tr("串口"), tr("请先连接并选择 UVC 视频设备。"));
        return;
    }
    DeviceUartManager *uart = currentUartManager();
    if (!uart) {
        warn(tr("串口"), tr("无法获取 UART 管理器。"));
        return;
    }
    const QString port = UartManager::purePortNameFromDisplayItem(item->data(Qt::UserRole).toString());
    // Only the port changes; the rate is the one the manager holds after its reload.
    const bool open = applyLink(uart, port, uart->baudRate);
    // Three outcomes are told apart: open but not stored, open, and failed. The first needs its
    // own text because the link works now although the choice is not kept.
    if (open && !uart->storesConfig())
        post(uart->notStoredText(true));
    else
        post(open ? tr("串口已设为: %1").arg(port) : tr("串口设置失败: %1").arg(port));
    // The click has already highlighted the refused row, so the selection is moved back to the
    // link's port.
    if (!open)
        selectLinkPortItem();
    refreshConnectionHint();
}

void DeviceSettingsDialog::onBaudItemClicked(QListWidgetItem *item)
{
    if (!video || !hasValue(item))
        return;
    if (video->getCurrentDeviceDid().isEmpty()) {
        warn(tr("波特率"), tr("请先连接并选择 UVC 视频设备。"));
        return;
    }
    DeviceUartManager *uart = currentUartManager();
    if (!uart)
        return;
    // A rate can only be applied by opening a port with it, so a port has to be chosen first.
    if (uart->portName.isEmpty()) {
        warn(tr("波特率"), tr("请先在「串口设备列表」中选择串口。"));
        return;
    }
    const int rate = item->data(Qt::UserRole).toInt();
    const bool open = applyLink(uart, uart->portName, rate);
    if (open && !uart->storesConfig())
        post(uart->notStoredText(false));
    else
        post(open ? tr("波特率: %1").arg(rate) : tr("波特率设置失败: %1").arg(rate));
    refreshConnectionHint();
}

// The manager stores and reopens only a valid, changed configuration; a stored one whose port is
// closed is opened, since that is the port the user chose.
bool DeviceSettingsDialog::applyLink(DeviceUartManager *uart, const QString &port, int rate)
{
    // Taken before the update, which may change both fields. For example, with COM5 at 115200 held
    // but closed, choosing COM5 again gives true, and the explicit open below runs.
    const bool unchanged = uart->portName == port && uart->baudRate == rate;
    uart->updateUartConfigByUser(port, rate);
    // Evaluated afresh on each call, before and after the possible reopening. The port must be
    // open and both values must match, so a port still open at the former rate does not count as
    // success.
    const auto openAtChoice = [&] {
        return uart->serialPort && uart->serialPort->isOpen() && uart->portName == port && uart->baudRate == rate;
    };
    // A changed configuration is left to the update above; opening here as well would repeat its
    // attempt.
    if (unchanged && !openAtChoice() && DeviceUartManager::isValidSerialPortName(port))
        uart->openSerialPort(port, rate);
    const bool open = openAtChoice();
    if (!open)
        qCWarning(zvDevices).noquote() << "[DeviceSettingsDialog] 串口未能以所选配置打开:" << logSafe(port) << rate;
    return open;
}

void DeviceSettingsDialog::warn(const QString &title, const QString &text)
{
    runOkBox(QMessageBox::Warning, title, text, this);
}

// Emits the console's own signal on its behalf, so the message takes the same path as the
// console's. It is dropped when the console is gone.
void DeviceSettingsDialog::post(const QString &message)
{
    if (video)
        emit video->statusBarMessageRequested(message);
}
