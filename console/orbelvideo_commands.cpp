// The device's own commands from the console (device report, U-disk direction, mouse jiggle,
// restart) and the console's handling of the device's replies.
#include "console/orbelvideo.h"
#include "console/console_log.h"
#include "console/device_command_rules.h"

#include "link/uart_manager.h"
#include "link/zvprotocol.h"
#include "platform/gui/modalbox.h"

#include <QDebug>
#include <QTimer>

namespace {

constexpr int kDeviceInfoTimeoutMs = 4000;
constexpr int kUdiskQueryDelayMs = 250;

DeviceUartManager *uartOf(const QString &did)
{
    return UartManager::instance()->getDeviceUartManager(did);
}

bool portOpen(const DeviceUartManager *uart)
{
    return uart->serialPort && uart->serialPort->isOpen();
}

}   // namespace

// ---- device report on request ----

DeviceInfoWait OrbelVideo::deviceInfoWait() const
{
    if (deviceInfoTimeoutTimer)
        return DeviceInfoWait::Waiting;
    return deviceInfoReportPending ? DeviceInfoWait::Flagged : DeviceInfoWait::Idle;
}

void OrbelVideo::setDeviceInfoWait(DeviceInfoWait state)
{
    if (state != DeviceInfoWait::Waiting)
        discardDeviceInfoTimeout();
    deviceInfoReportPending = state != DeviceInfoWait::Idle;
    if (state == DeviceInfoWait::Waiting && !deviceInfoTimeoutTimer) {
        deviceInfoTimeoutTimer = new QTimer(this);
        deviceInfoTimeoutTimer->setSingleShot(true);
        deviceInfoTimeoutTimer->setTimerType(Qt::PreciseTimer);   // a coarse one may fire 5 % early
        deviceInfoTimeoutTimer->setInterval(kDeviceInfoTimeoutMs);
        deviceInfoTimeoutConnection = connect(deviceInfoTimeoutTimer, &QTimer::timeout, this,
                                              &OrbelVideo::onDeviceInfoTimeout);
        deviceInfoTimeoutTimer->start();
    }
}

void OrbelVideo::discardDeviceInfoTimeout()
{
    if (!deviceInfoTimeoutTimer)
        return;
    disconnect(deviceInfoTimeoutConnection);
    deviceInfoTimeoutTimer->stop();
    deviceInfoTimeoutTimer->deleteLater();
    deviceInfoTimeoutTimer = nullptr;
}

void OrbelVideo::cancelPendingDeviceInfoRequest()
{
    deviceInfoReportPending = false;
    discardDeviceInfoTimeout();
}

void OrbelVideo::onBtnInfoClicked()
{
    qCDebug(zvConsole) << "[UI] 信息按钮点击";
    discardDeviceInfoTimeout();
    const bool sent = sendDeviceInfoQueryForReport();
    setDeviceInfoWait(deviceInfoWaitAfterClick(deviceInfoWait(), sent));
}

// The query of the info button; a box tells why it did not go out.
bool OrbelVideo::sendDeviceInfoQueryForReport()
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        runOkBox(QMessageBox::Warning, tr("设备信息"), tr("未选择视频设备。"), this);
        return false;
    }
    DeviceUartManager *uart = uartOf(did);
    if (!portOpen(uart)) {
        runOkBox(QMessageBox::Warning, tr("设备信息"), tr("请先连接串口（可在鼠标设置中选择端口并打开）。"), this);
        return false;
    }
    const QByteArray packet = ZvProtocol::createDeviceInfoQueryPacket(0);
    if (packet.isEmpty() || !uart->sendData(packet)) {
        runOkBox(QMessageBox::Warning, tr("设备信息"), tr("发送设备信息查询失败。"), this);
        return false;
    }
    qCDebug(zvConsole) << "[UI] 已发送设备信息查询 (CH=1, TYPE=1)";
    return true;
}

void OrbelVideo::onDeviceInfoTimeout()
{
    const bool warned = deviceInfoTimeoutWarned(deviceInfoWait());
    setDeviceInfoWait(DeviceInfoWait::Idle);
    if (warned)
        runOkBox(QMessageBox::Warning, tr("设备信息"), tr("等待设备回复超时，请检查串口连接与固件。"), this);
}

