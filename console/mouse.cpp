/*
 * Builds a frameless tool window whose lists mirror the serial settings of the console's current
 * device, and carries the user's picks back to that device's link. Settings flow in through
 * applyDatabaseConfig when the panel is shown and through onUartConfigLoaded when the console
 * announces a port; picks flow out through onUartConfigChanged. Code that fills or selects items
 * takes the change connections off first and puts them back last, so its own selections do not
 * come back as picks. selectionDid remembers whose port the list shows, which keeps a rate change
 * after a device switch from carrying the former device's port over.
 */
#include "console/mouse.h"
#include "console/console_log.h"
#include "console/mouse_combobox.h"
#include "console/mouse_panel_rules.h"
#include "console/orbelvideo.h"
#include "console/popup_titlebar.h"

#include "link/uart_manager.h"
#include "platform/core/log_text.h"
#include "platform/gui/outside_text.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

const char kCloseButtonSheet[] = "QPushButton {    background-color: rgb(200, 50, 50);    color: white;    border: "
                                 "none;    border-radius: 6px;}QPushButton:hover {    background-color: rgb(255, 0, "
                                 "0);}";

// Set on the panel and inherited by its children. The contentWidget selectors match the object
// name given in buildContent, so renaming that widget drops its background and label look.
const char kPanelSheet[] =
    "QWidget#contentWidget { background-color: rgb(30, 30, 30); border-bottom-left-radius: 10px; "
    "border-bottom-right-radius: 10px; min-height: 200px; }"
    "QWidget#contentWidget QLabel { color: white; font-size: 12px; background-color: transparent; border: none; "
    "padding: 2px 5px; min-height: 22px; }"
    "QComboBox { color: white; background-color: rgb(18, 18, 18); border: 1px solid #666666; border-radius: 3px; "
    "padding: 2px 25px 2px 10px; min-width: 6em; min-height: 22px; }"
    "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px; "
    "border-left: 1px solid #666666; border-top-right-radius: 3px; border-bottom-right-radius: 3px; "
    "background-color: rgb(18, 18, 18); }"
    "QComboBox::down-arrow { image: "
    "url(:/images/keyboard_double_arrow_down_96dp_75FB4C_FILL0_wght400_GRAD0_opsz48.png); width: 12px; height: "
    "12px; }"
    "QComboBox::down-arrow:on { image: "
    "url(:/images/keyboard_double_arrow_down_96dp_75FB4C_FILL0_wght400_GRAD0_opsz48.png); width: 12px; height: "
    "12px; }"
    "QComboBox QAbstractItemView { color: white; background-color: rgb(18, 18, 18); selection-background-color: "
    "rgba(60, 60, 60, 200); selection-color: white; border: 1px solid #666666; outline: none; }"
    "QToolButton { color: white; background-color: transparent; border: none; icon-size: 16px; }"
    "QToolButton:hover { background-color: rgba(80, 80, 80, 180); border-radius: 3px; }";

// The status label gets this sheet on itself; a widget's own sheet wins over the inherited one, so
// its colour replaces the white that kPanelSheet gives labels.
const char kStatusSheetRed[] =
    "QLabel { color: #FF5555; font-size: 11px; background-color: transparent; border: none; padding: 2px; }";
const char kStatusSheetGreen[] =
    "QLabel { color: #55FF55; font-size: 11px; background-color: transparent; border: none; padding: 2px; }";

// Pixels of text width, applied before the margin is added: with short port names the list is 202
// + 48 = 250 wide, with a widest name of 300 it is 348.
constexpr int kMinimumPortListWidth = 202;
constexpr int kPortListWidthMargin = 48;

// A copy of the texts in list order, so an index found in it can be used on the box as long as the
// box is not refilled in between.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Logs the items a partial match looked at: up to the one found, or all.
void logExamined(const char *tag, const QStringList &items, int found)
{
    // With three items and found 1 this logs items 0 and 1; with found -1 it logs all three. An
    // empty list gives last = -1 and logs nothing.
    const int last = found >= 0 ? found : int(items.size()) - 1;
    for (int i = 0; i <= last; ++i)
        qCDebug(zvConsole).noquote() << tag << "检查项" << i << ":" << logSafe(items.at(i));
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}   // namespace

