// The console's use of the current device's serial link. The console holds no port: every
// operation reaches the current device's DeviceUartManager through the device key.
#include "console/orbelvideo.h"
#include "console/console_log.h"
#include "console/mouse.h"

#include "link/dbmanager.h"
#include "link/device_key.h"
#include "link/uart_manager.h"
#include "platform/core/log_text.h"
#include "platform/media/camera_identity.h"

#include <QMediaDevices>

#include <QApplication>
#include <QComboBox>
#include <QDebug>

namespace {

// Connects the console to the serial link, stored settings and replies of whichever device is
// current. The camera id is reduced to an identity and that to a device key, which selects both
// the database row and the DeviceUartManager that does the port work. The key is looked up anew in
// each call, so after a device switch the same calls reach the other device; the reply signals do
// not follow by themselves and need ensureUartInfoSignalConnected. The open, close and send calls
// turn away an empty key before asking for a manager.
DeviceUartManager *uartOf(const QString &did)
{
    return UartManager::instance()->getDeviceUartManager(did);
}

}   // namespace

// ---- device key and port ----

// Asked several times on every key and mouse event: the key is made once per identity.
QString OrbelVideo::getCurrentDeviceDid() const
{
    // Comparing identities makes the cache notice a device switch without being told. Identity and
    // key must be stored together, and since a const method writes them, two threads must not call
    // this at once.
    const QByteArray identity = cameraIdentity(m_currentDeviceId);
    if (identity != didIdentity) {
        didIdentity = identity;
        currentDid = deviceKeyOf(identity);
    }
    return currentDid;
}

QStringList OrbelVideo::presentDeviceKeys() const
{
    QStringList keys;
    // Keys follow the order in which Qt lists the cameras, and duplicates are not removed.
    for (const QCameraDevice &camera : QMediaDevices::videoInputs())
        keys << deviceKeyOf(cameraIdentity(camera.id()));
    return keys;
}

QByteArray OrbelVideo::cameraIdentityOfDevice(const QString &did) const
{
    if (did.isEmpty())
        return QByteArray();
    // The current device is answered without listing the cameras, which the search below has to
    // do.
    if (did == getCurrentDeviceDid())
        return cameraIdentity(m_currentDeviceId);
    for (const QCameraDevice &camera : QMediaDevices::videoInputs()) {
        const QByteArray identity = cameraIdentity(camera.id());
        if (deviceKeyOf(identity) == did)
            return identity;
    }
    // A device whose camera is gone (unplugged, or of an earlier run): the identity its row was
    // made from.
    const QByteArray stored = DBManager::instance()->getDeviceByDid(did).value(DeviceColumn::deviceId).toByteArray();
    // The stored identity is trusted only if it leads back to the key that was asked for;
    // otherwise the result is empty.
    return deviceKeyOf(stored) == did ? stored : QByteArray();
}

bool OrbelVideo::takeOverEarlierDeviceRow(const QByteArray &cameraId)
{
    const QByteArray identity = cameraIdentity(cameraId);
    // If the id is its own identity, old and new key are the same and there is nothing to move.
    // False therefore means either that or a row that was not moved.
    if (identity == cameraId
        || !DBManager::instance()->moveDeviceRow(deviceKeyOf(cameraId), deviceKeyOf(identity),
                                                 QString::fromUtf8(identity)))
        return false;
    qCDebug(zvConsole) << "[Database] 设备行已改用设备标识:" << identity;
    return true;
}

DeviceRecord OrbelVideo::getUartConfigForUvc(const QByteArray &cameraId)
{
    // Goes through the identity like getCurrentDeviceDid, so both arrive at the same row for the
    // same camera. The camera need not be the current one.
    return DBManager::instance()->getDeviceByDid(deviceKeyOf(cameraIdentity(cameraId)));
}

void OrbelVideo::closeSerialPort()
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvConsole) << "[DEBUG] closeSerialPort: 设备DID为空，无法关闭串口";
        return;
    }
    uartOf(did)->closeSerialPort();
}

bool OrbelVideo::openSerialPort(const QString &portName, int baudRate)
{
    qCDebug(zvConsole).noquote() << "[DEBUG] openSerialPort called, portName:" << logSafe(portName)
                                 << ", baudRate:" << baudRate;
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvConsole) << "[DEBUG] openSerialPort: 设备DID为空，无法打开串口";
        return false;
    }
    // False covers both a missing device and a port that did not open.
    return uartOf(did)->openSerialPort(portName, baudRate);
}

