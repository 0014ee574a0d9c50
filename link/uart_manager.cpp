/*
 * Runs one serial link per device id, and a registry that holds the links. Outgoing frames pass
 * through sendQueue to the QSerialPort, or through a shared frame writer while one is out;
 * incoming bytes gather in rxBuffer until packets can be cut from it and sent on as signals. An
 * open starts a new session: greeting, releases owed from an earlier close, then a delayed device
 * info request. A port error ends the link and records lostPort, which the registry tries to open
 * again when the listed ports change.
 */
#include "link/uart_manager.h"
#include "link/serial_frame_writer.h"
#include "link/link_log.h"

#include "link/dbmanager.h"
#include "link/zvprotocol.h"
#include "platform/core/log_text.h"
#include "platform/core/serialline.h"
#include "platform/core/serialportcatalog.h"
#include "platform/core/usb_device.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QScopedValueRollback>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <exception>
#include <utility>

#define LINK_DEBUG qCDebug(zvLink).noquote()
#define LINK_WARN qCWarning(zvLink).noquote()

namespace {

// Also given to unsentAtClose, so that a close which loses only the greeting owes nothing at the
// next open.
const QByteArray kGreeting = QByteArrayLiteral("hello");
constexpr int kReadBufferSize = 4096;
constexpr qint64 kSlowOpenMs = 2000;
// Nothing interrupts a slow listing: its time is looked at once it has returned, and a result that
// took longer than this is thrown away.
constexpr qint64 kSlowListingMs = 5000;
constexpr int kOddInputLogLimit = 5;
constexpr int kPortSettleMs = 300;   // a new node may not open the moment it appears

// Texts that may stand in a port list where a port would. isValidSerialPortName refuses a text
// equal to one of them, so none is opened by applyConfig or stored as a port name.
const QStringList &placeholderTexts()
{
    static const QStringList texts = {
        QStringLiteral("No COM ports with SERIAL found"),
        QStringLiteral("No serial ports available"),
        QStringLiteral("Error: Serial port enumeration timeout"),
        QStringLiteral("Error: Failed to get serial ports"),
        QStringLiteral("Error: Unknown error getting serial ports"),
        QStringLiteral("正在搜索串口..."),
        QStringLiteral("未找到COM串口设备"),
        QStringLiteral("未找到tty串口设备"),
        QStringLiteral("未找到串口设备"),
        QStringLiteral("获取串口列表失败"),
        QStringLiteral("获取串口列表时发生未知错误"),
        QStringLiteral("请选择串口"),
        QStringLiteral("串口已断开"),
    };
    return texts;
}

// Turns pendingOrigin into the text that deviceGeneralReply carries; a number other than 1 to 3
// gives a null string.
QString originName(int origin)
{
    switch (origin) {
    case 1: return QStringLiteral("UDISK_SET");
    case 2: return QStringLiteral("MOUSE_AUTO_MOVE_SET");
    case 3: return QStringLiteral("ACT_SET");
    default: return QString();
    }
}

// The fallback serves both a missing port object and a port that has no text for its error.
QString errorTextOf(const QSerialPort *port, const QString &fallback)
{
    const QString text = port ? port->errorString() : QString();
    return text.isEmpty() ? fallback : text;
}

}   // namespace

// ---------------------------------------------------------------------------------------------
// DeviceUartManager

DeviceUartManager::DeviceUartManager(const QString &did, QObject *parent)
    : QObject(parent),
      deviceDid(did),
      statusText(QStringLiteral("未连接"))
{
    LINK_DEBUG << "[DeviceUartManager] 创建设备UART管理器，设备ID:" << deviceDid;
}

DeviceUartManager::~DeviceUartManager()
{
    forceCloseSerialPort();
    LINK_DEBUG << "[DeviceUartManager] 设备UART管理器已销毁，设备ID:" << deviceDid;
}

// Returns whether the named port is open at the end. An open port with the same name and rate is
// left alone; for another pair it is closed first, and closeOpenPort keeps the releases it owes.
// portName and baudRate change only once the new port is open, so after a failure they still name
// the earlier configuration.
bool DeviceUartManager::openSerialPort(const QString &name, int rate)
{
    LINK_DEBUG << "[DeviceUartManager] 尝试打开串口:" << logSafe(name) << "波特率:" << rate << "设备ID:" << deviceDid;
    // A slot that runs while an open is under way can come back here. Starting a second open on
    // the same port object would disturb the first, so the answer is only whether the port is open
    // at this moment.
    if (opening) {
        LINK_WARN << "[DeviceUartManager] openSerialPort 重入，跳过本次请求。设备ID:" << deviceDid
                  << "port:" << logSafe(name);
        return serialPort && serialPort->isOpen();
    }
    // While this is set, handleSerialPortError closes a failing port but does not delete it, since
    // open() is still running on that object. The guard puts the old value back on each way out.
    const QScopedValueRollback<bool> guard(opening, true);

    if (name.isEmpty()) {
        LINK_DEBUG << "[DeviceUartManager] 错误: 串口名称为空";
        updateStatus(false, QStringLiteral("串口名称为空"));
        return false;
    }
    if (!isPortPresent(name)) {
        LINK_WARN << "[DeviceUartManager] 串口当前未枚举到，跳过打开(可能刚插拔):" << logSafe(name)
                  << "设备ID:" << deviceDid;
        updateStatus(false, QStringLiteral("串口%1未就绪").arg(name));
        return false;
    }
    if (rate <= 0) {
        LINK_DEBUG << "[DeviceUartManager] 警告: 无效波特率" << rate << "，使用默认 2M";
        rate = DEFAULT_BAUD_RATE;
    }
    if (serialPort && serialPort->isOpen()) {
        if (portName == name && baudRate == rate) {
            LINK_DEBUG << "[DeviceUartManager] 串口已打开且配置相同，无需重新打开";
            return true;
        }
        LINK_DEBUG << "[DeviceUartManager] 串口配置发生变化，关闭现有串口后重新打开";
        closeOpenPort();
    }
    if (!serialPort)
        createPort();
    // QSerialPort keeps settings made while it is closed and applies them as it opens, so they
    // come before open().
    applyLineSettings(name, rate);

    QElapsedTimer clock;
    clock.start();
    const bool ok = serialPort->open(QIODevice::ReadWrite);
    const qint64 ms = clock.elapsed();
    if (!ok) {
        reportOpenFailure(name, ms);
        return false;
    }
    LINK_DEBUG << "[DeviceUartManager] 串口打开成功:" << logSafe(name) << "耗时:" << ms << "ms"
               << "设备ID:" << deviceDid;
    portName = name;
    baudRate = rate;
    // The port is back, so reopenLostPort must find nothing more to do.
    lostPort = LostPort();
    finishOpen(name);
    return true;
}

