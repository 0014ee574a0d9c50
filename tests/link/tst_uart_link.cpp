// The per-device serial link against the simulated device on a pseudo-terminal.
#include "link/dbmanager.h"
#include "link/serial_frame_writer.h"
#include "link/uart_manager.h"
#include "link/zvprotocol.h"
#include "platform/core/serialportcatalog.h"

#include "env/store_lock.h"
#include "fixtures/devsim/devicesimulator.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Counts the link's log lines; messages still reach Qt Test's own handler.
struct LogCounter
{
    static inline QtMessageHandler previous = nullptr;
    static inline QStringList lines;
    static inline int warnings = 0;

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.startsWith(QLatin1String("[DeviceUartManager]"))) {
            lines.append(message);
            if (type == QtWarningMsg)
                ++warnings;
        }
        if (previous)
            previous(type, context, message);
    }
    static void reset()
    {
        lines.clear();
        warnings = 0;
    }
    static int count(const QString &part)
    {
        return int(
            std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(part); }));
    }
};

const QString kStatusLine = QStringLiteral("[DeviceUartManager] 串口状态更新:");

// The sentinel for a link that must have stopped listening: bytes written on a port of a second
// simulated device and read there, each step through the event loop. A hung-up port that is still
// open is ready at every turn of the loop, so by then its reports have been served.
bool eventLoopSentinel()
{
    DeviceSimulator other;
    if (!other.start())
        return false;
    QSerialPort port(other.portPath());
    if (!port.open(QIODevice::ReadWrite))
        return false;
    QSignalSpy bytes(&other, &DeviceSimulator::bytesReceived);
    return port.write("hello") == 5 && bytes.wait(2000);
}

}   // namespace

class TstUartLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void greetingThenInfoQuery();
    void infoReplyDispatch_data();
    void infoReplyDispatch();
    void commandReplies_data();
    void commandReplies();
    void replyOrigins();
    void refusedCommandLeavesTheEarlierOneWaiting_data();
    void refusedCommandLeavesTheEarlierOneWaiting();
    void reopenRules();
    void secondOpenOperation();
    void openFailures_data();
    void openFailures();
    void staleBytesDroppedOnReopen_data();
    void staleBytesDroppedOnReopen();
    void badInputIsLoggedBoundedly();
    void sendDataFailures();
    void fullLineIsBackPressure();
    void frameWriterRefusedWhileTheDeviceReadsNothing();
    void framesWaitBehindTheFrameWriter_data();
    void framesWaitBehindTheFrameWriter();
    void hangUpThenReconnect();
    void lostPortChosenAwayFromStaysClosed_data();
    void lostPortChosenAwayFromStaysClosed();
    void lostPortStillListedOpensAgain();
    void userConfigIsStored();
    void choiceWhileTheStoreIsLockedKeepsTheRow();
    void refusedChoiceLeavesTheLink_data();
    void refusedChoiceLeavesTheLink();
    void loadStoredConfig_data();
    void loadStoredConfig();

private:
    QString exposePort();
    void openLink(DeviceUartManager &link, int rate = DEFAULT_BAUD_RATE);
    // Opened, with the query after the greeting answered and out of the way.
    void openLinkPastInfoQuery(DeviceUartManager &link);
    DeviceRecord row(const QString &did) { return DBManager::instance()->getDeviceByDid(did); }

    QTemporaryDir m_dir;
    std::unique_ptr<DeviceSimulator> m_sim;
};

void TstUartLink::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("link.db"))));
    LogCounter::previous = qInstallMessageHandler(LogCounter::handler);
}

void TstUartLink::init()
{
    m_sim = std::make_unique<DeviceSimulator>();
    QVERIFY(m_sim->start());
    exposePort();
    LogCounter::reset();
}

void TstUartLink::cleanup()
{
    m_sim.reset();
    ZvProtocol::clearGlobalDeviceInfoCache();
}