bool OrbelVideo::sendSerialData(const QByteArray &data)
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvConsole) << "[DEBUG] sendSerialData: 设备DID为空，无法发送数据";
        return false;
    }
    return uartOf(did)->sendData(data);
}

bool OrbelVideo::sendRawUartData(const QByteArray &data)
{
    return sendSerialData(data);
}

// Returns null without a current device, so the caller has to test the pointer before writing.
std::shared_ptr<SerialFrameWriter> OrbelVideo::startSerialFrameWriter()
{
    const QString did = getCurrentDeviceDid();
    return did.isEmpty() ? nullptr : uartOf(did)->startFrameWriter();
}

// The manager is looked up at the time of the call, so a writer has to be stopped before the
// current device changes; afterwards this reaches the new device's manager instead.
void OrbelVideo::stopSerialFrameWriter()
{
    const QString did = getCurrentDeviceDid();
    if (!did.isEmpty())
        uartOf(did)->stopFrameWriter();
}

bool OrbelVideo::isDeviceUartConnected() const
{
    return isDeviceUartConnected(getCurrentDeviceDid());
}

bool OrbelVideo::isDeviceUartConnected(const QString &did) const
{
    if (did.isEmpty())
        return false;
    const DeviceUartManager *uart = uartOf(did);
    // A port object may exist without being open, and it may not exist at all, so both are tested.
    return uart->serialPort && uart->serialPort->isOpen();
}

// Showing the Mouse Control panel calls this with an empty name: it then opens nothing.
bool OrbelVideo::initializeUartSystem(const QString &portName, int baudRate)
{
    qCDebug(zvConsole).noquote() << "[DEBUG] initializeUartSystem called: portName=" << logSafe(portName)
                                 << ", baudRate=" << baudRate;
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvConsole) << "[DEBUG] initializeUartSystem: 设备DID为空，无法初始化UART";
        return false;
    }
    // The manager is requested even when the name is empty and nothing will be opened.
    DeviceUartManager *uart = uartOf(did);
    if (portName.isEmpty())
        return true;
    if (DeviceUartManager::isValidSerialPortName(portName))
        uart->openSerialPort(portName, baudRate);
    else
        qCDebug(zvConsole).noquote() << "[DEBUG] initializeUartSystem: 无效的串口名称，跳过打开:" << logSafe(portName);
    // True says that a device was there to set up, not that its port is open: a rejected name or a
    // failed open ends here too.
    return true;
}

void OrbelVideo::setUartProtocol(int protocol)
{
    // Any other number is ignored without a message, and the earlier protocol stays. The value is
    // handed to key_convert with each key, so a change takes effect from the next frame.
    if (protocol != 0 && protocol != 1)
        return;
    uartProtocol = protocol;
    emit statusBarMessageRequested(
        tr("UART 协议: %1").arg(protocol == 0 ? QStringLiteral("CH9329") : QStringLiteral("Zavrion (ZV)")));
}

// ---- settings chosen in the Mouse Control panel ----