// The title bar comes before buildContent, which puts it into the main layout, and the signals are
// connected last, so filling the lists during construction does not reach onUartConfigChanged.
// With a parent that is not an OrbelVideo, video is null; the methods that need the console check
// for that.
mouse::mouse(QWidget *parent)
    : QWidget(parent),
      video(qobject_cast<OrbelVideo *>(parent))
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Leaves the area outside the rounded bottom corners of the content see-through instead of
    // filling it as a rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the panel does not activate it, so the window the user is working in keeps the
    // keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(1.0);

    const PopupTitleBar bar = makePopupTitleBar(this, QStringLiteral("Mouse Control"),
                                                QString::fromLatin1(kCloseButtonSheet));
    titleBar = bar.bar;
    titleLabel = bar.label;
    closeButton = bar.closeButton;
    titleLayout = bar.layout;
    buildContent();

    setStyleSheet(QString::fromLatin1(kPanelSheet));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setColor(QColor(0, 0, 0, 80));
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);

    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    // The refresh button has no object name and is found by type, here and in
    // on_uartFreshBtn_clicked. Another QToolButton in the panel could be found in its place; name
    // the button before adding one.
    connect(findChild<QToolButton *>(), &QToolButton::clicked, this, &mouse::on_uartFreshBtn_clicked);
    connectConfigChanges(portBox());
    connectConfigChanges(baudBox());
    if (video)
        connect(video, &OrbelVideo::uartConfigLoaded, this, &mouse::onUartConfigLoaded);
}

void mouse::buildContent()
{
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);

    auto *port = new MacOSComboBox(content);
    // portBox finds the list by this name, as baudBox and updateUartStatusDisplay find theirs; a
    // changed name must change in both places.
    port->setObjectName(QStringLiteral("comboBoxUart"));
    port->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    port->setMinimumContentsLength(1);
    port->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    port->setEditable(false);
    port->setMaxVisibleItems(10);
    port->setCurrentIndex(-1);
    auto *refresh = new QToolButton(content);
    refresh->setIcon(QIcon(QStringLiteral(":/images/refresh_24dp_5F6368.png")));

    auto *baud = new MacOSComboBox(content);
    baud->setObjectName(QStringLiteral("comboBoxBaudRate"));
    for (const QString &rate : MousePanelRules::baudRates())
        baud->addItem(rate);
    // On a list that is not editable this selects the item with exactly this text; without such an
    // item the first rate, selected when it was added, would stay.
    baud->setCurrentText(QString::number(DEFAULT_BAUD_RATE));

    auto *protocol = new MacOSComboBox(content);
    protocol->addItems({QStringLiteral("ch9329"), QStringLiteral("zavrion-v1")});
    auto *coordMode = new MacOSComboBox(content);
    coordMode->addItems({QStringLiteral("absolute"), QStringLiteral("relative")});

    auto *status = new QLabel(QStringLiteral("UART: Disconnected"), content);
    status->setObjectName(QStringLiteral("uartStatusLabel"));
    // The label shows port names from outside the program, so markup in a name must appear as
    // text.
    status->setTextFormat(Qt::PlainText);
    status->setStyleSheet(QString::fromLatin1(kStatusSheetRed));

    grid->addWidget(rowLabel(QStringLiteral("Port"), content), 0, 0);
    grid->addWidget(port, 0, 1);
    grid->addWidget(refresh, 0, 2);
    grid->addWidget(rowLabel(QStringLiteral("Baud rate"), content), 1, 0);
    grid->addWidget(baud, 1, 1);
    grid->addWidget(rowLabel(QStringLiteral("protocol"), content), 2, 0);
    grid->addWidget(protocol, 2, 1);
    grid->addWidget(rowLabel(QStringLiteral("coord mode"), content), 3, 0);
    grid->addWidget(coordMode, 3, 1);
    grid->addWidget(status, 4, 0, 1, 2, Qt::AlignLeft);

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(titleBar);
    mainLayout->addWidget(content);
}

// Searches the children on each call and returns null when the list does not exist, which callers
// check before use.
QComboBox *mouse::portBox() const
{
    return findChild<QComboBox *>(QStringLiteral("comboBoxUart"));
}

QComboBox *mouse::baudBox() const
{
    return findChild<QComboBox *>(QStringLiteral("comboBoxBaudRate"));
}