// ---- replies of the current device ----

void OrbelVideo::onDeviceInfoPayloadReceived(const QString &deviceDid, const QByteArray &payload)
{
    if (deviceDid != getCurrentDeviceDid())
        return;
    updateUdiskSwitchButtonIcon();
    const bool asked = deviceInfoReportShown(deviceInfoWait());
    if (deviceInfoReplyPostsSuccess(asked, commandResultClock.isValid() ? commandResultClock.elapsed() : -1))
        emit statusBarMessageRequested(tr("设备信息获取成功"));
    if (!asked)
        return;
    setDeviceInfoWait(DeviceInfoWait::Idle);
    // Not from inside the port's read that brought the reply: a device lost while the box is open
    // deletes its port in the box's loop, and that read would return into the freed port.
    const QString report = ZvProtocol::formatDeviceInfoPayload(payload);
    QTimer::singleShot(0, this, [this, report] { runOkBox(QMessageBox::Information, tr("设备信息"), report, this); });
}

void OrbelVideo::onDeviceGeneralReply(const QString &deviceDid, unsigned char rsp_code, const QString &origin)
{
    if (deviceDid != getCurrentDeviceDid() || origin != QLatin1String("UDISK_SET"))
        return;
    commandResultClock.start();
    emit statusBarMessageRequested(rsp_code == 0 ? tr("U盘方向设置成功")
                                                 : tr("U盘方向设置失败 (错误码: %1)").arg(int(rsp_code)));
}

// ---- U-disk, jiggle, restart, refresh ----

void OrbelVideo::onBtnUdiskSwitchClicked()
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty())
        return;
    DeviceUartManager *uart = uartOf(did);
    if (!portOpen(uart)) {
        runOkBox(QMessageBox::Warning, tr("U盘切换"), tr("请先连接串口。"), this);
        return;
    }
    const int cached = ZvProtocol::globalCachedUdiskDir();
    const int target = udiskTargetDirection(cached);
    if (!commandSent(uart->sendUdiskSetDirection(quint8(target)), tr("U盘切换")))
        return;
    qCDebug(zvConsole) << "[UI] 已发送 U盘方向设置, 目标值:" << target << "(1=Target, 2=Host), 当前缓存:" << cached;
    QTimer::singleShot(kUdiskQueryDelayMs, Qt::PreciseTimer, this, [uart] { uart->sendDeviceInfoRequest(); });
}

int OrbelVideo::cachedMouseAutoMoveState() const
{
    return ZvProtocol::globalCachedMouseAutoMove();
}

// The port of the current device for a command of the parameter dialog; a box tells why not.
DeviceUartManager *OrbelVideo::uartForParameterCommand()
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty()) {
        runOkBox(QMessageBox::Warning, tr("参数及控制"), tr("未选择视频设备。"), this);
        return nullptr;
    }
    DeviceUartManager *uart = uartOf(did);
    if (!portOpen(uart)) {
        runOkBox(QMessageBox::Warning, tr("参数及控制"), tr("请先连接串口。"), this);
        return nullptr;
    }
    return uart;
}

// A device command the link did not take (the device reads nothing and the queue waiting for it
// is full); a box with the caller's title says so.
bool OrbelVideo::commandSent(bool sent, const QString &title)
{
    if (!sent)
        runOkBox(QMessageBox::Warning, title, tr("命令发送失败，请检查设备连接。"), this);
    return sent;
}

bool OrbelVideo::sendMouseAutoMoveCommand(bool enable)
{
    DeviceUartManager *uart = uartForParameterCommand();
    return uart && commandSent(uart->sendMouseAutoMoveSet(enable), tr("参数及控制"));
}

bool OrbelVideo::sendDeviceRestartCommand()
{
    DeviceUartManager *uart = uartForParameterCommand();
    return uart && commandSent(uart->sendDeviceRestart(), tr("参数及控制"));
}

void OrbelVideo::refreshDeviceInfoOnce()
{
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty())
        return;
    DeviceUartManager *uart = uartOf(did);
    if (portOpen(uart))
        uart->sendDeviceInfoRequest();
}