// The pseudo-terminal stands for the device's CDC port.
QString TstUartLink::exposePort()
{
    qputenv(SerialPortCatalog::kExtraPortsVariable, (m_sim->portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
    return m_sim->portPath();
}

void TstUartLink::openLink(DeviceUartManager &link, int rate)
{
    QSignalSpy hello(m_sim.get(), &DeviceSimulator::helloReceived);
    QVERIFY(link.openSerialPort(m_sim->portPath(), rate));
    QVERIFY(hello.wait(2000));
}

void TstUartLink::openLinkPastInfoQuery(DeviceUartManager &link)
{
    QSignalSpy info(&link, &DeviceUartManager::deviceInfoPayloadReceived);
    openLink(link);
    QVERIFY(info.wait(2000));
}

namespace {

// Sends count letters one write each: what the link took, up to the first it refused.
QByteArray sendLetters(DeviceUartManager &link, int count)
{
    QByteArray sent;
    for (int i = 0; i < count; ++i) {
        const QByteArray byte(1, char('a' + i % 26));
        if (!link.sendData(byte))
            break;
        sent += byte;
    }
    return sent;
}

}   // namespace

void TstUartLink::greetingThenInfoQuery()
{
    DeviceUartManager link(QStringLiteral("did-greet"));
    QCOMPARE(link.statusText, QStringLiteral("未连接"));
    QSignalSpy info(&link, &DeviceUartManager::deviceInfoPayloadReceived);
    openLink(link);
    QVERIFY(link.connected);
    QCOMPARE(link.statusText, QStringLiteral("串口%1已连接").arg(m_sim->portPath()));
    QCOMPARE(link.portName, m_sim->portPath());
    QCOMPARE(link.baudRate, DEFAULT_BAUD_RATE);
    QCOMPARE(m_sim->rawReceived(), QByteArrayLiteral("hello"));

    QVERIFY(info.wait(2000));
    const QList<SimPacket> packets = m_sim->receivedPackets();
    QCOMPARE(packets.size(), 1);
    QCOMPARE(packets[0].raw, ZvProtocol::createDeviceInfoQueryPacket(0));
    const qint64 gapMs = (packets[0].receivedNs - m_sim->helloTimesNs().first()) / 1000000;
    QVERIFY2(gapMs >= 90 && gapMs < 1000, qPrintable(QString::number(gapMs)));

    QCOMPARE(info.size(), 1);
    QCOMPARE(info[0][0].toString(), QStringLiteral("did-greet"));
    QCOMPARE(info[0][1].toByteArray(), DevSimCodec::buildDeviceInfoPayload(m_sim->deviceInfo()));
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), 1);
}

// How the device's reply reaches the link, and how many information signals it must give.
void TstUartLink::infoReplyDispatch_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QByteArray>("junk");
    QTest::addColumn<bool>("badChecksum");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole") << 1 << false << QByteArray() << false << 1 << 1;
    QTest::newRow("split in three reads") << 3 << false << QByteArray() << false << 1 << 1;
    QTest::newRow("two in one read") << 1 << true << QByteArray() << false << 1 << 2;
    QTest::newRow("junk and a false head first") << 1 << false << QByteArray("\x01\x57\xab\x57", 4) << false << 1 << 1;
    QTest::newRow("bad checksum") << 1 << false << QByteArray() << true << 1 << 0;
    QTest::newRow("channel 0") << 1 << false << QByteArray() << false << 0 << 0;
    QTest::newRow("channel 2") << 1 << false << QByteArray() << false << 2 << 0;
}

void TstUartLink::infoReplyDispatch()
{
    QFETCH(int, pieces);
    QFETCH(bool, merge);
    QFETCH(QByteArray, junk);
    QFETCH(bool, badChecksum);
    QFETCH(int, channel);
    QFETCH(int, expected);

    DeviceUartManager link(QStringLiteral("did-dispatch"));
    QSignalSpy info(&link, &DeviceUartManager::deviceInfoPayloadReceived);
    openLink(link);
    QVERIFY(info.wait(2000));
    info.clear();

    m_sim->setSplitReplies(pieces);
    m_sim->setMergeReplies(merge);
    m_sim->setLeadingJunk(junk);
    m_sim->setBadChecksum(badChecksum);
    m_sim->setReplyChannel(channel);
    QSignalSpy written(m_sim.get(), &DeviceSimulator::replyWritten);
    link.sendDeviceInfoRequest();
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), pieces, 2000);

    // A plain reply afterwards: once its signal is in, every byte before it has been handled.
    m_sim->setSplitReplies(1);
    m_sim->setMergeReplies(false);
    m_sim->setLeadingJunk({});
    m_sim->setBadChecksum(false);
    m_sim->setReplyChannel(1);
    m_sim->setDeviceInfoLength(30);
    link.sendDeviceInfoRequest();
    QTRY_VERIFY_WITH_TIMEOUT(!info.isEmpty() && info.last()[1].toByteArray().size() == 30, 2000);
    QCOMPARE(info.size(), expected + 1);
    for (int i = 0; i < expected; ++i)
        QCOMPARE(info[i][1].toByteArray().size(), DevSimCodec::kDeviceInfoPayloadSize);
    QVERIFY(link.connected);
}

void TstUartLink::commandReplies_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<int>("responseCode");
    QTest::newRow("U-disk to host") << 0 << 3 << QByteArray("\x02", 1) << "UDISK_SET" << 0;
    QTest::newRow("jiggle on") << 1 << 11 << QByteArray("\x01", 1) << "MOUSE_AUTO_MOVE_SET" << 0;
    QTest::newRow("jiggle refused") << 1 << 11 << QByteArray("\x01", 1) << "MOUSE_AUTO_MOVE_SET" << 7;
    QTest::newRow("restart") << 2 << 10 << QByteArray("\x01\x00\x00\x00", 4) << "ACT_SET" << 0;
}

