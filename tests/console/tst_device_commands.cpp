// The device's own commands from the console at the device simulator: the device report on request
// with its timeout, the U-disk switch and its follow-up query, jiggle and restart, and the boxes
// that say why a command could not go out.
#include <QtTest>

#include <QPushButton>
#include <QSerialPort>

#include "box_recorder.h"
#include "input_test_support.h"
#include "link/zvprotocol.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

QList<SimPacket> packetsOfType(const DeviceSimulator &sim, quint16 type)
{
    QList<SimPacket> found;
    for (const SimPacket &p : sim.receivedPackets())
        if (p.type == type)
            found << p;
    return found;
}

bool waitForPacket(const DeviceSimulator &sim, quint16 type, int count = 1, int ms = 3000)
{
    return QTest::qWaitFor([&] { return packetsOfType(sim, type).size() >= count; }, ms);
}

const QString kInfo = QStringLiteral("设备信息");

// Returns once every timer of this thread due within ms from now has run: timers run in the order
// they are due, however late the loop is.
bool timersDueWithinHaveRun(int ms)
{
    bool ran = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, ms + 10000);
}

}   // namespace

class TstDeviceCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reportAfterInfoButton();
    void reportBoxWaitsTillTheReadEnds();
    void reopenAtOnceAsksForOneReport();
    void silentDeviceGivesOneTimeout_data();
    void silentDeviceGivesOneTimeout();
    void secondClickRearmsTheOneTimer();
    void flaggedRequestShowsTheNextReport();
    void repliesWithoutRequestOnlyPostStatus();
    void reportOfAnotherDeviceIgnored();
    void udiskSwitch_data();
    void udiskSwitch();
    void udiskReply_data();
    void udiskReply();
    void jiggleAndRestartArrive();
    void warningsWithoutDeviceOrPort_data();
    void warningsWithoutDeviceOrPort();

private:
    std::unique_ptr<InputHost> host;
    std::unique_ptr<LinkedDevice> device;
    std::unique_ptr<BoxRecorder> boxes;
    std::unique_ptr<QSignalSpy> status;
    OrbelVideo *console = nullptr;
};

void TstDeviceCommands::init()
{
    boxes = std::make_unique<BoxRecorder>();
    host = std::make_unique<InputHost>();
    console = host->console;
    device = std::make_unique<LinkedDevice>();
    QVERIFY(device->start(*console));
    console->ensureUartInfoSignalConnected();
    ZvProtocol::clearGlobalDeviceInfoCache();   // filled by the report after the greeting
    status = std::make_unique<QSignalSpy>(console, &OrbelVideo::statusBarMessageRequested);
}

void TstDeviceCommands::cleanup()
{
    status.reset();
    device.reset();
    host.reset();
    boxes.reset();
}

void TstDeviceCommands::reportAfterInfoButton()
{
    console->onBtnInfoClicked();
    QVERIFY(boxes->waitFor(1));
    const RecordedBox box = boxes->boxes.first();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, kInfo);
    QVERIFY(box.text.contains(QStringLiteral("MCU温度: 45.7°C (原始值: 4567)")));
    QVERIFY(box.text.contains(QStringLiteral("原始数据长度: 134 字节")));
    QCOMPARE(packetsOfType(device->sim, DevSimCodec::TypeInfoQuery).size(), 1);
    QCOMPARE(status->count(), 1);
    QCOMPARE(status->first().first().toString(), QStringLiteral("设备信息获取成功"));
    // Idle again: no timeout can follow.
    QVERIFY(!A::deviceInfoTimeoutTimer(*console));
    QVERIFY(!A::deviceInfoReportPending(*console));
}