// A plain connect, not a unique one: connecting twice would run the slot twice for one change.
// Each silent section therefore pairs one disconnect with one connect.
void mouse::connectConfigChanges(QComboBox *box)
{
    if (box)
        connect(box, &QComboBox::currentIndexChanged, this, &mouse::onUartConfigChanged);
}

void mouse::disconnectConfigChanges(QComboBox *box)
{
    if (box)
        disconnect(box, &QComboBox::currentIndexChanged, this, &mouse::onUartConfigChanged);
}

// ---- show and hide ----

void mouse::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QComboBox *port = portBox()) {
        // The list is filled on the first show and kept on later ones; after that the refresh
        // button rereads the ports. The device's settings are applied on each show, since the
        // current device may have changed while the panel was hidden.
        if (port->count() == 0)
            initializeComPorts();
        applyDatabaseConfig();
    }
    updateUartStatusDisplay();
}

// Runs the base handling before emitting, so listeners to hidden() find the panel already hidden.
// An empty or invalid selection ends after the base handling, without the signal, as there is no
// port for a listener to act on.
void mouse::hideEvent(QHideEvent *event)
{
    const QComboBox *port = portBox();
    if (!port) {
        QWidget::hideEvent(event);
        emit hidden();
        return;
    }
    const QString text = port->currentText();
    if (text.isEmpty()) {
        qCDebug(zvConsole) << "[Mouse] 隐藏时没有选择串口，不触发串口配置更新";
        QWidget::hideEvent(event);
        return;
    }
    if (!UartManager::isValidSerialPortName(text)) {
        qCDebug(zvConsole).noquote() << "[Mouse] 隐藏时检测到无效串口名称，不触发串口配置更新:" << logSafe(text);
        QWidget::hideEvent(event);
        return;
    }
    QWidget::hideEvent(event);
    emit hidden();
}

// ---- port list ----

void mouse::initializeComPorts()
{
    QComboBox *port = portBox();
    if (!port) {
        qCDebug(zvConsole) << "[Windows] Error: comboBoxUart not found";
        return;
    }
    QComboBox *baud = baudBox();
    qCDebug(zvConsole) << "[Windows] 初始化串口列表";
    // Clearing and filling change the current index, which would otherwise look like the user
    // picking a port.
    disconnectConfigChanges(port);
    disconnectConfigChanges(baud);
    port->clear();
    // Uses the list the manager already holds, so opening the panel needs no new port search
    // unless that list is empty.
    QStringList ports = UartManager::instance()->cachedPorts;
    if (ports.isEmpty()) {
        qCDebug(zvConsole) << "[Windows] 预加载的串口列表为空，重新获取";
        ports = UartManager::instance()->getAvailableSerialPorts();
    }
    port->addItems(ports);
    const QFontMetrics metrics(port->font());
    int widest = 0;
    for (const QString &text : ports)
        widest = qMax(widest, metrics.horizontalAdvance(text));
    const int width = qMax(widest, kMinimumPortListWidth) + kPortListWidthMargin;
    port->setMinimumWidth(width);
    // The popup's list gets the same minimum width as the box, so the longest port text fits in
    // both.
    port->view()->setMinimumWidth(width);
    // Adding items to an empty combo box selects the first one. Taking that back leaves the port
    // open until the device's settings or the user select one.
    port->setCurrentIndex(-1);
    connectConfigChanges(port);
    connectConfigChanges(baud);
    qCDebug(zvConsole) << "[Windows] 串口列表项数:" << port->count();
}