void TstUartLink::commandReplies()
{
    QFETCH(int, command);
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, origin);
    QFETCH(int, responseCode);

    DeviceUartManager link(QStringLiteral("did-cmd"));
    openLink(link);
    m_sim->setGeneralResponseCode(quint8(responseCode));
    QSignalSpy reply(&link, &DeviceUartManager::deviceGeneralReply);
    if (command == 0)
        QVERIFY(link.sendUdiskSetDirection(2));
    else if (command == 1)
        QVERIFY(link.sendMouseAutoMoveSet(true));
    else
        QVERIFY(link.sendDeviceRestart());
    QVERIFY(reply.wait(2000));

    QCOMPARE(reply.size(), 1);
    QCOMPARE(reply[0][0].toString(), QStringLiteral("did-cmd"));
    QCOMPARE(reply[0][1].value<unsigned char>(), quint8(responseCode));
    QCOMPARE(reply[0][2].toString(), origin);
    const SimPacket sent = m_sim->receivedPackets().last();
    QCOMPARE(int(sent.type), type);
    QCOMPARE(sent.payload, payload);
    QCOMPARE(sent.channel, quint8(1));
    QCOMPARE(sent.sequence, 0u);
    if (command == 0)
        QCOMPARE(m_sim->deviceInfo().udiskDirection, quint8(2));
    if (command == 1)
        QCOMPARE(m_sim->deviceInfo().mouseAutoMove, quint8(responseCode == 0 ? 1 : 0));
}

// One command waits for a reply at a time: the newest names the next reply, later ones go unnamed.
void TstUartLink::replyOrigins()
{
    DeviceUartManager link(QStringLiteral("did-origins"));
    QSignalSpy reply(&link, &DeviceUartManager::deviceGeneralReply);

    QTest::ignoreMessage(QtWarningMsg, "[DeviceUartManager] sendDeviceRestart 发送失败 deviceId: did-origins");
    QVERIFY(!link.sendDeviceRestart());   // closed link: nothing left waiting
    openLink(link);
    m_sim->sendRaw(DevSimCodec::buildGeneralReply(1, 0, 4));
    QVERIFY(reply.wait(2000));
    QCOMPARE(reply[0][2].toString(), QString());

    link.sendUdiskSetDirection(1);
    link.sendMouseAutoMoveSet(false);
    QTRY_COMPARE_WITH_TIMEOUT(reply.size(), 3, 2000);
    QCOMPARE(reply[1][2].toString(), QStringLiteral("MOUSE_AUTO_MOVE_SET"));
    QCOMPARE(reply[2][2].toString(), QString());

    m_sim->sendRaw(DevSimCodec::buildPacket(1, 0, 0, {}));
    QTRY_COMPARE_WITH_TIMEOUT(reply.size(), 4, 2000);
    QCOMPARE(reply[3][1].value<unsigned char>(), quint8(255));
}

void TstUartLink::reopenRules()
{
    DeviceUartManager link(QStringLiteral("did-reopen"));
    QSignalSpy info(&link, &DeviceUartManager::deviceInfoPayloadReceived);
    openLink(link);
    QVERIFY(info.wait(2000));
    QSerialPort *port = link.serialPort;

    // Same port and rate: nothing happens on the wire.
    QVERIFY(link.openSerialPort(m_sim->portPath(), DEFAULT_BAUD_RATE));
    link.sendDeviceInfoRequest();
    QVERIFY(info.wait(2000));
    QCOMPARE(m_sim->helloCount(), 1);
    QCOMPARE(m_sim->receivedPackets().size(), 2);

    // Another rate: closed, reopened on the same object, greeted and asked again.
    openLink(link, 115200);
    QCOMPARE(m_sim->helloCount(), 2);
    QCOMPARE(link.baudRate, 115200);
    QCOMPARE(link.serialPort, port);
    QCOMPARE(port->baudRate(), 115200);
    QVERIFY(info.wait(2000));

    // A rate of 0 or less opens at the default rate.
    openLink(link, 0);
    QCOMPARE(link.baudRate, DEFAULT_BAUD_RATE);
    QCOMPARE(port->baudRate(), DEFAULT_BAUD_RATE);
    QVERIFY(link.connected);
}

// The second open makes a fresh port object each time and keeps no configuration.
void TstUartLink::secondOpenOperation()
{
    DeviceUartManager link(QStringLiteral("did-try"));
    QSignalSpy hello(m_sim.get(), &DeviceSimulator::helloReceived);
    QVERIFY(link.tryOpenSerialPort(m_sim->portPath(), DEFAULT_BAUD_RATE));
    QVERIFY(hello.wait(2000));
    QVERIFY(link.connected);
    QVERIFY(link.portName.isEmpty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("tryOpenSerialPort")));
    QVERIFY(!link.tryOpenSerialPort(m_sim->portPath(), DEFAULT_BAUD_RATE));
    link.forceCloseSerialPort();
    QVERIFY(!link.tryOpenSerialPort(m_dir.filePath(QStringLiteral("none")), DEFAULT_BAUD_RATE));
    QVERIFY(link.serialPort == nullptr);
    QVERIFY(link.statusText.startsWith(QStringLiteral("串口%1打开失败: ").arg(m_dir.filePath(QStringLiteral("none")))));
}