// The report's box is shown after the read that brought the reply has returned: the device lost
// while the box is open takes its port, and no read of that port is left to return into it.
void TstDeviceCommands::reportBoxWaitsTillTheReadEnds()
{
    bool replyDelivered = false;   // connected after the console: runs once its slot has returned
    const QObject probe;
    connect(device->uart, &DeviceUartManager::deviceInfoPayloadReceived, &probe, [&] { replyDelivered = true; });
    const QPointer<QSerialPort> port = device->uart->findChild<QSerialPort *>();
    QVERIFY(port);
    bool shown = false;
    bool deliveredWhenShown = false;
    setModalBoxRunner([&](QMessageBox &) {
        shown = true;
        deliveredWhenShown = replyDelivered;
        device->sim.hangUp();
        [[maybe_unused]] const bool gone = QTest::qWaitFor([&] { return !port; }, 5000);
    });
    const auto noRunner = qScopeGuard([] { setModalBoxRunner({}); });   // it holds this function's locals
    console->onBtnInfoClicked();
    QTRY_VERIFY_WITH_TIMEOUT(shown, 5000);
    QVERIFY(deliveredWhenShown);
    QVERIFY(!port);
    QVERIFY(device->uart->hasLostPort());
}

// The port closed and opened again before the first session's report query was due: the new
// session alone asks, once.
void TstDeviceCommands::reopenAtOnceAsksForOneReport()
{
    device->uart->closeSerialPort();
    QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    device->uart->closeSerialPort();
    QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    QVERIFY(timersDueWithinHaveRun(200));   // both sessions' queries were due 100 ms after their open
    QVERIFY(device->sentinelArrived());
    QCOMPARE(packetsOfType(device->sim, DevSimCodec::TypeInfoQuery).size(), 1);
}

void TstDeviceCommands::silentDeviceGivesOneTimeout_data()
{
    QTest::addColumn<bool>("badChecksum");
    QTest::newRow("muted") << false;
    QTest::newRow("reply with a bad checksum") << true;
}

void TstDeviceCommands::silentDeviceGivesOneTimeout()
{
    QFETCH(bool, badChecksum);
    if (badChecksum)
        device->sim.setBadChecksum(true);
    else
        device->sim.setMuted(true);
    const qint64 clicked = boxes->clock.elapsed();
    console->onBtnInfoClicked();
    QVERIFY(boxes->waitFor(1, 6000));
    QCOMPARE(boxes->boxes.size(), 1);
    const RecordedBox box = boxes->boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, QStringLiteral("等待设备回复超时，请检查串口连接与固件。"));
    QVERIFY2(box.atMs - clicked >= 4000, qPrintable(QString::number(box.atMs - clicked)));
    QVERIFY(!A::deviceInfoTimeoutTimer(*console));
    QVERIFY(!A::deviceInfoReportPending(*console));
    QCOMPARE(status->count(), 0);
}

void TstDeviceCommands::secondClickRearmsTheOneTimer()
{
    device->sim.setMuted(true);
    console->onBtnInfoClicked();
    QTest::qWait(1000);
    const qint64 second = boxes->clock.elapsed();
    console->onBtnInfoClicked();
    QCOMPARE(console->findChildren<QTimer *>().count(A::deviceInfoTimeoutTimer(*console)), 1);
    QVERIFY(boxes->waitFor(1, 7000));
    QVERIFY2(boxes->boxes.first().atMs - second >= 4000,
             qPrintable(QString::number(boxes->boxes.first().atMs - second)));
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(packetsOfType(device->sim, DevSimCodec::TypeInfoQuery).size(), 2);
}

// A click that finds no port while a report is awaited keeps the request without a timeout: the
// report after the port reopens is shown.
void TstDeviceCommands::flaggedRequestShowsTheNextReport()
{
    device->sim.setMuted(true);
    console->onBtnInfoClicked();
    device->uart->closeSerialPort();
    console->onBtnInfoClicked();
    QCOMPARE(boxes->texts(), QList<QString>{QStringLiteral("请先连接串口（可在鼠标设置中选择端口并打开）。")});
    QVERIFY(!A::deviceInfoTimeoutTimer(*console));
    QVERIFY(A::deviceInfoReportPending(*console));
    device->sim.setMuted(false);
    QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    QVERIFY(boxes->waitFor(2, 3000));
    QCOMPARE(boxes->boxes.at(1).icon, QMessageBox::Information);
    QVERIFY(boxes->boxes.at(1).text.contains(QStringLiteral("原始数据长度: 134 字节")));
    QVERIFY(!A::deviceInfoReportPending(*console));
}