void mouse::on_uartFreshBtn_clicked()
{
    // The flag stays up while the ports are read and the list is rebuilt. Clicks arriving
    // meanwhile are dropped here, and changes are dropped in onUartConfigChanged.
    if (refreshing) {
        qCDebug(zvConsole) << "[Mouse] 刷新操作正在进行中，忽略重复点击";
        return;
    }
    QComboBox *port = portBox();
    if (!port) {
        qCDebug(zvConsole) << "Error: comboBoxUart not found";
        return;
    }
    auto *refresh = findChild<QToolButton *>();
    refreshing = true;
    // Taken before the list is cleared, as it is the only record of what was selected.
    const QString previous = port->currentText();
    disconnectConfigChanges(port);
    port->clear();
    port->setEnabled(false);
    if (refresh)
        refresh->setEnabled(false);
    // Both handlers fall through to the lines that enable the controls, lower the flag and
    // reconnect. An exception that left this method would keep the list disabled and block later
    // refreshes.
    try {
        const QStringList ports = UartManager::instance()->getAvailableSerialPorts();
        UartManager::instance()->preloadSerialPorts();
        port->clear();
        port->addItems(ports);
        const int index = int(ports.indexOf(previous));
        // A missing port gives index -1, which also undoes the automatic selection of the first
        // item. The link is not told, as the list is still disconnected: a port that has gone
        // empties the selection but leaves the link's settings alone.
        port->setCurrentIndex(index);
        if (index < 0)
            qCDebug(zvConsole) << "[Mouse] 刷新后未找到之前的选择，不选择任何项目";
        port->adjustSize();
    } catch (const std::exception &e) {
        qCWarning(zvConsole) << "[Mouse] 刷新串口列表时发生异常:" << e.what();
    } catch (...) {
        qCWarning(zvConsole) << "[Mouse] 刷新串口列表时发生未知异常";
    }
    port->setEnabled(true);
    if (refresh)
        refresh->setEnabled(true);
    refreshing = false;
    // Reconnected after the selection is final; only the port list was disconnected, as the rates
    // are not touched.
    connectConfigChanges(port);
}

// ---- the device's settings into the lists ----

void mouse::selectBaud(QComboBox *baud, int baudRate)
{
    // The choice holds either a text to add or the index of an existing item. An added rate goes
    // to the end, hence count() - 1; with neither, the selected rate stays. Callers have the
    // change connections off.
    const MousePanelRules::BaudChoice choice = MousePanelRules::baudChoice(itemsOf(baud), baudRate);
    if (!choice.appendText.isEmpty()) {
        qCDebug(zvConsole) << "[Mouse] 波特率不在列表中，加入列表:" << choice.appendText;
        baud->addItem(choice.appendText);
        baud->setCurrentIndex(baud->count() - 1);
    } else if (choice.index >= 0) {
        baud->setCurrentIndex(choice.index);
    }
}

// Reads the settings from the device's UartManager entry and shows them silently. The early
// returns come before the disconnects, so leaving there keeps the connections as they were.
void mouse::applyDatabaseConfig()
{
    QComboBox *port = portBox();
    QComboBox *baud = baudBox();
    if (!port || !baud || !video) {
        qCDebug(zvConsole) << "[Mouse] applyDatabaseConfig: 必要的控件不存在";
        return;
    }
    const QString did = video->getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvConsole) << "[Mouse] applyDatabaseConfig: 设备DID为空，无法加载配置";
        return;
    }
    const DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(did);
    qCDebug(zvConsole).noquote() << "[Mouse] applyDatabaseConfig: 串口" << logSafe(uart->portName) << "波特率"
                                 << uart->baudRate;
    disconnectConfigChanges(port);
    disconnectConfigChanges(baud);
    // Set even when no port gets selected below: from here on the list, empty selection included,
    // stands for this device.
    selectionDid = did;
    // A stored port is shown as it is, even if it is missing from the list; the automatic choice
    // is for devices without one.
    if (!uart->portName.isEmpty())
        applyStoredPort(port, baud, uart->portName, uart->baudRate);
    else
        applyAutomaticZvPort(port, baud, did);
    connectConfigChanges(port);
    connectConfigChanges(baud);
}

void mouse::applyStoredPort(QComboBox *port, QComboBox *baud, const QString &storedPort, int storedBaud)
{
    const QStringList items = itemsOf(port);
    // The exact text is tried first, so the looser match cannot take another item while the stored
    // one is listed.
    int index = int(items.indexOf(storedPort));
    if (index < 0) {
        qCDebug(zvConsole) << "[Mouse] applyDatabaseConfig: 精确匹配失败，尝试部分匹配";
        index = MousePanelRules::storedPortItem(items, storedPort);
        logExamined("[Mouse] applyDatabaseConfig:", items, index);
    }
    // On a miss the index is -1 and clears the selection; otherwise the port of the device shown
    // before would stay and pass for this one's. The rate is still shown.
    port->setCurrentIndex(index);
    if (index < 0) {
        qCDebug(zvConsole).noquote() << "[Mouse] applyDatabaseConfig: UartManager中保存的串口" << logSafe(storedPort)
                                     << "不存在，清空选择";
        qCDebug(zvConsole) << "[Mouse] applyDatabaseConfig: 当前可用串口列表:";
        for (const QString &text : items)
            qCDebug(zvConsole).noquote() << "[Mouse] applyDatabaseConfig:  " << logSafe(text);
    }
    selectBaud(baud, storedBaud);
}