// Every failed open leaves a disconnected status; an absent port does not touch the open one.
void TstUartLink::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("stillOpen");
    QTest::newRow("empty") << ""
                           << "串口名称为空" << true;
    QTest::newRow("absent") << "/dev/pts/zv-none"
                            << "串口/dev/pts/zv-none未就绪" << true;
    QTest::newRow("listed, other letter case") << "UPPER"
                                               << "串口%1打开失败: %2" << false;
    QTest::newRow("listed, not a serial device") << "FILE"
                                                 << "串口%1打开失败: %2" << false;
}

void TstUartLink::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, status);
    QFETCH(bool, stillOpen);
    const QString file = m_dir.filePath(QStringLiteral("plain-file"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv(SerialPortCatalog::kExtraPortsVariable,
            QStringLiteral("%1=ZV CDC;%2=file").arg(m_sim->portPath(), file).toLocal8Bit());
    if (name == QLatin1String("UPPER"))
        name = m_sim->portPath().toUpper();
    if (name == QLatin1String("FILE"))
        name = file;

    DeviceUartManager link(QStringLiteral("did-fail"));
    openLink(link);
    QVERIFY(!link.openSerialPort(name, DEFAULT_BAUD_RATE));
    QVERIFY(!link.connected);
    if (status.contains(QLatin1String("%2"))) {
        QVERIFY(!link.serialPort->errorString().isEmpty());
        status = status.arg(name, link.serialPort->errorString());
    }
    QCOMPARE(link.statusText, status);
    QCOMPARE(link.serialPort != nullptr && link.serialPort->isOpen(), stillOpen);
    QCOMPARE(link.portName, m_sim->portPath());   // the configuration held stays
}

// Bytes of a packet that an earlier session left unfinished must not swallow the new session's
// replies: this header announces the largest payload the parser waits for.
void TstUartLink::staleBytesDroppedOnReopen_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("close, then open") << true;
    QTest::newRow("reopen at another rate") << false;
}

void TstUartLink::staleBytesDroppedOnReopen()
{
    QFETCH(bool, closeFirst);
    DeviceUartManager link(QStringLiteral("did-stale"));
    QSignalSpy info(&link, &DeviceUartManager::deviceInfoPayloadReceived);
    openLink(link);
    QVERIFY(info.wait(2000));

    QByteArray header = DevSimCodec::buildPacket(1, 0, 0x81, QByteArray(10, '\0')).left(ZvProtocol::HEADER_SIZE);
    const quint32 len = ZvProtocol::MAX_PAYLOAD_LENGTH;
    for (int i = 0; i < 4; ++i)
        header[13 + i] = char((len >> (8 * i)) & 0xff);
    QSignalSpy arrived(link.serialPort, &QSerialPort::readyRead);
    QVERIFY(m_sim->sendRaw(header));
    QVERIFY(arrived.wait(2000));

    if (closeFirst)
        link.closeSerialPort();
    openLink(link, closeFirst ? DEFAULT_BAUD_RATE : 115200);
    QSignalSpy reply(&link, &DeviceUartManager::deviceGeneralReply);
    link.sendUdiskSetDirection(2);
    QVERIFY(reply.wait(2000));
    QCOMPARE(reply[0][2].toString(), QStringLiteral("UDISK_SET"));
    QTRY_COMPARE_WITH_TIMEOUT(info.size(), 2, 2000);
}

// Garbage, unknown packet types and foreign channels are logged a few times, never acted on.
void TstUartLink::badInputIsLoggedBoundedly()
{
    DeviceUartManager link(QStringLiteral("did-junk"));
    QSignalSpy info(&link, &DeviceUartManager::deviceInfoPayloadReceived);
    QSignalSpy reply(&link, &DeviceUartManager::deviceGeneralReply);
    openLink(link);
    QVERIFY(info.wait(2000));
    LogCounter::reset();

    QByteArray noise;
    for (int i = 0; i < 40; ++i)
        noise += QByteArray("\x13\x37garbage", 9) + DevSimCodec::buildPacket(1, 0, 0x55, "x")
            + DevSimCodec::buildPacket(2, 0, 0, QByteArray(1, '\0'));
    QVERIFY(m_sim->sendRaw(noise));
    link.sendDeviceInfoRequest();
    QVERIFY(info.wait(2000));

    QCOMPARE(info.size(), 2);
    QCOMPARE(reply.size(), 0);
    QVERIFY(link.connected);
    QVERIFY(LogCounter::count(QStringLiteral("丢弃无法解析的字节")) >= 1);
    QVERIFY(LogCounter::count(QStringLiteral("忽略未知类型的数据包, TYPE: 85")) >= 1);
    QVERIFY2(LogCounter::warnings <= 5, qPrintable(LogCounter::lines.join('\n')));
}