void TstDeviceCommands::repliesWithoutRequestOnlyPostStatus()
{
    console->refreshDeviceInfoOnce();
    QVERIFY(status->wait(3000));
    QCOMPARE(status->first().first().toString(), QStringLiteral("设备信息获取成功"));
    QCOMPARE(boxes->boxes.size(), 0);
    QCOMPARE(packetsOfType(device->sim, DevSimCodec::TypeInfoQuery).size(), 1);
}

void TstDeviceCommands::reportOfAnotherDeviceIgnored()
{
    console->onBtnInfoClicked();
    const QByteArray payload = DevSimCodec::buildDeviceInfoPayload(DeviceInfoFields{});
    QMetaObject::invokeMethod(console, "onDeviceInfoPayloadReceived", Q_ARG(QString, QStringLiteral("0123")),
                              Q_ARG(QByteArray, payload));
    QCOMPARE(status->count(), 0);
    QCOMPARE(boxes->boxes.size(), 0);
    QVERIFY(A::deviceInfoTimeoutTimer(*console));
    QVERIFY(boxes->waitFor(1));   // the device's own report
    QCOMPARE(status->count(), 1);
}

void TstDeviceCommands::udiskSwitch_data()
{
    QTest::addColumn<int>("cached");
    QTest::addColumn<int>("sent");
    QTest::newRow("target -> host") << 1 << 2;
    QTest::newRow("host -> target") << 2 << 1;
    QTest::newRow("unknown -> target") << -1 << 1;
}

void TstDeviceCommands::udiskSwitch()
{
    QFETCH(int, cached);
    QFETCH(int, sent);
    if (cached > 0) {
        DeviceInfoFields fields;
        fields.udiskDirection = quint8(cached);
        device->sim.setDeviceInfo(fields);
        console->refreshDeviceInfoOnce();
        QVERIFY(status->wait(3000));
    }
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), cached);
    device->sim.clearRecords();
    // The query goes out 250 ms after the click at the soonest; the simulator reads each packet
    // some time after it was written, so the time of the click is the bound, not that of the set.
    const qint64 clickedNs = device->sim.clockNs();
    console->onBtnUdiskSwitchClicked();
    QVERIFY(waitForPacket(device->sim, DevSimCodec::TypeUdiskSet));
    const SimPacket set = packetsOfType(device->sim, DevSimCodec::TypeUdiskSet).first();
    QCOMPARE(set.payload, QByteArray(1, char(sent)));
    QVERIFY(waitForPacket(device->sim, DevSimCodec::TypeInfoQuery));
    const SimPacket query = packetsOfType(device->sim, DevSimCodec::TypeInfoQuery).first();
    QVERIFY2(query.receivedNs - clickedNs >= 250 * 1000000LL,
             qPrintable(QString::number((query.receivedNs - clickedNs) / 1000000.0)));
    QVERIFY(QTest::qWaitFor([&] { return ZvProtocol::globalCachedUdiskDir() == sent; }, 3000));
    // The button follows the report of the new direction.
    auto *button = console->findChild<QPushButton *>(QStringLiteral("btnUdiskSwitch"));
    QVERIFY(button);
    QCOMPARE(button->toolTip(),
             sent == 1 ? QStringLiteral("U盘方向: Target/目标机 (点击切换为 Host)")
                       : QStringLiteral("U盘方向: Host/非目标 (点击切换为 Target)"));
    QCOMPARE(boxes->boxes.size(), 0);
}

void TstDeviceCommands::udiskReply_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("success") << 0 << "U盘方向设置成功";
    QTest::newRow("code 5") << 5 << "U盘方向设置失败 (错误码: 5)";
}