// The panel is the console's child until it is first shown, a window of its own afterwards.
QWidget *OrbelVideo::mouseControlPanel() const
{
    const QString name = QStringLiteral("mouseControl");
    // Both searches go by object name, so renaming the panel's object would make it impossible to
    // find. Null means no panel exists yet.
    if (auto *panel = findChild<QWidget *>(name, Qt::FindDirectChildrenOnly))
        return panel;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

// Applies the port and rate shown in the panel. The link is closed only to be reopened with a
// usable port: a placeholder or invalid entry leaves a working link alone.
void OrbelVideo::updateSerialPortSettings()
{
    const QWidget *panel = mouseControlPanel();
    if (!panel) {
        qCDebug(zvConsole) << "鼠标控制界面未初始化，无法更新串口设置";
        return;
    }
    const auto *portBox = panel->findChild<QComboBox *>(QStringLiteral("comboBoxUart"));
    const auto *baudBox = panel->findChild<QComboBox *>(QStringLiteral("comboBoxBaudRate"));
    if (!portBox || !baudBox) {
        qCDebug(zvConsole) << "串口控件未找到，无法更新串口设置";
        return;
    }
    // The box shows display text, so the port name has to be cut out of it before it can be
    // compared or opened.
    const QString port = UartManager::portNamePartOfDisplayItem(portBox->currentText());
    const QString baudText = baudBox->currentText();
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        qCDebug(zvConsole) << "设备DID为空，无法更新串口设置";
        return;
    }
    // A device switch while the panel showed: what it shows is the earlier device's.
    const auto *mousePanel = qobject_cast<const mouse *>(panel);
    // A panel of another class gives a null pointer here and skips this test.
    if (mousePanel && mousePanel->selectionDevice() != did) {
        qCDebug(zvConsole) << "鼠标控制界面显示的是另一设备的串口设置，不应用到当前设备";
        return;
    }
    DeviceUartManager *uart = uartOf(did);
    bool baudOk = false;
    // Text that is no number gives 0 and leaves baudOk false. The update below then uses
    // DEFAULT_BAUD_RATE, as it does for a number under 1: "115200" stays 115200, while "abc" and
    // "-5" both become the default.
    const int baud = baudText.toInt(&baudOk);
    // Closing the panel without a change must not disturb a link in use, so equal settings end
    // here.
    if (port == uart->portName && baud == uart->baudRate) {
        qCDebug(zvConsole) << "串口设置未变更，无需更新";
        return;
    }
    qCDebug(zvConsole) << "串口设置已变更，正在更新...";
    qCDebug(zvConsole).noquote() << "  旧设置：" << logSafe(uart->portName) << "波特率" << uart->baudRate;
    qCDebug(zvConsole).noquote() << "  新设置：" << logSafe(port) << "波特率" << baudText;
    if (port.isEmpty() || !DeviceUartManager::isValidSerialPortName(port)) {
        qCDebug(zvConsole).noquote() << "无有效串口或串口名称无效，跳过串口重新打开:" << logSafe(port);
        return;
    }
    // Stored and opened together; a choice that does not open leaves the link as it was.
    const bool opened = uart->updateUartConfigByUser(port, baudOk && baud >= 1 ? baud : DEFAULT_BAUD_RATE);
    qCDebug(zvConsole) << (opened ? "串口设置更新成功" : "串口设置更新失败");
    // Published after a failure as well, so the status shown matches the link as it now is.
    publishUartStatus();
}

// Nothing calls this: the panel's hidden() runs updateSerialPortSettings instead.
void OrbelVideo::handleMouseDialogClosed()
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty())
        return;
    DeviceUartManager *uart = uartOf(did);
    if (uart->portName == m_mousePrevPort && uart->baudRate == m_mousePrevBaud) {
        qCDebug(zvConsole) << "[MOUSE] 参数未变，无需重启串口。";
        return;
    }
    qCDebug(zvConsole).noquote() << "[MOUSE] 参数已变更:" << logSafe(m_mousePrevPort) << m_mousePrevBaud << "->"
                                 << logSafe(uart->portName) << uart->baudRate;
    uart->closeSerialPort();
    qCDebug(zvConsole) << "[MOUSE] 已关闭串口";
    if (DeviceUartManager::isValidSerialPortName(uart->portName)) {
        const bool opened = uart->openSerialPort(uart->portName, uart->baudRate);
        qCDebug(zvConsole).noquote() << "[MOUSE] 重新打开串口" << logSafe(uart->portName) << (opened ? "成功" : "失败");
    }
}

// ---- replies of the current device ----

void OrbelVideo::disconnectDeviceReplies()
{
    // Without an attached manager there is nothing to undo, which makes repeated calls harmless.
    if (!infoSignalManager)
        return;
    // These four pairs mirror the connections made in ensureUartInfoSignalConnected. A signal
    // added there has to be added here, or the earlier device's replies would keep arriving after
    // a switch.
    disconnect(infoSignalManager, &DeviceUartManager::deviceInfoPayloadReceived, this,
               &OrbelVideo::onDeviceInfoPayloadReceived);
    disconnect(infoSignalManager, &DeviceUartManager::deviceGeneralReply, this, &OrbelVideo::onDeviceGeneralReply);
    disconnect(infoSignalManager, &DeviceUartManager::uartStatusChanged, this, &OrbelVideo::onDeviceUartStatusChanged);
    disconnect(infoSignalManager, &DeviceUartManager::portLost, this, &OrbelVideo::onDeviceUartPortLost);
    // Forgetting the manager lets the next ensureUartInfoSignalConnected connect again, even to
    // the same one.
    infoSignalManager = nullptr;
}