void TstUartLink::sendDataFailures()
{
    DeviceUartManager link(QStringLiteral("did-send"));
    const QByteArray frame = DevSimCodec::buildKeyboardFrame(0, {0x04});
    QVERIFY(!link.sendData(frame));   // no port object yet
    openLink(link);
    QVERIFY(!link.sendData(QByteArray()));

    QSignalSpy keys(m_sim.get(), &DeviceSimulator::keyboardFrameReceived);
    QVERIFY(link.sendData(frame));
    QVERIFY(keys.wait(2000));
    QCOMPARE(m_sim->keyboardFrames().last().raw, frame);

    link.closeSerialPort();
    QVERIFY(!link.sendData(frame));

    // The peer is gone before the link has noticed: the bytes cannot leave, so it is a failure.
    openLink(link);
    m_sim->hangUp();
    QVERIFY(!link.sendData(frame));
    QVERIFY(!link.connected);
    QCOMPARE(link.statusText, QStringLiteral("串口已断开"));
    QVERIFY(!link.sendData(frame));
}

void TstUartLink::refusedCommandLeavesTheEarlierOneWaiting_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("origin");   // of the general replies that come after
    QTest::newRow("queue full") << false << QStringLiteral("UDISK_SET");
    QTest::newRow("link closed") << true << QString();
}

// A U-disk switch waits for its reply while the device reads nothing, and a later command is refused:
// by the link's full queue, it never went out, so the reply that comes is the switch's; by a closed
// link, nothing is left waiting, so the replies after its next open go unnamed.
void TstUartLink::refusedCommandLeavesTheEarlierOneWaiting()
{
    QFETCH(bool, closed);
    QFETCH(QString, origin);
    DeviceUartManager link(QStringLiteral("did-refused"));
    openLinkPastInfoQuery(link);
    QSignalSpy reply(&link, &DeviceUartManager::deviceGeneralReply);
    QVERIFY(link.sendUdiskSetDirection(1));
    if (closed) {
        link.closeSerialPort();
    } else {
        const int most = 1000000;
        QVERIFY2(sendLetters(link, most).size() < most, "the queue never filled");
    }
    QTest::ignoreMessage(QtWarningMsg, "[DeviceUartManager] sendMouseAutoMoveSet 发送失败 deviceId: did-refused");
    QVERIFY(!link.sendMouseAutoMoveSet(true));
    if (closed) {
        openLinkPastInfoQuery(link);
        QVERIFY(m_sim->sendRaw(DevSimCodec::buildGeneralReply(1, 0, 4)));
    }
    QVERIFY(reply.wait(20000));
    for (const QList<QVariant> &r : std::as_const(reply))
        QCOMPARE(r.at(2).toString(), origin);
    QVERIFY(link.connected);
}

// The device reads nothing while byte after byte is sent (the simulator reads only when the event
// loop runs): the line fills and a write finds it full. That is no error: the link stays up, and
// every byte arrives in order once the device reads again.
void TstUartLink::fullLineIsBackPressure()
{
    DeviceUartManager link(QStringLiteral("did-full"));
    openLinkPastInfoQuery(link);
    QSignalSpy lost(&link, &DeviceUartManager::portLost);
    m_sim->clearRecords();
    const QByteArray sent = sendLetters(link, 60000);
    QCOMPARE(sent.size(), 60000);
    QVERIFY(LogCounter::count(QStringLiteral("设备暂未读取，数据排队等待发送")) >= 1);
    QVERIFY(link.connected);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->rawReceived().size(), sent.size(), 20000);
    QCOMPARE(m_sim->rawReceived(), sent);
    QCOMPARE(lost.count(), 0);
    QVERIFY(link.connected);
}

// A frame writer is asked for while the device reads nothing and the link still holds frames: the
// writer is refused after its wait, and the link stays up with every frame it held, which arrive
// once the device reads again.
void TstUartLink::frameWriterRefusedWhileTheDeviceReadsNothing()
{
    DeviceUartManager link(QStringLiteral("did-writer-full"));
    openLinkPastInfoQuery(link);
    QSignalSpy lost(&link, &DeviceUartManager::portLost);
    m_sim->clearRecords();
    const QByteArray sent = sendLetters(link, 60000);
    QCOMPARE(sent.size(), 60000);
    QVERIFY(link.serialPort->bytesToWrite() > 0);   // the line is full: the simulator has not read
    QVERIFY(!link.startFrameWriter());
    QVERIFY(link.connected);
    QCOMPARE(lost.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->rawReceived().size(), sent.size(), 20000);
    QCOMPARE(m_sim->rawReceived(), sent);
    QVERIFY(link.connected);
    QCOMPARE(lost.count(), 0);
    // Emptied, the link hands out its writer.
    QVERIFY(link.startFrameWriter());
    link.stopFrameWriter();
}

void TstUartLink::framesWaitBehindTheFrameWriter_data()
{
    QTest::addColumn<bool>("stopWriter");
    QTest::newRow("writer kept") << false;
    QTest::newRow("writer stopped") << true;
}