void TstDeviceCommands::udiskReply()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    device->sim.setGeneralResponseCode(quint8(code));
    QSignalSpy reports(device->uart, &DeviceUartManager::deviceInfoPayloadReceived);
    console->onBtnUdiskSwitchClicked();
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &args : *status)
                if (args.first().toString() == message)
                    return true;
            return false;
        },
        3000));
    // The follow-up query's report comes 250 ms later; the command's own result stays up.
    QVERIFY(reports.wait(3000));
    QCOMPARE(status->constLast().first().toString(), message);
    // A report the user asks for still says so.
    console->onBtnInfoClicked();
    QVERIFY(reports.wait(3000));
    QCOMPARE(status->constLast().first().toString(), QStringLiteral("设备信息获取成功"));
}

void TstDeviceCommands::jiggleAndRestartArrive()
{
    QVERIFY(console->sendMouseAutoMoveCommand(true));
    QVERIFY(waitForPacket(device->sim, DevSimCodec::TypeMouseAutoMove));
    QCOMPARE(packetsOfType(device->sim, DevSimCodec::TypeMouseAutoMove).first().payload, QByteArray(1, '\x01'));
    QVERIFY(console->sendMouseAutoMoveCommand(false));
    QVERIFY(waitForPacket(device->sim, DevSimCodec::TypeMouseAutoMove, 2));
    QCOMPARE(packetsOfType(device->sim, DevSimCodec::TypeMouseAutoMove).at(1).payload, QByteArray(1, '\x00'));
    QVERIFY(console->sendDeviceRestartCommand());
    QVERIFY(waitForPacket(device->sim, DevSimCodec::TypeRestart));
    QCOMPARE(boxes->boxes.size(), 0);
    QCOMPARE(status->count(), 0);   // the general replies to both are not shown
}

void TstDeviceCommands::warningsWithoutDeviceOrPort_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("noDevice");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("info, no device") << "info" << true << "设备信息"
                                     << "未选择视频设备。";
    QTest::newRow("info, port closed") << "info" << false << "设备信息"
                                       << "请先连接串口（可在鼠标设置中选择端口并打开）。";
    QTest::newRow("udisk, no device") << "udisk" << true << ""
                                      << "";
    QTest::newRow("udisk, port closed") << "udisk" << false << "U盘切换"
                                        << "请先连接串口。";
    QTest::newRow("jiggle, no device") << "jiggle" << true << "参数及控制"
                                       << "未选择视频设备。";
    QTest::newRow("jiggle, port closed") << "jiggle" << false << "参数及控制"
                                         << "请先连接串口。";
    QTest::newRow("restart, no device") << "restart" << true << "参数及控制"
                                        << "未选择视频设备。";
    QTest::newRow("restart, port closed") << "restart" << false << "参数及控制"
                                          << "请先连接串口。";
}

void TstDeviceCommands::warningsWithoutDeviceOrPort()
{
    QFETCH(QString, command);
    QFETCH(bool, noDevice);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (noDevice)
        A::currentDeviceId(*console).clear();
    else
        device->uart->closeSerialPort();
    bool result = true;
    if (command == QLatin1String("info"))
        console->onBtnInfoClicked();
    else if (command == QLatin1String("udisk"))
        console->onBtnUdiskSwitchClicked();
    else if (command == QLatin1String("jiggle"))
        result = console->sendMouseAutoMoveCommand(true);
    else
        result = console->sendDeviceRestartCommand();
    if (title.isEmpty()) {
        QCOMPARE(boxes->boxes.size(), 0);
    } else {
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(boxes->boxes.first().title, title);
        QCOMPARE(boxes->boxes.first().text, text);
    }
    QVERIFY(command == QLatin1String("info") || command == QLatin1String("udisk") || !result);
    QVERIFY(!A::deviceInfoTimeoutTimer(*console));
    QCOMPARE(device->sim.receivedPackets().size(), 0);
}

ZV_TEST_MAIN(TstDeviceCommands)
#include "tst_device_commands.moc"