// Offers a free ZV CDC port to a device without a stored one. The manager is given this device's
// key and the keys of the present devices for its search. No port, or one the list does not
// contain yet, clears the selection and leaves the link alone.
void mouse::applyAutomaticZvPort(QComboBox *port, QComboBox *baud, const QString &did)
{
    const QString zvPort = UartManager::instance()->findFreeZvCdcPortName(
        did, video ? video->presentDeviceKeys() : QStringList());
    if (zvPort.isEmpty()) {
        port->setCurrentIndex(-1);
        qCDebug(zvConsole) << "[Mouse] applyDatabaseConfig: UartManager 中无串口配置且未找到 ZV CDC，等待用户选择";
        return;
    }
    const int index = MousePanelRules::zvCdcItem(itemsOf(port), zvPort);
    if (index < 0) {
        port->setCurrentIndex(-1);
        qCDebug(zvConsole) << "[Mouse] applyDatabaseConfig: 检测到 ZV CDC 端口但下拉列表未同步，等待刷新";
        return;
    }
    port->setCurrentIndex(index);
    baud->setCurrentText(QString::number(DEFAULT_BAUD_RATE));
    qCDebug(zvConsole).noquote() << "[Mouse] applyDatabaseConfig: 无已存配置，自动选择 ZV CDC:" << logSafe(zvPort);
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(did);
    // The change connections are off, so selecting the items tells the link nothing and it must be
    // told here. A link whose port is already open is left running: showing the panel must not
    // reconfigure it.
    if (!(uart->serialPort && uart->serialPort->isOpen()))
        uart->updateUartConfig(zvPort, DEFAULT_BAUD_RATE);
}

// Serves both the console's announcement and onUartConfigChanged, which calls it to put the link's
// settings back after a failed pick. An empty name leaves the port selection alone and updates
// just the rate.
void mouse::onUartConfigLoaded(const QString &portName, int baudRate)
{
    qCDebug(zvConsole).noquote() << "[Mouse] onUartConfigLoaded: UVC初始化时串口配置已加载:" << logSafe(portName)
                                 << "波特率:" << baudRate;
    QComboBox *port = portBox();
    QComboBox *baud = baudBox();
    if (!port || !baud) {
        qCDebug(zvConsole) << "[Mouse] onUartConfigLoaded: 必要的控件不存在";
        return;
    }
    disconnectConfigChanges(port);
    disconnectConfigChanges(baud);
    if (!portName.isEmpty()) {
        const QStringList items = itemsOf(port);
        int index = int(items.indexOf(portName));
        if (index < 0) {
            qCDebug(zvConsole) << "[Mouse] onUartConfigLoaded: 精确匹配失败，尝试部分匹配";
            // Announced names have a partial-match rule of their own, separate from the one
            // applyStoredPort uses.
            index = MousePanelRules::announcedPortItem(items, portName);
            logExamined("[Mouse] onUartConfigLoaded:", items, index);
        }
        // Unlike applyStoredPort, a miss keeps the current selection, so selectionDid must stay as
        // well: the port shown still belongs to the device it was selected for.
        if (index >= 0) {
            port->setCurrentIndex(index);
            if (video)
                selectionDid = video->getCurrentDeviceDid();
        } else {
            qCDebug(zvConsole).noquote() << "[Mouse] onUartConfigLoaded: 串口" << logSafe(portName)
                                         << "不存在于当前列表中";
        }
    }
    selectBaud(baud, baudRate);
    connectConfigChanges(port);
    connectConfigChanges(baud);
}

// ---- the user's choice ----