// While a frame writer is out the device reads nothing and far more than the line holds is sent:
// each send is taken, the link stays up, and every byte arrives in order once the device reads
// again, through the writer or, once it is stopped, through the port.
void TstUartLink::framesWaitBehindTheFrameWriter()
{
    QFETCH(bool, stopWriter);
    DeviceUartManager link(QStringLiteral("did-behind-writer"));
    openLinkPastInfoQuery(link);
    QSignalSpy lost(&link, &DeviceUartManager::portLost);
    const std::shared_ptr<SerialFrameWriter> writer = link.startFrameWriter();
    QVERIFY(writer);
    m_sim->clearRecords();
    const QByteArray sent = sendLetters(link, 60000);
    QCOMPARE(sent.size(), 60000);
    if (stopWriter) {
        link.stopFrameWriter();
        QVERIFY(writer->isShut());
    }
    QVERIFY(link.connected);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->rawReceived().size(), sent.size(), 20000);
    QCOMPARE(m_sim->rawReceived(), sent);
    QCOMPARE(lost.count(), 0);
    QVERIFY(link.connected);
    link.stopFrameWriter();
}

void TstUartLink::hangUpThenReconnect()
{
    DeviceUartManager link(QStringLiteral("did-hangup"));
    QSignalSpy info(&link, &DeviceUartManager::deviceInfoPayloadReceived);
    openLink(link);
    QVERIFY(info.wait(2000));
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), 1);
    LogCounter::reset();
    QSignalSpy lost(&link, &DeviceUartManager::portLost);
    QSignalSpy states(&link, &DeviceUartManager::uartStatusChanged);

    m_sim->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!link.connected, 2000);
    QCOMPARE(link.statusText, QStringLiteral("串口已断开"));
    QVERIFY(link.serialPort == nullptr);
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), -1);
    QVERIFY(ZvProtocol::globalCachedDeviceInfoPayload().isEmpty());
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("did-hangup"));
    QCOMPARE(lost.at(0).at(1).toString(), QStringLiteral("设备已断开(串口挂断)"));
    QCOMPARE(states.count(), 2);   // the error, then the end of the link
    QCOMPARE(states.at(1), (QVariantList{false, QStringLiteral("串口已断开")}));
    // The peer keeps reporting errors on a port left open; the link must have stopped listening.
    QVERIFY(eventLoopSentinel());
    QCOMPARE(LogCounter::count(QStringLiteral("[DeviceUartManager] 串口错误:")), 1);
    QCOMPARE(LogCounter::count(kStatusLine + QStringLiteral(" 已断开 串口错误: ")), 1);
    QCOMPARE(LogCounter::count(kStatusLine), 2);
    QVERIFY(!link.sendData("x"));

    QCOMPARE(lost.count(), 1);
    QVERIFY(m_sim->restart());
    exposePort();
    openLink(link);
    QVERIFY(link.connected);
    QCOMPARE(states.constLast(), (QVariantList{true, QStringLiteral("串口%1已连接").arg(m_sim->portPath())}));
    QVERIFY(link.serialPort && link.serialPort->isOpen());
    QVERIFY(info.wait(2000));
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), 1);
}

void TstUartLink::lostPortChosenAwayFromStaysClosed_data()
{
    QTest::addColumn<QString>("how");   // lost to a hang-up; awaited or refused as its camera opened
    QTest::addColumn<QString>("step");
    QTest::newRow("nothing done: it opens again") << "lost"
                                                  << "";
    QTest::newRow("another port chosen") << "lost"
                                         << "choose";
    QTest::newRow("closed") << "lost"
                            << "close";
    QTest::newRow("not listed as its camera opened: it opens once listed") << "awaited"
                                                                           << "";
    QTest::newRow("awaited, another port chosen") << "awaited"
                                                  << "choose";
    QTest::newRow("awaited, closed") << "awaited"
                                     << "close";
    QTest::newRow("listed as its camera opened, and refused: not awaited") << "refused"
                                                                           << "";
}

// A port lost to a hang-up, or a stored one not listed when its camera opened, opens once it is
// listed, unless the user chose another port or closed the link meanwhile. One that was listed
// and did not open is not awaited.
void TstUartLink::lostPortChosenAwayFromStaysClosed()
{
    QFETCH(QString, how);
    QFETCH(QString, step);
    // The device's stable path, as its by-id link is.
    const QString port = m_dir.filePath(QStringLiteral("lost-port"));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QFile::remove(port);
    QVERIFY(QFile::link(m_sim->portPath(), port));
    qputenv(SerialPortCatalog::kExtraPortsVariable, (port + "=ZV CDC;" + elsewhere + "=ZV CDC").toLocal8Bit());
    DeviceUartManager link(QStringLiteral("did-chosen-away"));
    if (how == QLatin1String("lost")) {
        QSignalSpy hello(m_sim.get(), &DeviceSimulator::helloReceived);
        QVERIFY(link.openSerialPort(port, DEFAULT_BAUD_RATE));
        QVERIFY(hello.wait(2000));
        m_sim->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!link.connected, 2000);
        QVERIFY(link.hasLostPort());
        // Gone from the list, as a device's by-id link goes (the old pty's number may be handed to
        // another test's pty meanwhile).
        QFile::remove(port);
    } else {
        QFile::remove(port);
        if (how == QLatin1String("refused")) {
            QFile notALine(port);   // listed, and no serial line
            QVERIFY(notALine.open(QIODevice::WriteOnly));
        }
        QVERIFY(!link.openStoredPortAutomatically(port, DEFAULT_BAUD_RATE));
        QCOMPARE(link.hasLostPort(), how == QLatin1String("awaited"));
    }
    QVERIFY(!link.reopenLostPort());   // not listed, or not awaited: nothing to open
    if (step == QLatin1String("choose"))
        QVERIFY(!link.updateUartConfigByUser(elsewhere, DEFAULT_BAUD_RATE));
    else if (step == QLatin1String("close"))
        link.closeSerialPort();
    // The device comes back on the same path.
    QVERIFY(m_sim->restart());
    QFile::remove(port);
    QVERIFY(QFile::link(m_sim->portPath(), port));
    const bool opens = step.isEmpty() && how != QLatin1String("refused");
    QCOMPARE(link.reopenLostPort(), opens);
    QCOMPARE(link.connected, opens);
}