// For opens that the user did not ask for: a port known to sit on another USB device than this
// device's camera is refused before anything changes, the status included.
bool DeviceUartManager::openSerialPortAutomatically(const QString &name, int rate)
{
    if (UartManager::instance()->isAnotherDevicesPort(deviceDid, name))
        return false;
    return openSerialPort(name, rate);
}

// Presence is looked up before the attempt, so that a port is awaited only if it was missing. One
// that was listed and failed to open, or belongs to another device, gives false and is not tried
// again by itself. The signal makes the registry start its watch.
bool DeviceUartManager::openStoredPortAutomatically(const QString &name, int rate)
{
    const bool listed = isPortPresent(name);
    if (openSerialPortAutomatically(name, rate))
        return true;
    if (!listed && !opening) {
        LINK_DEBUG << "[DeviceUartManager] 串口尚未枚举到，枚举后自动打开:" << logSafe(name) << "设备ID:" << deviceDid;
        lostPort = LostPort{name, rate};
        emit portAwaited(deviceDid);
    }
    return false;
}

// Opens a port only where no port object exists, and does so without asking whether the port is
// listed. Exceptions become a status text. After a failure the new object is deleted, so a later
// try finds serialPort null again.
bool DeviceUartManager::tryOpenSerialPort(const QString &name, int rate)
{
    // Keeps the error slot from destroying the new port object while it is being opened.
    const QScopedValueRollback<bool> guard(opening, true);
    if (serialPort) {
        LINK_WARN << "[DeviceUartManager] tryOpenSerialPort 需要先释放现有串口对象，设备ID:" << deviceDid;
        return false;
    }
    if (name.isEmpty()) {
        LINK_DEBUG << "[DeviceUartManager] 错误: 串口名称为空";
        updateStatus(false, QStringLiteral("串口名称为空"));
        return false;
    }
    try {
        createPort();
        applyLineSettings(name, rate);
        QElapsedTimer clock;
        clock.start();
        if (serialPort->open(QIODevice::ReadWrite)) {
            LINK_DEBUG << "[DeviceUartManager] 串口打开成功:" << logSafe(name) << "耗时:" << clock.elapsed() << "ms"
                       << "设备ID:" << deviceDid;
            finishOpen(name);
            return true;
        }
        reportOpenFailure(name, clock.elapsed());
    } catch (const std::exception &e) {
        LINK_WARN << "[DeviceUartManager] tryOpenSerialPort异常:" << e.what() << "设备ID:" << deviceDid;
        updateStatus(false, QStringLiteral("串口%1打开异常: %2").arg(name, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        LINK_WARN << "[DeviceUartManager] tryOpenSerialPort发生未知异常，设备ID:" << deviceDid;
        updateStatus(false, QStringLiteral("串口%1打开发生未知异常").arg(name));
    }
    delete serialPort;
    serialPort = nullptr;
    return false;
}

// Compares trimmed names without regard to case, so " ttyusb0" matches a listed "ttyUSB0". It
// wants the pure name: a display text such as "ttyUSB0 (Serial)" matches no entry.
bool DeviceUartManager::isPortPresent(const QString &name) const
{
    const QString wanted = name.trimmed().toUpper();
    const QList<SerialPortEntry> ports = SerialPortCatalog::availablePorts();
    for (const SerialPortEntry &port : ports) {
        if (port.portName.trimmed().toUpper() == wanted)
            return true;
    }
    return false;
}

// Must be called with serialPort null: an earlier object would stay a child of the manager, still
// connected to these slots. bytesWritten is what keeps the queue moving: when the port has written
// something, pumpSendQueue can hand it the next frame.
void DeviceUartManager::createPort()
{
    serialPort = new QSerialPort(this);
    connect(serialPort, &QSerialPort::errorOccurred, this, &DeviceUartManager::handleSerialPortError);
    connect(serialPort, &QSerialPort::readyRead, this, &DeviceUartManager::handleSerialDataReceived);
    connect(serialPort, &QSerialPort::bytesWritten, this, &DeviceUartManager::pumpSendQueue);
}

void DeviceUartManager::applyLineSettings(const QString &name, int rate)
{
    serialPort->setPortName(name);
    serialPort->setBaudRate(rate, QSerialPort::AllDirections);
    serialPort->setDataBits(QSerialPort::Data8);
    serialPort->setParity(QSerialPort::NoParity);
    serialPort->setStopBits(QSerialPort::OneStop);
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    // Limits what QSerialPort holds unread; handleSerialDataReceived takes all of it on each
    // readyRead.
    serialPort->setReadBufferSize(kReadBufferSize);
}

// Reads the error text from the port object, so it has to run before tryOpenSerialPort deletes
// that object.
void DeviceUartManager::reportOpenFailure(const QString &name, qint64 ms)
{
    if (ms > kSlowOpenMs)
        LINK_WARN << "[DeviceUartManager] 串口打开超时:" << logSafe(name) << "耗时:" << ms << "ms";
    const QString error = errorTextOf(serialPort, QStringLiteral("串口打开失败"));
    LINK_DEBUG << "[DeviceUartManager] 串口打开失败:" << logSafe(error) << "耗时:" << ms << "ms"
               << "设备ID:" << deviceDid;
    updateStatus(false, QStringLiteral("串口%1打开失败: %2").arg(name, error));
}

// A new session: nothing of an earlier one may be parsed with its bytes.
void DeviceUartManager::finishOpen(const QString &name)
{
    rxBuffer.clear();
    oddInputLogged = 0;
    // The port's buffer starts empty too. Entries of an earlier session would make a later close
    // work out the cut frame from bytes this session never handed over.
    handedSinceEmpty.clear();
    // Releases are owed to one port name. Opening another port leaves the debt standing for the
    // first one, until a later close that owes something replaces it.
    const bool owing = !owedPort.isEmpty() && owedPort == name;
    // This goes ahead of the greeting, or the device would take the greeting's bytes for the end
    // of the frame it has begun.
    if (owing && !owedRest.isEmpty())
        writeToPort(owedRest);   // the device's reading stopped inside it
    sendHelloMessage();
    updateStatus(true, QStringLiteral("串口%1已连接").arg(name));
    if (owing)
        sendWhatCloseDropped(name);
    // A port closed and opened again within the wait asks once, in its new session.
    const quint64 opened = ++session;
    QTimer::singleShot(100, this, [this, opened] {
        if (opened == session)
            sendDeviceInfoRequest();
    });
}

void DeviceUartManager::closeOpenPort()
{
    // The writer's last frame is read once it is shut: its sender may take one more until then.
    const std::shared_ptr<SerialFrameWriter> writer = frameWriter;
    const QByteArray writerRest = shutFrameWriter();
    // Comes before close() and sendQueue.clear(), because it reads the port's count of unwritten
    // bytes and the frames still queued, and both are gone after them.
    keepWhatCloseDrops(writerRest, writer ? writer->lastTaken() : QByteArray());
    serialPort->close();
    rxBuffer.clear();
    sendQueue.clear();
    LINK_DEBUG << "[DeviceUartManager] 串口已关闭:" << logSafe(portName) << deviceDid;
}

// The port's buffer holds the end of what was handed to it since it was last empty.
qint64 DeviceUartManager::writeToPort(const QByteArray &bytes)
{
    // With nothing left in the buffer, the frames handed so far can no longer be cut by a close,
    // so the list starts again and does not grow for the whole session.
    if (serialPort->bytesToWrite() == 0)
        handedSinceEmpty.clear();
    handedSinceEmpty << bytes;
    return serialPort->write(bytes);
}

// Frames that wait when the port closes are lost, a release among them: the device that stopped
// reading may keep keys down on its machine until something lets go of them there. So may a frame
// writer's sender, whose buttons the queue never saw: a close while its last frame held one (the
// MPR test's press) lets go of it at the next open. A port lost also owes the letting go of what
// its last frames held (the releases made while it is away reach no port, and the device may keep
// what it got through the replug); the device reads nothing more of it, so no begun frame is owed.
void DeviceUartManager::keepWhatCloseDrops(const QByteArray &writerRest, const QByteArray &writerLast, bool lost)
{
    // A rest from the writer is the frame in progress, since startFrameWriter lets the port's
    // buffer run empty before it makes one. Otherwise the port's buffer decides: with frames of 5
    // and 8 bytes handed and 10 bytes unwritten, 3 bytes went, so the last 2 of the first frame
    // are owed and the second was never begun.
    const UnsentAtClose unsent = writerRest.isEmpty()
        ? unsentAtClose(handedSinceEmpty, serialPort->bytesToWrite(), kGreeting)
        : UnsentAtClose{writerRest, true};
    const QByteArray writerRelease = mouseButtonsLetGo(writerLast);
    // After a loss an empty queue is not enough to owe nothing: a key press that was delivered may
    // still be held on the device.
    const bool heldAtLoss = lost && sendQueue.lastFramesHold();
    if (sendQueue.isEmpty() && !unsent.framesLost && writerRelease.isEmpty() && !heldAtLoss)
        return;   // nothing, or only the greeting, which the next open sends anew
    owedPort = portName;
    owedRest = lost ? QByteArray() : unsent.begunRest;
    owedReleases = sendQueue.lettingGoOfAll();
    if (!writerRelease.isEmpty())
        owedReleases << writerRelease;
    LINK_WARN << (lost ? "[DeviceUartManager] 串口丢失时按键或数据未送达，重新打开时释放按键，排队帧:"
                       : "[DeviceUartManager] 串口关闭时仍有数据未被设备读取，下次打开时释放按键，排队帧:")
              << sendQueue.count() << "设备ID:" << deviceDid;
}

// Does for a loss what closeOpenPort does first for a close. handleSerialPortError calls it while
// the port is still open, since forceCloseSerialPort clears the queue and ignores the rest of the
// writer's frame.
void DeviceUartManager::keepWhatLossDrops()
{
    const std::shared_ptr<SerialFrameWriter> writer = frameWriter;
    const QByteArray writerRest = shutFrameWriter();
    keepWhatCloseDrops(writerRest, writer ? writer->lastTaken() : QByteArray(), true);
}

// Takes the releases and clears the debt before the first frame is sent, so that a debt recorded
// while the frames go out is not wiped afterwards. The frames go through sendData and so keep
// their order with what is queued.
void DeviceUartManager::sendWhatCloseDropped(const QString &name)
{
    const QList<QByteArray> releases = std::exchange(owedReleases, {});
    owedPort.clear();
    owedRest.clear();
    for (const QByteArray &frame : releases)
        sendData(frame);
    LINK_DEBUG << "[DeviceUartManager] 已释放上次关闭前未送达的按键和鼠标键:" << logSafe(name)
               << "设备ID:" << deviceDid;
}

// A close that is wanted: lostPort is emptied, so that the registry does not open the port again.
// The QSerialPort object stays for the next open.
void DeviceUartManager::closeSerialPort()
{
    lostPort = LostPort();
    if (serialPort && serialPort->isOpen())
        closeOpenPort();
    updateStatus(false, QStringLiteral("串口已断开"));
}

// Ends the link and gives up the port object, whatever state it is in. It records no owed releases
// and leaves lostPort alone; the error handler sees to the first before this call and to the
// second after it.
void DeviceUartManager::forceCloseSerialPort()
{
    if (QSerialPort *port = serialPort) {
        // Taken first: disconnecting from the port forgets who sent the signal being handled.
        const bool inPortSignal = sender() == port;
        // Cleared before anything else is done to the port, so that code reached from here on sees
        // a link without one.
        serialPort = nullptr;
        // Signals raised by closing the port must not come back into this manager as new errors.
        port->disconnect(this);
        rxBuffer.clear();
        sendQueue.clear();
        shutFrameWriter();
        if (port->isOpen()) {
            port->close();
            LINK_DEBUG << "[DeviceUartManager] 串口已强制关闭:" << logSafe(portName) << "设备ID:" << deviceDid;
        }
        // The port's own code is still on the call stack when its signal is being handled or its
        // open() is running. Deleting it now would return into a destroyed object, so the event
        // loop deletes it later.
        if (opening || inPortSignal) {
            port->deleteLater();
            LINK_DEBUG << "[DeviceUartManager] 串口对象延迟删除(重入保护)，设备ID:" << deviceDid;
        } else {
            delete port;
            LINK_DEBUG << "[DeviceUartManager] 串口对象已删除，设备ID:" << deviceDid;
        }
    }
    updateStatus(false, QStringLiteral("串口已断开"));
}

// Stores the new state before the signal, so a slot that asks the manager sees it. The signal goes
// out only when the state or the text differs, but the device info cache is cleared on each report
// of a link that is down.
void DeviceUartManager::updateStatus(bool isConnected, const QString &status)
{
    LINK_DEBUG << "[DeviceUartManager] 串口状态更新:" << (isConnected ? "已连接" : "已断开") << logSafe(status)
               << "设备ID:" << deviceDid;
    const bool changed = isConnected != connected || status != statusText;
    connected = isConnected;
    statusText = status;
    if (!isConnected)
        ZvProtocol::clearGlobalDeviceInfoCache();
    if (changed)
        emit uartStatusChanged(connected, statusText);
}

// Goes to the port directly and not through sendQueue, so at an open it stands ahead of the frames
// sent afterwards. It still uses writeToPort, so that a close can tell how far the device had
// read.
void DeviceUartManager::sendHelloMessage()
{
    if (!serialPort || !serialPort->isOpen()) {
        LINK_DEBUG << "[DeviceUartManager] 串口未打开，无法发送hello消息，设备ID:" << deviceDid;
        return;
    }
    const qint64 written = writeToPort(kGreeting);
    // QSerialPort buffers what it is given, so a full count means that the bytes were accepted,
    // not that they have left.
    if (written != kGreeting.size())
        LINK_DEBUG << "[DeviceUartManager] hello消息发送失败，已发送:" << written << "总长度:" << kGreeting.size()
                   << "设备ID:" << deviceDid;
    else
        LINK_DEBUG << "[DeviceUartManager] hello消息已发送，设备ID:" << deviceDid;
}

// True means that the link has taken the frame, not that the device has read it. A mouse move that
// replaced a queued one counts as taken, and so does a frame that stays queued because the frame
// writer has no room or failed.
bool DeviceUartManager::sendData(const QByteArray &data)
{
    if (!serialPort || !serialPort->isOpen() || data.isEmpty())
        return false;
    if (sendQueue.push(data) == LinkSendQueue::Push::Refused) {
        LINK_WARN << "[DeviceUartManager] 发送队列已满，数据帧未发送，排队字节:" << sendQueue.bytes()
                  << "设备ID:" << deviceDid;
        return false;
    }
    if (frameWriter) {
        pumpThroughFrameWriter();
        return true;
    }
    pumpSendQueue();
    // A real error in the write has ended the link meanwhile.
    if (!serialPort || !serialPort->isOpen()) {
        LINK_WARN << "[DeviceUartManager] 数据发送失败(写入或刷新失败)，设备ID:" << deviceDid;
        return false;
    }
    return true;
}

// Hands the port one frame at a time, each flushed at once, while the port's own buffer is empty;
// what the device cannot take yet stays in the queue, where newer mouse moves replace older ones,
// until the port has written the rest (bytesWritten).
void DeviceUartManager::pumpSendQueue()
{
    // Writing and flushing can emit bytesWritten, which is connected to this slot. Without the
    // flag a nested call would take the next frame while the current one is still being handed
    // over.
    if (pumping || frameWriter)   // the queue is the writer's while it is out
        return;
    const QScopedValueRollback<bool> guard(pumping, true);
    // An error raised during flush() can run handleSerialPortError, which sets serialPort to null,
    // so the pointer and the open state are asked again for each frame.
    while (serialPort && serialPort->isOpen() && serialPort->bytesToWrite() == 0 && !sendQueue.isEmpty()) {
        const QByteArray frame = sendQueue.takeFirst();
        const qint64 written = writeToPort(frame);
        if (written < frame.size())
            LINK_WARN << "[DeviceUartManager] Warning: data send incomplete, expected:" << frame.size()
                      << "actual:" << written << "device ID:" << deviceDid;
        // Pushes the frame out now instead of at the next turn of the event loop. False means that
        // nothing could be written, and the frames behind it wait for bytesWritten.
        if (!serialPort->flush())
            break;
    }
}

// The writer's own sender may be writing meanwhile: each frame goes through the writer, after
// the rest of one it began. One the port has no room for now waits, and the rest behind it, until
// the port has room again; one that failed waits for the next frame or the writer's end.
void DeviceUartManager::pumpThroughFrameWriter()
{
    SerialFrameWriter::Outcome outcome = frameWriter->tryWrite(QByteArray());
    while (outcome == SerialFrameWriter::Outcome::Written && !sendQueue.isEmpty()) {
        // The frame leaves the queue only after Written. On Full or Failed it is still the first
        // one, so order is kept and nothing is lost.
        outcome = frameWriter->tryWrite(sendQueue.first());
        if (outcome == SerialFrameWriter::Outcome::Written)
            sendQueue.takeFirst();
    }
    // Written also covers a frame of which only a part went. This second empty try then gives
    // Full, which turns the notifier on, so that the rest goes out without waiting for another
    // frame.
    if (outcome == SerialFrameWriter::Outcome::Written)
        outcome = frameWriter->tryWrite(QByteArray());   // the rest of the last one, if it was cut
    if (outcome == SerialFrameWriter::Outcome::Failed)
        LINK_WARN << "[DeviceUartManager] 数据发送失败:" << frameWriter->errorText() << "设备ID:" << deviceDid;
    // A write notifier fires again and again while the port has room. It is enabled only when
    // something waits for room, or it would keep the event loop busy for nothing.
    frameWriterRoom->setEnabled(outcome == SerialFrameWriter::Outcome::Full);
}

// Gives the link's one frame writer, made at the first call and shared by later ones until it is
// stopped or the port closes. Null means that the port is not open, that the device did not take
// what the link still held, or that the descriptor could not be copied.
std::shared_ptr<SerialFrameWriter> DeviceUartManager::startFrameWriter()
{
    if (!serialPort || !serialPort->isOpen())
        return nullptr;
    if (!frameWriter) {
        // What the link holds goes first.
        while (serialPort->bytesToWrite() > 0 || !sendQueue.isEmpty()) {
            // A device that takes nothing for the whole wait ends the attempt. The unsent bytes
            // stay where they are, and the link goes on sending through the port as before.
            if (serialPort->bytesToWrite() > 0 && !serialPort->waitForBytesWritten(SerialFrameWriter::kFullPortWaitMs))
                return nullptr;
            pumpSendQueue();
            // The wait or the pump may have met a real error, and the error slot then removed the
            // port object.
            if (!serialPort || !serialPort->isOpen())
                return nullptr;
        }
        // The writer goes round QSerialPort's buffer, straight to the descriptor. That is why the
        // buffer had to run empty first: bytes left in it would go out in the middle of the
        // writer's frames.
        frameWriter = std::make_shared<SerialFrameWriter>(int(serialPort->handle()));
        if (frameWriter->isShut()) {
            LINK_WARN << "[DeviceUartManager] 数据发送失败:" << frameWriter->errorText() << "设备ID:" << deviceDid;
            frameWriter.reset();
            return nullptr;
        }
        frameWriterRoom = new QSocketNotifier(frameWriter->descriptor(), QSocketNotifier::Write, this);
        // A new notifier starts enabled, and nothing waits for room yet.
        frameWriterRoom->setEnabled(false);
        connect(frameWriterRoom, &QSocketNotifier::activated, this, &DeviceUartManager::pumpThroughFrameWriter);
    }
    return frameWriter;
}

// Brings sending back to the port object. The rest of a frame the writer had begun goes out first,
// then the frames that queued up behind it; in another order the device would read a broken frame.
void DeviceUartManager::stopFrameWriter()
{
    if (frameWriter)
        sendQueue.forgetButtons();   // the writer's own sender pressed and let go of its own
    const QByteArray unfinished = shutFrameWriter();
    if (!unfinished.isEmpty() && serialPort && serialPort->isOpen()) {
        writeToPort(unfinished);
        serialPort->flush();
    }
    // Has an effect only now that frameWriter is null: while a writer is out, pumpSendQueue
    // returns at once.
    pumpSendQueue();
}

// The sender on another thread may still hold the writer through its shared pointer. shut() makes
// that sender's later writes fail, while reset() drops only the link's share. The caller decides
// what becomes of the unfinished rest.
QByteArray DeviceUartManager::shutFrameWriter()
{
    delete frameWriterRoom;   // before the descriptor it watches closes
    frameWriterRoom = nullptr;
    if (!frameWriter)
        return QByteArray();
    const QByteArray unfinished = frameWriter->shut();
    frameWriter.reset();
    return unfinished;
}

// Usually reached from the timer in finishOpen. A close does not change the session number, so the
// port may be gone by then, and this check catches it. No pendingOrigin is set, because the answer
// arrives as a packet type of its own.
void DeviceUartManager::sendDeviceInfoRequest()
{
    if (!serialPort || !serialPort->isOpen()) {
        LINK_DEBUG << "[DeviceUartManager] sendDeviceInfoRequest 跳过：串口未打开 deviceId:" << deviceDid;
        return;
    }
    const QByteArray packet = ZvProtocol::createDeviceInfoQueryPacket(0);
    if (!packet.isEmpty() && sendData(packet))
        LINK_DEBUG << "[DeviceUartManager] 已发送设备信息查询请求 deviceId:" << deviceDid;
    else
        LINK_WARN << "[DeviceUartManager] 发送设备信息查询失败 deviceId:" << deviceDid;
}

// A write that found the device's input full, or a wait of the link's own that the device did not
// meet (startFrameWriter): the bytes stay in the port's buffer and leave when the device reads
// again. Anything else is a real error.
bool DeviceUartManager::isBackPressure(QSerialPort::SerialPortError error, int errorNumber) const
{
    // An error during an open is a failed open, not a full device, and the state of the line can
    // be asked only through an open port's handle.
    if (opening || !serialPort || !serialPort->isOpen())
        return false;
    return error == QSerialPort::TimeoutError
        || (error == QSerialPort::ResourceError
            && SerialLine::stateOf(serialPort->handle(), errorNumber) == SerialLine::State::Full);
}

// A read that meets a hang-up sets no errno, so the port's text names whatever failed before.
QString DeviceUartManager::lostCauseText(int errorNumber, const QString &portText) const
{
    if (serialPort && serialPort->isOpen()
        && SerialLine::stateOf(serialPort->handle(), errorNumber) == SerialLine::State::HungUp)
        return QStringLiteral("设备已断开(串口挂断)");
    return portText;
}

void DeviceUartManager::handleSerialPortError(QSerialPort::SerialPortError error)
{
    const int errorNumber = errno;   // the failed call's, before anything else can change it
    // clearError() further down can raise this same signal with NoError, and that round must end
    // here.
    if (error == QSerialPort::NoError)
        return;
    if (isBackPressure(error, errorNumber)) {
        LINK_DEBUG << "[DeviceUartManager] 设备暂未读取，数据排队等待发送，排队帧:" << sendQueue.count()
                   << "设备ID:" << deviceDid;
        // The link goes on after a full device, so the error is not left standing on the port,
        // where later code could take it for a new failure.
        serialPort->clearError();
        return;
    }
    // The line can be asked for its state only while the port is open, so the cause is worked out
    // before anything below closes it.
    const QString text = lostCauseText(errorNumber, errorTextOf(serialPort, QStringLiteral("串口错误")));
    LINK_DEBUG << "[DeviceUartManager] 串口错误:"
               << QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error) << logSafe(text)
               << "设备ID:" << deviceDid;
    updateStatus(false, QStringLiteral("串口错误: %1").arg(text));
    // openSerialPort or tryOpenSerialPort is still at work on this object, so it may be closed
    // here but not deleted, and a failed open does not count as a lost port.
    if (opening) {
        if (serialPort && serialPort->isOpen())
            serialPort->close();
        return;
    }
    // A port that failed keeps failing (a hung-up peer reports an error on every notification):
    // the link ends here, once.
    const bool wasOpen = serialPort && serialPort->isOpen();
    if (wasOpen)
        keepWhatLossDrops();
    forceCloseSerialPort();
    if (wasOpen) {
        // portName and baudRate outlive the port object, so they can still be read here. The
        // record is made before the signal, so that a slot connected to portLost already finds a
        // lost port.
        lostPort = LostPort{portName, baudRate};
        emit portLost(deviceDid, text);
    }
}

// One read may bring several packets or end inside one. The loop takes packets until the parser
// finds no more, and what remains in rxBuffer is joined by the next read.
void DeviceUartManager::handleSerialDataReceived()
{
    if (!serialPort || !serialPort->isOpen())
        return;
    const QByteArray data = serialPort->readAll();
    if (data.isEmpty())
        return;
    rxBuffer.append(data);
    ZvPacket packet;
    for (;;) {
        const qsizetype before = rxBuffer.size();
        const bool got = ZvProtocol::tryConsumeOnePacket(rxBuffer, packet);
        // What the buffer lost beyond the packet itself was skipped by the parser: if it shrank by
        // 20 bytes and header, payload and checksum make 15, then 5 bytes were dropped. Without a
        // packet, the whole difference was.
        const qsizetype dropped = before - rxBuffer.size()
            - (got ? ZvProtocol::HEADER_SIZE + packet.payload.size() + ZvProtocol::CHECKSUM_SIZE : 0);
        if (dropped > 0)
            logOddInput(QStringLiteral("丢弃无法解析的字节: %1").arg(dropped));
        if (!got)
            break;
        // A slot called from here may close the port. That empties rxBuffer, and the next round
        // then finds no packet and ends the loop.
        dispatchPacket(packet);
    }
}

void DeviceUartManager::dispatchPacket(const ZvPacket &packet)
{
    if (packet.channel != ZvProtocol::CHANNEL) {
        logOddInput(QStringLiteral("忽略通道 %1 的数据包, TYPE: %2").arg(packet.channel).arg(packet.type));
        return;
    }
    if (packet.type == ZvProtocol::TYPE_GENERAL_REPLY) {
        // A reply without a payload is reported as code 255.
        const unsigned char code = packet.payload.isEmpty() ? 255 : quint8(packet.payload.at(0));
        const QString origin = originName(pendingOrigin);
        // Cleared before the signal goes out, so that a command sent from a connected slot can set
        // its own origin and keep it.
        pendingOrigin = NoOrigin;
        LINK_DEBUG << "[DeviceUartManager] 通用应答 rsp_code:" << code << "origin:" << origin
                   << "deviceId:" << deviceDid;
        emit deviceGeneralReply(deviceDid, code, origin);
    } else if (packet.type == ZvProtocol::TYPE_DEVICE_INFO_REPLY) {
        // Updated ahead of the signal, so that a slot which reads the cache finds the new values.
        ZvProtocol::updateGlobalDeviceInfoCache(packet.payload);
        LINK_DEBUG << QStringLiteral("[DeviceInfo] 设备 %1 信息:\n%2")
                          .arg(deviceDid, ZvProtocol::formatDeviceInfoPayload(packet.payload));
        emit deviceInfoPayloadReceived(deviceDid, packet.payload);
    } else {
        logOddInput(QStringLiteral("忽略未知类型的数据包, TYPE: %1").arg(packet.type));
    }
}

// Unexpected input is logged a few times per session; a babbling peer must not flood the log.
void DeviceUartManager::logOddInput(const QString &what)
{
    if (oddInputLogged >= kOddInputLogLimit)
        return;
    ++oddInputLogged;
    LINK_WARN << "[DeviceUartManager]" << what << "设备ID:" << deviceDid
              << (oddInputLogged == kOddInputLogLimit ? "(本次连接不再记录此类消息)" : "");
}

bool DeviceUartManager::isValidSerialPortName(const QString &text)
{
    return UartManager::isValidSerialPortName(text);
}

// Only fills portName and baudRate; no port is opened. False means that the lookup gave no result.
// An empty device id, a device without a row and a row without a usable port all return true and
// leave both members as they were.
bool DeviceUartManager::loadUartConfigFromDb()
{
    if (deviceDid.isEmpty()) {
        LINK_DEBUG << "[DeviceUartManager] 设备ID为空，无法加载串口配置";
        return true;
    }
    const std::optional<DeviceRecord> row = DBManager::instance()->findDevice(deviceDid);
    if (!row)
        return false;
    if (row->isEmpty()) {
        LINK_DEBUG << "[DeviceUartManager] 数据库中未找到设备配置，设备可能尚未初始化，设备ID:" << deviceDid;
        return true;
    }
    const QString port = row->value(DeviceColumn::uartPort).toString();
    const int rate = row->value(DeviceColumn::baudRate).toInt();
    // A stored rate below 1 makes the whole pair count as unset, even when a port name is there.
    if (port.isEmpty() || rate < 1) {
        LINK_DEBUG << "[DeviceUartManager] 数据库中的串口配置为空，等待用户手动设置，设备ID:" << deviceDid;
        return true;
    }
    LINK_DEBUG << "[DeviceUartManager] 从数据库加载串口配置:" << logSafe(port) << "波特率:" << rate
               << "设备ID:" << deviceDid;
    portName = port;
    baudRate = rate;
    LINK_DEBUG << "[DeviceUartManager] 串口配置已加载，等待用户操作或数据发送，设备ID:" << deviceDid;
    return true;
}

// A failed write is only logged and not returned; storesConfig is the way to learn whether the
// pair was stored.
void DeviceUartManager::saveUartConfigToDb(const QString &name, int rate)
{
    if (deviceDid.isEmpty()) {
        LINK_DEBUG << "[DeviceUartManager] 设备ID为空，无法保存配置";
        return;
    }
    if (!isValidSerialPortName(name)) {
        LINK_DEBUG << "[DeviceUartManager] 无效的串口名称，不保存到数据库:" << logSafe(name);
        return;
    }
    if (DBManager::instance()->setDeviceKeys(deviceDid,
                                             {{DeviceColumn::uartPort, name}, {DeviceColumn::baudRate, rate}}))
        LINK_DEBUG << "[DeviceUartManager] 串口配置已保存到数据库:" << logSafe(name) << "波特率:" << rate
                   << "设备ID:" << deviceDid;
    else
        LINK_WARN << "[DeviceUartManager] 串口配置保存到数据库失败，设备ID:" << deviceDid;
}

// Reads the row again and compares it with the pair the link uses now, so it also notices a save
// that was skipped or failed earlier.
bool DeviceUartManager::storesConfig() const
{
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(deviceDid);
    const bool stored = row.value(DeviceColumn::uartPort).toString() == portName
        && row.value(DeviceColumn::baudRate).toInt() == baudRate;
    if (!stored)
        LINK_WARN << "[DeviceUartManager] 串口配置未能写入数据库:" << logSafe(portName) << baudRate
                  << "设备ID:" << deviceDid;
    return stored;
}

QString DeviceUartManager::notStoredText(bool portChosen) const
{
    return portChosen ? QStringLiteral("串口%1已打开，但未能保存：写入设置失败").arg(portName)
                      : QStringLiteral("波特率%1已生效，但未能保存：写入设置失败").arg(baudRate);
}

bool DeviceUartManager::updateUartConfig(const QString &name, int rate)
{
    return applyConfig(name, rate, false);
}

bool DeviceUartManager::updateUartConfigByUser(const QString &name, int rate)
{
    return applyConfig(name, rate, true);
}

// Makes one attempt and returns true only when the port was opened by it. The registry calls it
// again after later port changes for as long as lostPort stays set.
bool DeviceUartManager::reopenLostPort()
{
    if (opening)
        return false;
    QStringList present;
    for (const SerialPortEntry &entry : SerialPortCatalog::availablePorts())
        present << entry.portName;
    if (!shouldReopenLostPort(lostPort, serialPort && serialPort->isOpen(), present))
        return false;
    // A copy is needed: openSerialPort takes the name by reference and empties lostPort before
    // finishOpen uses that name, so passing lostPort.name itself would hand finishOpen an empty
    // string.
    const LostPort wanted = lostPort;
    LINK_DEBUG << "[DeviceUartManager] 重新打开丢失的串口:" << logSafe(wanted.name) << "波特率:" << wanted.baudRate
               << "设备ID:" << deviceDid;
    if (openSerialPortAutomatically(wanted.name, wanted.baudRate))
        return true;
    // A failed attempt does not end the wait; the port is tried again after the next change.
    lostPort = wanted;
    return false;
}

// Opens first and stores afterwards, so a port that does not open is not written to the database
// here. byUser changes only the wording of the log lines.
bool DeviceUartManager::applyConfig(const QString &name, int requestedRate, bool byUser)
{
    LINK_DEBUG << (byUser ? "[DeviceUartManager] 用户手动设置串口配置:" : "[DeviceUartManager] 更新串口配置:")
               << logSafe(name) << "波特率:" << requestedRate << "设备ID:" << deviceDid;
    // This check accepts a display text as well, but isPortPresent and the open want the pure
    // name, so callers have to cut the text before they call.
    if (!isValidSerialPortName(name)) {
        LINK_DEBUG << (byUser ? "[DeviceUartManager] 用户选择了无效的串口名称，跳过配置更新:"
                              : "[DeviceUartManager] 无效的串口名称，跳过配置更新:")
                   << logSafe(name);
        return false;
    }
    // The port opens at the default rate for any rate of 0 or less; that rate is the one stored,
    // so that the next start finds a usable configuration.
    const int rate = requestedRate > 0 ? requestedRate : DEFAULT_BAUD_RATE;
    const bool held = serialPort && serialPort->isOpen();
    // The pair already in use is neither opened nor stored again, and the result tells only
    // whether its port is open. lostPort is kept in that case, because the user has not moved to
    // another port.
    if (name == portName && rate == baudRate)
        return held;
    lostPort = LostPort();   // chosen away from
    // Copied before the attempt, since openSerialPort may change both members and takes the name
    // by reference.
    const QString heldName = portName;
    const int heldRate = baudRate;
    // The stored port, the open port and the status stay in step: a choice that does not open
    // leaves the link as it was.
    if (held && !isPortPresent(name)) {
        LINK_WARN << "[DeviceUartManager] 所选串口当前未枚举到，保留现有连接:" << logSafe(name)
                  << "现有:" << logSafe(heldName) << "设备ID:" << deviceDid;
        // Leaving before openSerialPort matters: for a name that is not listed it would set the
        // status to disconnected while the old port is still open.
        return false;
    }
    if (!openSerialPort(name, rate)) {
        if (held) {
            LINK_WARN << "[DeviceUartManager] 所选串口打开失败，恢复原串口:" << logSafe(heldName)
                      << "设备ID:" << deviceDid;
            // The old port was closed before the new one was tried, so going back takes a full
            // open, with a new session and the releases that the close kept.
            openSerialPort(heldName, heldRate);
        }
        return false;
    }
    saveUartConfigToDb(name, rate);
    if (byUser)
        LINK_DEBUG << "[DeviceUartManager] 用户设置已保存到数据库，设备ID:" << deviceDid;
    // Follows the save, so a slot that reads the database finds the new pair if the write went
    // through.
    emit uartConfigChanged(name, rate);
    return true;
}

bool DeviceUartManager::sendUdiskSetDirection(quint8 direction)
{
    return sendCommand(UdiskSetOrigin, ZvProtocol::createUdiskSetPacket(direction, 0),
                       "[DeviceUartManager] sendUdiskSetDirection 发送失败 deviceId:");
}

bool DeviceUartManager::sendMouseAutoMoveSet(bool enable)
{
    return sendCommand(MouseAutoMoveOrigin, ZvProtocol::createMouseAutoMoveSetPacket(enable, 0),
                       "[DeviceUartManager] sendMouseAutoMoveSet 发送失败 deviceId:");
}

bool DeviceUartManager::sendDeviceRestart()
{
    return sendCommand(RestartOrigin, ZvProtocol::createDeviceRestartPacket(0),
                       "[DeviceUartManager] sendDeviceRestart 发送失败 deviceId:");
}

// dispatchPacket gets only a code from a general reply, so the command it answers has to be
// remembered here. If a restart is refused by a full queue while a UDISK_SET reply is still due,
// the origin goes back to UDISK_SET, and that reply is still reported under the right name.
bool DeviceUartManager::sendCommand(Origin origin, const QByteArray &packet, const char *failureWarning)
{
    const int earlier = std::exchange(pendingOrigin, origin);
    if (!packet.isEmpty() && sendData(packet))
        return true;
    // Refused by a full queue on a link still up, it never went out: the reply still due is the
    // earlier command's. A closed link, or one a failed write ended, leaves none due.
    pendingOrigin = serialPort && serialPort->isOpen() ? earlier : int(NoOrigin);
    LINK_WARN << failureWarning << deviceDid;
    return false;
}

// ---------------------------------------------------------------------------------------------
// UartManager

UartManager *UartManager::instance()
{
    // The reply cache must outlive the registry, whose managers clear it while they close.
    ZvProtocol::globalCachedUdiskDir();
    // Local statics are destroyed in the reverse order of their construction, so the cache touched
    // just above goes after the registry.
    static UartManager registry;
    return &registry;
}

UartManager::UartManager()
{
    LINK_DEBUG << "[UartManager] 全局UART管理器已创建";
}

// The managers are children of the registry, but ~QObject would delete them only after the
// registry's own members are gone. Deleting them here lets them close their ports and send their
// last signals while those members still exist.
UartManager::~UartManager()
{
    for (DeviceUartManager *manager : std::as_const(deviceManagers))
        delete manager;
    deviceManagers.clear();
    LINK_DEBUG << "[UartManager] 全局UART管理器已销毁";
}

// Makes the manager on first use and gives the same one afterwards. The registry owns it: the
// pointer holds until removeDeviceUartManager is called for that id or the registry ends.
DeviceUartManager *UartManager::getDeviceUartManager(const QString &did)
{
    if (DeviceUartManager *manager = deviceManagers.value(did))
        return manager;
    auto *manager = new DeviceUartManager(did, this);
    deviceManagers.insert(did, manager);
    connect(manager, &DeviceUartManager::portLost, this, &UartManager::watchForLostPort);
    connect(manager, &DeviceUartManager::portAwaited, this, &UartManager::watchForLostPort);
    LINK_DEBUG << "[UartManager] 创建新的设备UART管理器，设备ID:" << did;
    // Reads the stored pair only; the port stays closed until something asks for it to be opened.
    manager->loadUartConfigFromDb();
    return manager;
}

void UartManager::removeDeviceUartManager(const QString &did)
{
    // Taken out of the map before it is deleted, so that a slot run by its closing port cannot
    // find a manager that is half destroyed.
    DeviceUartManager *manager = deviceManagers.take(did);
    if (!manager)
        return;
    delete manager;
    LINK_DEBUG << "[UartManager] 移除设备UART管理器，设备ID:" << did;
}

void UartManager::reopenLostPorts()
{
    for (DeviceUartManager *manager : std::as_const(deviceManagers)) {
        if (manager->hasLostPort())
            manager->reopenLostPort();
    }
}

void UartManager::watchForLostPort()
{
    // The watcher is made at the first lost or awaited port and then kept. Each change it reports
    // starts a timer of its own, so three changes in a row give three tries; once the port is open
    // again, the later ones find no lost port.
    if (!portWatcher) {
        portWatcher = new SerialPortWatcher(this);
        connect(portWatcher, &SerialPortWatcher::portsChanged, this,
                [this] { QTimer::singleShot(kPortSettleMs, this, &UartManager::reopenLostPorts); });
    }
    portWatcher->watchFolders();
    // A port whose node stays (a device reset as the machine wakes hangs its line up) or is back
    // before the watch began changes no folder: it is tried as after a change.
    QTimer::singleShot(kPortSettleMs, this, &UartManager::reopenLostPorts);
}

// Fills cachedPorts, or leaves it empty when the listing fails or takes too long, so that an older
// list does not stand in for a failed one.
void UartManager::preloadSerialPorts()
{
    LINK_DEBUG << "[UartManager] 开始预加载串口列表...";
    QElapsedTimer clock;
    clock.start();
    try {
        cachedPorts = getAvailableSerialPorts();
    } catch (const std::exception &e) {
        LINK_WARN << "[UartManager] 预加载串口列表时发生异常:" << e.what();
        cachedPorts.clear();
        return;
    } catch (...) {
        LINK_WARN << "[UartManager] 预加载串口列表时发生未知异常";
        cachedPorts.clear();
        return;
    }
    if (clock.elapsed() > kSlowListingMs) {
        LINK_WARN << "[UartManager] 预加载串口列表超时";
        cachedPorts.clear();
        return;
    }
    LINK_DEBUG << "[UartManager] 串口列表预加载完成，共找到" << cachedPorts.size() << "个串口";
}

// Returns display texts, not pure names, for the USB serial ports in the catalog's order;
// firstFreeZvCdcPort picks the first match, so that order matters. An exception ends the listing
// with what was gathered so far, while a slow listing returns nothing.
QStringList UartManager::getAvailableSerialPorts()
{
    QStringList result;
    try {
        QElapsedTimer clock;
        clock.start();
        const QList<SerialPortEntry> ports = SerialPortCatalog::availablePorts();
        if (clock.elapsed() > kSlowListingMs) {
            LINK_WARN << "[UartManager] 获取串口列表超时，可能系统串口服务异常";
            return {};
        }
        for (const SerialPortEntry &port : ports) {
            if (SerialPortCatalog::isUsbSerialName(port.portName)) {
                result.append(formatPortDisplayName(port));
                LINK_DEBUG << "[UartManager] 找到串口:" << logSafe(result.last());
            } else {
                LINK_DEBUG << "[UartManager] 跳过非USB串口:" << logSafe(port.portName) << logSafe(port.description);
            }
        }
    } catch (const std::exception &e) {
        LINK_WARN << "[UartManager] 获取串口列表时发生异常:" << e.what();
    } catch (...) {
        LINK_WARN << "[UartManager] 获取串口列表时发生未知异常";
    }
    if (result.isEmpty())
        LINK_DEBUG << SerialPortCatalog::noUsbSerialPortLine();
    return result;
}

// Judges the form of the name and not whether the port is there. Pure names and display texts both
// pass, since the part from " (" on is cut off first.
bool UartManager::isValidSerialPortName(const QString &text)
{
    if (text.isEmpty() || placeholderTexts().contains(text))
        return false;
    return SerialPortCatalog::isUsbSerialName(UartManager::portNamePartOfDisplayItem(text));
}

QString UartManager::formatPortDisplayName(const QSerialPortInfo &info)
{
    return formatPortDisplayName(SerialPortCatalog::entryFromInfo(info));
}

// Builds "ttyACM0 (ZV CDC - Maker - 123)" from name, description, manufacturer and serial number.
// Without a description only the name is returned, even when the other two are known.
QString UartManager::formatPortDisplayName(const SerialPortEntry &entry)
{
    QString text = entry.portName;
    if (entry.description.isEmpty())
        return text;
    text += QLatin1String(" (") + entry.description;
    if (!entry.manufacturer.isEmpty())
        text += QLatin1String(" - ") + entry.manufacturer;
    if (!entry.serialNumber.isEmpty())
        text += QLatin1String(" - ") + entry.serialNumber;
    return text + QLatin1Char(')');
}

// For "ttyACM0 (ZV CDC)" the cut is at 7, which leaves "ttyACM0". A text without " (", or one that
// begins with it, comes back whole, so a text that is not empty never turns into an empty name.
QString UartManager::portNamePartOfDisplayItem(const QString &text)
{
    const qsizetype cut = text.indexOf(QLatin1String(" ("));
    return cut >= 1 ? text.left(cut) : text;
}

QString UartManager::purePortNameFromDisplayItem(const QString &text)
{
    return portNamePartOfDisplayItem(text).trimmed();
}

// Takes no account of other devices, unlike findFreeZvCdcPortName: the list of taken ports is
// empty.
QString UartManager::findFirstZvCdcPortName()
{
    instance();
    return firstFreeZvCdcPort(getAvailableSerialPorts(), {});
}

// A port counts as taken when it is stored for one of the other devices, when another manager has
// it open, or when its USB device is known to differ from this device's camera. The first free
// port in listing order is returned.
QString UartManager::findFreeZvCdcPortName(const QString &did, const QStringList &presentDids)
{
    QStringList taken = DBManager::instance()->portsOfOtherDevices(did, presentDids);
    for (auto it = deviceManagers.cbegin(); it != deviceManagers.cend(); ++it) {
        const DeviceUartManager *manager = it.value();
        // Another manager's portName counts only while its port is open, since the name may have
        // been loaded from the database and never used.
        if (it.key() != did && manager->serialPort && manager->serialPort->isOpen())
            taken << manager->portName;
    }
    const QStringList ports = getAvailableSerialPorts();
    // Asked once and passed on, so the loop does not look up the camera again for each port.
    // Without a cameraIdentityOf function the identity is empty, and no port is ruled out by its
    // USB device.
    const QByteArray camera = cameraIdentityOf ? cameraIdentityOf(did) : QByteArray();
    for (const QString &port : ports) {
        const QString name = purePortNameFromDisplayItem(port);
        if (isAnotherDevicesPort(did, name, camera))
            taken << name;
    }
    return firstFreeZvCdcPort(ports, taken);
}

// Without a cameraIdentityOf function the answer is false, so automatic opens go ahead.
bool UartManager::isAnotherDevicesPort(const QString &did, const QString &portName) const
{
    return cameraIdentityOf && isAnotherDevicesPort(did, portName, cameraIdentityOf(did));
}

bool UartManager::isAnotherDevicesPort(const QString &did, const QString &portName, const QByteArray &camera)
{
    const QByteArray port = usbDeviceOfSerialPort(cameraSysfsRoot(), portName);
    // A port whose USB device cannot be told, such as a pseudo-terminal, is not held to be
    // another's, so it can still be opened automatically.
    if (port.isEmpty() || !isPortOfAnotherUsbDevice(port, camera))
        return false;
    LINK_WARN << "[UartManager] 串口属于另一USB设备，不自动打开:" << logSafe(portName)
              << "串口USB设备:" << logSafe(port) << "相机USB设备:" << logSafe(usbDeviceOfIdentity(camera))
              << "设备ID:" << did;
    return true;
}