void OrbelVideo::ensureUartInfoSignalConnected()
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty())
        return;
    DeviceUartManager *uart = uartOf(did);
    // Already attached to this manager, so the method can be called as often as needed.
    if (uart == infoSignalManager)
        return;
    // The earlier device is detached before the pointer is overwritten, since the pointer is what
    // the disconnect works from.
    disconnectDeviceReplies();
    infoSignalManager = uart;
    // The new device gets its own message the first time a key is refused because its link is
    // down.
    linkDownKeyShown = false;
    connect(uart, &DeviceUartManager::deviceInfoPayloadReceived, this, &OrbelVideo::onDeviceInfoPayloadReceived,
            Qt::UniqueConnection);
    connect(uart, &DeviceUartManager::deviceGeneralReply, this, &OrbelVideo::onDeviceGeneralReply,
            Qt::UniqueConnection);
    connect(uart, &DeviceUartManager::uartStatusChanged, this, &OrbelVideo::onDeviceUartStatusChanged,
            Qt::UniqueConnection);
    connect(uart, &DeviceUartManager::portLost, this, &OrbelVideo::onDeviceUartPortLost, Qt::UniqueConnection);
}

void OrbelVideo::onDeviceUartStatusChanged(bool connected)
{
    // Once the link is back, the next loss may be announced again by
    // announceKeyRefusedWhileLinkDown.
    if (connected)
        linkDownKeyShown = false;
    publishUartStatus();
}

void OrbelVideo::onDeviceUartPortLost(const QString &deviceDid, const QString &error)
{
    // The report names its device, and a loss on one that is no longer current does not concern
    // the user of this console.
    if (deviceDid != getCurrentDeviceDid())
        return;
    const QString port = UartManager::portNamePartOfDisplayItem(uartOf(deviceDid)->portName);
    emit statusBarMessageRequested(tr("设备串口 %1 已丢失（%2），键盘和鼠标暂时无法使用").arg(port, error));
}

// ---- cursor correction ----

void OrbelVideo::loadCursorCorrectionSettingForCurrentDevice()
{
    const QString did = getCurrentDeviceDid();
    // A device without a stored value, and no device at all, both count as switched off.
    const bool enabled = !did.isEmpty()
        && DBManager::instance()->getDeviceByDid(did).value(DeviceColumn::cursorCorrectionEnabled, 0).toInt() != 0;
    // Uses the runtime part alone, so loading neither writes the setting back nor shows a message.
    applyCursorCorrectionRuntime(enabled);
}

void OrbelVideo::applyCursorCorrectionRuntime(bool enabled)
{
    cursorCorrectionEnabled = enabled;
    forceBorderCheck = enabled;
    // Switching off also discards the border findings and the watermark, so nothing measured
    // earlier stays in effect. Switching on leaves both as they are.
    if (!enabled) {
        image_info = image_blank_info{};
        watermarkEnabled = false;
    }
    // Runs last because it has to see the new flags.
    updateWatermark();
}

void OrbelVideo::setCursorCorrectionEnabled(bool enabled)
{
    // Takes effect before it is stored, so the switch works for this session even if saving fails.
    applyCursorCorrectionRuntime(enabled);
    // A write that failed (a full disk) leaves the earlier switch for the device's next open.
    if (!persistCursorCorrectionSettingForCurrentDevice(enabled))
        emit statusBarMessageRequested(enabled ? tr("光标矫正已开启，但未能保存：写入设置失败")
                                               : tr("光标矫正已关闭，但未能保存：写入设置失败"));
    else
        emit statusBarMessageRequested(enabled ? tr("光标矫正已开启") : tr("光标矫正已关闭"));
}

bool OrbelVideo::persistCursorCorrectionSettingForCurrentDevice(bool enabled)
{
    const QString did = getCurrentDeviceDid();
    // With no device there is nothing to store. That counts as success, so the user is not told of
    // a failed save.
    if (did.isEmpty())
        return true;
    // Stored as 1 or 0, which loadCursorCorrectionSettingForCurrentDevice reads back as nonzero or
    // zero.
    if (DBManager::instance()->setDeviceKeys(did, {{DeviceColumn::cursorCorrectionEnabled, enabled ? 1 : 0}}))
        return true;
    qCWarning(zvConsole) << "[OrbelVideo] 光标矫正设置保存失败，设备DID:" << did;
    return false;
}