// A line hung up while its port stays listed (a device reset as the machine wakes keeps its node),
// or that is back before the loss is seen, changes none of the watched folders: the registry's
// link opens it again by itself all the same.
void TstUartLink::lostPortStillListedOpensAgain()
{
    // The listed path leads to the device through a link in a folder of its own, which is not
    // watched: pointing it at the next device changes nothing where the ports are listed.
    const QString node = m_dir.filePath(QStringLiteral("node/port"));
    const QString port = m_dir.filePath(QStringLiteral("kept-port"));
    QVERIFY(QDir().mkpath(QFileInfo(node).absolutePath()));
    QFile::remove(node);
    QFile::remove(port);
    QVERIFY(QFile::link(m_sim->portPath(), node));
    QVERIFY(QFile::link(node, port));
    qputenv(SerialPortCatalog::kExtraPortsVariable, (port + "=ZV CDC").toLocal8Bit());
    const QString did = QStringLiteral("did-still-listed");
    DeviceUartManager *link = UartManager::instance()->getDeviceUartManager(did);
    QSignalSpy lost(link, &DeviceUartManager::portLost);
    QSignalSpy hello(m_sim.get(), &DeviceSimulator::helloReceived);
    QVERIFY(link->openSerialPort(port, DEFAULT_BAUD_RATE));
    QVERIFY(hello.wait(2000));

    DeviceSimulator next;
    QVERIFY(next.start());
    QFile::remove(node);
    QVERIFY(QFile::link(next.portPath(), node));
    m_sim->hangUp();
    QVERIFY(lost.wait(5000));
    QTRY_VERIFY_WITH_TIMEOUT(link->connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(next.helloCount(), 1, 5000);
    QCOMPARE(link->portName, port);
    QCOMPARE(lost.count(), 1);
    UartManager::instance()->removeDeviceUartManager(did);
}

void TstUartLink::userConfigIsStored()
{
    const QString did = QStringLiteral("did-user");
    DBManager::instance()->insertOrUpdateDevice(
        {{"did", did}, {"device_name", "Cam"}, {"cursor_correction_enabled", 1}});
    DeviceUartManager link(did);
    QSignalSpy changed(&link, &DeviceUartManager::uartConfigChanged);
    QSignalSpy hello(m_sim.get(), &DeviceSimulator::helloReceived);
    const QString path = m_sim->portPath();

    link.updateUartConfigByUser(path, 115200);
    QVERIFY(hello.wait(2000));
    QCOMPARE(row(did).value("uart_port").toString(), path);
    QCOMPARE(row(did).value("baud_rate").toInt(), 115200);
    QCOMPARE(row(did).value("device_name").toString(), QStringLiteral("Cam"));
    QCOMPARE(row(did).value("cursor_correction_enabled").toInt(), 1);
    QCOMPARE(link.serialPort->baudRate(), 115200);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][1].toInt(), 115200);

    // The configuration held: nothing, even with the port closed.
    link.closeSerialPort();
    link.updateUartConfigByUser(path, 115200);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!link.serialPort->isOpen());

    // A rate of 0 opens at the default rate, and that rate is what the next start reads.
    link.updateUartConfigByUser(path, 0);
    QVERIFY(hello.wait(2000));
    QCOMPARE(link.baudRate, DEFAULT_BAUD_RATE);
    QCOMPARE(row(did).value("baud_rate").toInt(), DEFAULT_BAUD_RATE);
    QCOMPARE(changed.last()[1].toInt(), DEFAULT_BAUD_RATE);
    DeviceUartManager nextStart(did);
    nextStart.loadUartConfigFromDb();
    QCOMPARE(nextStart.portName, path);
    QCOMPARE(nextStart.baudRate, DEFAULT_BAUD_RATE);

    // Placeholder texts are never stored or opened.
    link.updateUartConfigByUser(QStringLiteral("请选择串口"), 9600);
    link.saveUartConfigToDb(QStringLiteral("请选择串口"), 9600);
    QCOMPARE(row(did).value("uart_port").toString(), path);
    QCOMPARE(changed.size(), 2);

    // A device without a row gets one with only its key, port and rate.
    DeviceUartManager fresh(QStringLiteral("did-new-row"));
    fresh.saveUartConfigToDb(path, 9600);
    QCOMPARE(row(QStringLiteral("did-new-row")).value("baud_rate").toInt(), 9600);
    QVERIFY(row(QStringLiteral("did-new-row")).value("device_name").isNull());
}