void mouse::onUartConfigChanged()
{
    if (refreshing) {
        qCDebug(zvConsole) << "[UART] 刷新过程中，跳过配置更新";
        return;
    }
    const QComboBox *port = portBox();
    const QComboBox *baud = baudBox();
    if (!port || !baud || !video)
        return;
    const QString portText = port->currentText();
    const QString baudText = baud->currentText();
    // Nothing is selected, index -1. A rate changed in this state has no port to go with and is
    // not sent to the link.
    if (portText.isEmpty()) {
        qCDebug(zvConsole) << "[UART] 没有选择串口，跳过配置更新";
        return;
    }
    const QString did = video->getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvConsole) << "[UART] 设备DID为空，无法更新串口配置";
        return;
    }
    // A rate changed on the list of the device shown before a switch: its port is that device's.
    if (selectionDid != did && sender() != port) {
        qCDebug(zvConsole) << "[UART] 串口列表属于切换前的设备，重新载入当前设备的串口配置";
        applyDatabaseConfig();
        return;
    }
    selectionDid = did;
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(did);
    if (!DeviceUartManager::isValidSerialPortName(portText)) {
        qCDebug(zvConsole).noquote() << "[UART] 无效的端口选择:" << logSafe(portText);
        return;
    }
    bool ok = false;
    int rate = baudText.toInt(&ok);
    // Text that is not a number, zero and negative values fall back to the default rate, so the
    // link gets a positive one.
    if (!ok || rate <= 0) {
        qCDebug(zvConsole) << "[UART] 无效的波特率:" << baudText << ", 使用默认 2M";
        rate = DEFAULT_BAUD_RATE;
    }
    // The items are display texts; the link works with the port name taken out of them. The
    // validity check above runs on the whole item.
    const QString portName = UartManager::portNamePartOfDisplayItem(portText);
    qCDebug(zvConsole).noquote() << "[UART] 用户串口配置变化:" << logSafe(portName) << "波特率:" << rate;
    // Compared before the update below, while uart still describes the link as it was; the message
    // about a failed write needs to know whether the port or just the rate changed.
    const bool portChanged = portName != uart->portName;
    if (uart->updateUartConfigByUser(portName, rate)) {
        // The panel shows the choice the link runs on; a write that failed is said, as the next
        // start goes back to the stored one.
        if (!uart->storesConfig())
            emit video->statusBarMessageRequested(uart->notStoredText(portChanged));
        return;
    }
    // The link stays as it was: so does the panel.
    qCDebug(zvConsole).noquote() << "[UART] 所选串口未能打开，恢复显示当前串口:" << logSafe(uart->portName);
    // Goes through onUartConfigLoaded because it selects silently; selecting here with the
    // connections on would start this slot again.
    onUartConfigLoaded(uart->portName, uart->baudRate);
    updateUartStatusDisplay();
}

void mouse::updateUartStatusDisplay()
{
    if (!video)
        return;
    const QString did = video->getCurrentDeviceDid();
    auto *label = findChild<QLabel *>(QStringLiteral("uartStatusLabel"));
    // Without a current device the label keeps its last text.
    if (did.isEmpty() || !label)
        return;
    const DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(did);
    if (uart->connected) {
        const QString name = UartManager::portNamePartOfDisplayItem(uart->portName);
        // For a port named COM3 the label reads "COM3: connected"; without a name it falls back to
        // the general text.
        setPlainName(label,
                     name.isEmpty() ? QStringLiteral("UART: connected") : QStringLiteral("%1: connected").arg(name));
        label->setStyleSheet(QString::fromLatin1(kStatusSheetGreen));
    } else {
        label->setText(QStringLiteral("UART: disconnected"));
        label->setStyleSheet(QString::fromLatin1(kStatusSheetRed));
    }
    qCDebug(zvConsole).noquote() << "[Mouse] UART状态显示已更新:" << (uart->connected ? "已连接" : "已断开")
                                 << logSafe(uart->statusText);
}

// ---- title-bar drag ----

void mouse::mousePressEvent(QMouseEvent *event)
{
    // The layout places the title bar directly in the panel, so its geometry and the event
    // position share the panel's coordinates. A press stores its state in dragging and
    // dragPosition, which the move and release handlers use.
    TitleBarDrag::press(this, titleBar->geometry(), event, dragging, dragPosition);
}

void mouse::mouseMoveEvent(QMouseEvent *event)
{
    TitleBarDrag::move(this, event, dragging, dragPosition);
}

void mouse::mouseReleaseEvent(QMouseEvent *event)
{
    TitleBarDrag::release(this, event, dragging);
}

void mouse::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler treats a double click as another press. Accepting it on the title bar keeps
    // it from reaching mousePressEvent and starting a drag.
    if (TitleBarDrag::onTitleBar(titleBar->geometry(), event)) {
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