// Another program holds the store as the choice is read back: the port opens, the link warns
// that it was not saved, and the device's row keeps every column.
void TstUartLink::choiceWhileTheStoreIsLockedKeepsTheRow()
{
    const QString did = QStringLiteral("did-locked");
    QVERIFY(DBManager::instance()->insertOrUpdateDevice({{"did", did},
                                                         {"device_name", "Cam"},
                                                         {"device_id", "cam-id"},
                                                         {"uart_port", "ttyACM7"},
                                                         {"baud_rate", 9600},
                                                         {"audio_input_device_id", "0a1b"},
                                                         {"cursor_correction_enabled", 1}}));
    const DeviceRecord before = row(did);
    DeviceUartManager link(did);
    {
        const zvtest::StoreLockedAcrossOneRead lock(DBManager::instance()->databaseFile());
        QVERIFY(lock.isHeld());
        QVERIFY(link.updateUartConfigByUser(m_sim->portPath(), 115200));
        QCOMPARE(lock.failedReads(), 1);
    }
    QVERIFY(link.connected);
    QCOMPARE(row(did), before);
    QCOMPARE(LogCounter::count(QStringLiteral("[DeviceUartManager] 串口配置保存到数据库失败")), 1);
}

void TstUartLink::refusedChoiceLeavesTheLink_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("listed");
    QTest::newRow("link open, choice not listed") << true << false;
    QTest::newRow("link open, choice does not open") << true << true;
    QTest::newRow("no link, choice does not open") << false << true;
}

// A choice that does not open is not stored; an open link stays on its port, shown connected,
// and its keys keep arriving there.
void TstUartLink::refusedChoiceLeavesTheLink()
{
    QFETCH(bool, held);
    QFETCH(bool, listed);
    const QString did = QStringLiteral("did-refused");
    const QString good = m_sim->portPath();
    // Listed but no terminal: the open fails. Not listed: an entry whose path is missing.
    const QString bad = m_dir.filePath(listed ? QStringLiteral("not-a-tty") : QStringLiteral("missing"));
    if (listed) {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    qputenv(SerialPortCatalog::kExtraPortsVariable, (good + "=ZV CDC;" + bad + "=ZV CDC").toLocal8Bit());
    DBManager::instance()->insertOrUpdateDevice({{"did", did}});
    DeviceUartManager link(did);
    if (held)
        QVERIFY(link.updateUartConfigByUser(good, DEFAULT_BAUD_RATE));
    const QString stored = row(did).value("uart_port").toString();
    QSignalSpy changed(&link, &DeviceUartManager::uartConfigChanged);

    QVERIFY(!link.updateUartConfigByUser(bad, DEFAULT_BAUD_RATE));
    QCOMPARE(row(did).value("uart_port").toString(), stored);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(link.portName, held ? good : QString());
    QCOMPARE(link.connected, held);
    QCOMPARE(bool(link.serialPort && link.serialPort->isOpen()), held);
    if (!held)
        return;
    QCOMPARE(link.statusText, QStringLiteral("串口%1已连接").arg(good));
    QSignalSpy keys(m_sim.get(), &DeviceSimulator::keyboardFrameReceived);
    QVERIFY(link.sendData(DevSimCodec::buildKeyboardFrame(0, {0x04})));
    QVERIFY(keys.wait(2000));
}

void TstUartLink::loadStoredConfig_data()
{
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QVariant>("rate");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("port and rate") << QVariant("ttyACM0") << QVariant(115200) << true;
    QTest::newRow("empty port") << QVariant("") << QVariant(115200) << false;
    QTest::newRow("rate 0") << QVariant("ttyACM0") << QVariant(0) << false;
    QTest::newRow("rate NULL") << QVariant("ttyACM0") << QVariant() << false;
    QTest::newRow("negative rate") << QVariant("ttyACM0") << QVariant(-5) << false;
}

void TstUartLink::loadStoredConfig()
{
    QFETCH(QVariant, port);
    QFETCH(QVariant, rate);
    QFETCH(bool, loaded);
    const QString did = QStringLiteral("did-load");
    QVERIFY(DBManager::instance()->insertOrUpdateDevice({{"did", did}, {"uart_port", port}, {"baud_rate", rate}}));
    DeviceUartManager link(did);
    link.portName = QStringLiteral("earlier");
    link.loadUartConfigFromDb();
    QCOMPARE(link.portName, loaded ? port.toString() : QStringLiteral("earlier"));
    QCOMPARE(link.baudRate, loaded ? rate.toInt() : DEFAULT_BAUD_RATE);
    QVERIFY(link.serialPort == nullptr);
    QCOMPARE(link.statusText, QStringLiteral("未连接"));
}

QTEST_GUILESS_MAIN(TstUartLink)
#include "tst_uart_link.moc"
