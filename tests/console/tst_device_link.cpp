// The console's device link against the device simulator: the device key, the settings chosen in
// the Mouse Control panel, the reply signals that follow the current device, and the cursor
// correction switch of the device row, the mouse mapped through the picture of the device on screen.
#include <QtTest>

#include <QComboBox>

#include "env/file_size_limit.h"
#include "env/store_lock.h"
#include "fakecamcontrol.h"
#include "input_test_support.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "link/uart_manager.h"
#include "open_sequence_support.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

const QString kNameA = QStringLiteral("ZV USB3 Video");
const QString kPathA = QStringLiteral("/dev/zvfake0");
const QString kNameB = QStringLiteral("USB Video");
const QString kPathB = QStringLiteral("/dev/zvfake1");

// Device A's picture is 4:3, device B's 16:9.
FakeCamera camera(const QString &name, const QString &path, QSize size)
{
    FakeCamera c = FakeCamControl::captureDevice(name, path);
    c.formats = {{QStringLiteral("YUYV"), size, 30}};
    return c;
}

int messageCount(const QSignalSpy &spy, const QString &text)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.value(0).toString() == text;
    return n;
}

// Stand-in for the Mouse Control panel: a window named "mouseControl" with its two lists.
struct MousePanel
{
    MousePanel(const QString &port, const QString &baud)
    {
        widget.setObjectName(QStringLiteral("mouseControl"));
        auto *box = new QWidget(&widget);
        auto *ports = new QComboBox(box);
        ports->setObjectName(QStringLiteral("comboBoxUart"));
        ports->addItem(port);
        auto *rates = new QComboBox(box);
        rates->setObjectName(QStringLiteral("comboBoxBaudRate"));
        rates->addItem(baud);
    }
    QWidget widget;
};

}   // namespace

class TestDeviceLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceKeyIsMd5OfCameraId();
    void panelSettingsReopenOnlyOnChange_data();
    void panelSettingsReopenOnlyOnChange();
    void repliesFollowTheCurrentDevice();
    void initializeUartSystemOpensOnlyANamedPort();
    void cursorCorrectionIsKeptPerDevice();
    void cursorCorrectionOnAFullDiskIsSaidNotSaved();
    void cursorCorrectionOnALockedStoreKeepsTheRow();
    void mouseGoesThroughThePictureOfTheDeviceOnScreen();

private:
    void useDatabase(const QString &multiSameDisplay = QString());
    void storePort(const QString &cameraName, const DeviceSimulator &sim);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_simA;
    DeviceSimulator m_simB;
    int m_databases = 0;
};

void TestDeviceLink::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    m_cams->setCameras({camera(kNameA, kPathA, {640, 480}), camera(kNameB, kPathB, {1280, 720})});
    QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::videoInputs().size() == 2, 10000);
    QVERIFY(m_simA.start());
    QVERIFY(m_simB.start());
    listSerialPorts({{&m_simA, QStringLiteral("Device A")}, {&m_simB, QStringLiteral("Device B")}});
}

void TestDeviceLink::init()
{
    useDatabase();
    for (const QString &name : {kNameA, kNameB})
        UartManager::instance()->removeDeviceUartManager(deviceKeyOf(cameraIdNamed(name)));
    storePort(kNameA, m_simA);
    storePort(kNameB, m_simB);
    m_simA.clearRecords();
    m_simB.clearRecords();
    m_simB.setGeneralResponseCode(0);
}

void TestDeviceLink::cleanup()
{
    QTRY_VERIFY(!m_cams->isHeld(kPathA));
    QTRY_VERIFY(!m_cams->isHeld(kPathB));
}

void TestDeviceLink::useDatabase(const QString &multiSameDisplay)
{
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QVERIFY(db->initDatabase(m_dir.filePath(QStringLiteral("zv%1.db").arg(++m_databases))));
    if (!multiSameDisplay.isNull())
        QVERIFY(db->setAppSetting(QStringLiteral("multi_same_display"), multiSameDisplay));
}

void TestDeviceLink::storePort(const QString &cameraName, const DeviceSimulator &sim)
{
    QVERIFY(
        DBManager::instance()->insertOrUpdateDevice({{QStringLiteral("did"), deviceKeyOf(cameraIdNamed(cameraName))},
                                                     {QStringLiteral("uart_port"), sim.portPath()},
                                                     {QStringLiteral("baud_rate"), DEFAULT_BAUD_RATE}}));
}

void TestDeviceLink::deviceKeyIsMd5OfCameraId()
{
    useDatabase(QStringLiteral("1"));   // no camera of its own
    OrbelVideo console;
    QVERIFY(nextLoopTurn());
    QCOMPARE(console.getCurrentDeviceDid(), QString());
    QTest::ignoreMessage(QtDebugMsg, "[DEBUG] openSerialPort: 设备DID为空，无法打开串口");
    QVERIFY(!console.openSerialPort(m_simA.portPath(), DEFAULT_BAUD_RATE));
    QTest::ignoreMessage(QtDebugMsg, "[DEBUG] sendSerialData: 设备DID为空，无法发送数据");
    QVERIFY(!console.sendRawUartData("x"));
    QTest::ignoreMessage(QtDebugMsg, "[DEBUG] initializeUartSystem: 设备DID为空，无法初始化UART");
    QVERIFY(!console.initializeUartSystem());
    QVERIFY(!console.isDeviceUartConnected());

    console.m_currentDeviceId = "/dev/video0";
    QCOMPARE(console.getCurrentDeviceDid(), QStringLiteral("de2b8d7f52f0d204cc7667a23b2a7902"));
    console.m_currentDeviceId = "/dev/video1";
    QCOMPARE(console.getCurrentDeviceDid(), QStringLiteral("dc501a3ef4d2211571337a7abae15232"));
}

void TestDeviceLink::panelSettingsReopenOnlyOnChange_data()
{
    QTest::addColumn<QString>("portText");   // "%pty" stands for device A's port
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<bool>("reopened");
    QTest::addColumn<int>("rateAfter");

    QTest::newRow("unchanged, with description") << "%pty (Device A)"
                                                 << "2000000" << false << DEFAULT_BAUD_RATE;
    QTest::newRow("unchanged, bare name") << "%pty"
                                          << "2000000" << false << DEFAULT_BAUD_RATE;
    QTest::newRow("new rate") << "%pty (Device A)"
                              << "115200" << true << 115200;
    QTest::newRow("rate not a number is the default rate held") << "%pty"
                                                                << "fast" << false << DEFAULT_BAUD_RATE;
    QTest::newRow("placeholder port keeps the link") << "No serial ports available"
                                                     << "115200" << false << DEFAULT_BAUD_RATE;
    QTest::newRow("invalid port keeps the link") << "COM3"
                                                 << "9600" << false << DEFAULT_BAUD_RATE;
}

void TestDeviceLink::panelSettingsReopenOnlyOnChange()
{
    QFETCH(QString, portText);
    QFETCH(QString, baudText);
    QFETCH(bool, reopened);
    QFETCH(int, rateAfter);

    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    QCOMPARE(console.m_currentDeviceId, cameraIdNamed(kNameA));
    QTRY_COMPARE(m_simA.helloCount(), 1);
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());

    QTest::ignoreMessage(QtDebugMsg, "鼠标控制界面未初始化，无法更新串口设置");
    console.updateSerialPortSettings();

    MousePanel panel(portText.replace(QStringLiteral("%pty"), m_simA.portPath()), baudText);
    console.updateSerialPortSettings();
    if (reopened)
        QTRY_COMPARE(m_simA.helloCount(), 2);
    QVERIFY(nextLoopTurn());
    QCOMPARE(m_simA.helloCount(), reopened ? 2 : 1);
    QVERIFY(console.isDeviceUartConnected());
    QCOMPARE(uart->portName, m_simA.portPath());
    QCOMPARE(uart->baudRate, rateAfter);
    QCOMPARE(uart->serialPort->baudRate(), rateAfter);
}

void TestDeviceLink::repliesFollowTheCurrentDevice()
{
    const QString infoOk = QStringLiteral("设备信息获取成功");
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QSignalSpy messages(&console, &OrbelVideo::statusBarMessageRequested);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    const QString didA = console.getCurrentDeviceDid();
    QCOMPARE(didA, deviceKeyOf(cameraIdNamed(kNameA)));
    // The manager asks for the device information right after opening; its reply reaches the console.
    QTRY_COMPARE(messageCount(messages, infoOk), 1);

    console.openCamera(cameraIdNamed(kNameB));
    QCOMPARE(started.count(), 2);
    QVERIFY(waitForStream(console));
    const QString didB = console.getCurrentDeviceDid();
    QTRY_COMPARE(m_simB.helloCount(), 1);
    QTRY_COMPARE(messageCount(messages, infoOk), 2);

    // Device A talks again, but it is no longer the console's device.
    DeviceUartManager *uartA = UartManager::instance()->getDeviceUartManager(didA);
    QVERIFY(!uartA->serialPort->isOpen());   // closed with its camera
    QSignalSpy payloadsA(uartA, &DeviceUartManager::deviceInfoPayloadReceived);
    QVERIFY(uartA->openSerialPort(m_simA.portPath(), DEFAULT_BAUD_RATE));
    QVERIFY(payloadsA.wait());
    QVERIFY(nextLoopTurn());
    QCOMPARE(messageCount(messages, infoOk), 2);

    // Repeated connection requests keep one connection to device B.
    console.ensureUartInfoSignalConnected();
    console.ensureUartInfoSignalConnected();
    DeviceUartManager *uartB = UartManager::instance()->getDeviceUartManager(didB);
    QSignalSpy payloadsB(uartB, &DeviceUartManager::deviceInfoPayloadReceived);
    uartB->sendDeviceInfoRequest();
    QVERIFY(payloadsB.wait());
    QCOMPARE(messageCount(messages, infoOk), 3);

    // Only the U-disk command's answer is shown, with its code.
    m_simB.setGeneralResponseCode(5);
    QSignalSpy repliesB(uartB, &DeviceUartManager::deviceGeneralReply);
    uartB->sendUdiskSetDirection(2);
    QVERIFY(repliesB.wait());
    QCOMPARE(messageCount(messages, QStringLiteral("U盘方向设置失败 (错误码: 5)")), 1);
    uartB->sendMouseAutoMoveSet(true);
    QVERIFY(repliesB.wait());
    QCOMPARE(messages.count(), 4);
    uartA->closeSerialPort();
}

void TestDeviceLink::initializeUartSystemOpensOnlyANamedPort()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    QTRY_COMPARE(m_simA.helloCount(), 1);
    console.closeSerialPort();
    QVERIFY(!console.isDeviceUartConnected());

    QVERIFY(console.initializeUartSystem());   // what showing the Mouse Control panel does
    QTest::ignoreMessage(QtDebugMsg, "[DEBUG] initializeUartSystem: 无效的串口名称，跳过打开: COM9");
    QVERIFY(console.initializeUartSystem(QStringLiteral("COM9")));
    QVERIFY(nextLoopTurn());
    QVERIFY(!console.isDeviceUartConnected());
    QCOMPARE(m_simA.helloCount(), 1);

    QVERIFY(console.initializeUartSystem(m_simA.portPath(), 115200));
    QVERIFY(console.isDeviceUartConnected());
    QTRY_COMPARE(m_simA.helloCount(), 2);
    QVERIFY(console.sendRawUartData(QByteArray::fromHex("57ab000208"
                                                        "0000000000000000"
                                                        "0c")));
    QTRY_COMPARE(m_simA.keyboardFrames().size(), 1);
}

void TestDeviceLink::cursorCorrectionIsKeptPerDevice()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    QSignalSpy messages(&console, &OrbelVideo::statusBarMessageRequested);
    const QString didA = console.getCurrentDeviceDid();
    QVERIFY(!A::cursorCorrectionEnabled(console));   // the row has no switch: off

    console.setCursorCorrectionEnabled(true);
    QVERIFY(A::cursorCorrectionEnabled(console));
    QVERIFY(A::forceBorderCheck(console));
    QCOMPARE(messages.last().value(0).toString(), QStringLiteral("光标矫正已开启"));
    DeviceRecord row = DBManager::instance()->getDeviceByDid(didA);
    QCOMPARE(row.value(QStringLiteral("cursor_correction_enabled")).toInt(), 1);
    QCOMPARE(row.value(QStringLiteral("uart_port")).toString(), m_simA.portPath());   // the rest of the row kept

    // Device B's row has no switch: off, borders dropped. A device without a row gets one.
    A::imageInfo(console) = image_blank_info{1920, 1080, 60, 0, 60, 0};
    console.openCamera(cameraIdNamed(kNameB));
    QVERIFY(waitForStream(console));
    QVERIFY(!A::cursorCorrectionEnabled(console));
    QCOMPARE(A::imageInfo(console).top, 0);
    const QByteArray idB = console.m_currentDeviceId;
    console.m_currentDeviceId = "camera without a row";
    console.setCursorCorrectionEnabled(true);
    QCOMPARE(DBManager::instance()
                 ->getDeviceByDid(console.getCurrentDeviceDid())
                 .value(QStringLiteral("cursor_correction_enabled"))
                 .toInt(),
             1);
    console.setCursorCorrectionEnabled(false);
    QCOMPARE(messages.last().value(0).toString(), QStringLiteral("光标矫正已关闭"));
    QVERIFY(!A::forceBorderCheck(console));

    // Back on device A its stored switch is loaded again.
    console.m_currentDeviceId = idB;
    console.openCamera(cameraIdNamed(kNameA));
    QVERIFY(A::cursorCorrectionEnabled(console));
    QVERIFY(A::forceBorderCheck(console));   // until the next landscape frame is measured
    QVERIFY(waitForStream(console));
}

// The disk is full as the switch is turned on: it works for now, the message says it was not
// saved, and the device's row keeps it off for its next open.
void TestDeviceLink::cursorCorrectionOnAFullDiskIsSaidNotSaved()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    QSignalSpy messages(&console, &OrbelVideo::statusBarMessageRequested);
    {
        const FileSizeLimit limit(1024);
        QVERIFY(limit.isSet());
        console.setCursorCorrectionEnabled(true);
    }
    QVERIFY(A::cursorCorrectionEnabled(console));
    QCOMPARE(messages.last().value(0).toString(), QStringLiteral("光标矫正已开启，但未能保存：写入设置失败"));
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(console.getCurrentDeviceDid());
    QCOMPARE(row.value(QStringLiteral("cursor_correction_enabled")).toInt(), 0);
    QCOMPARE(row.value(QStringLiteral("uart_port")).toString(), m_simA.portPath());
}

// Another program holds the store as the switch is turned on: it works for now, the message says
// it was not saved, and the device's row keeps every column, its port among them.
void TestDeviceLink::cursorCorrectionOnALockedStoreKeepsTheRow()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    QSignalSpy messages(&console, &OrbelVideo::statusBarMessageRequested);
    DBManager *db = DBManager::instance();
    const DeviceRecord before = db->getDeviceByDid(console.getCurrentDeviceDid());
    QCOMPARE(before.value(QStringLiteral("uart_port")).toString(), m_simA.portPath());
    {
        const StoreLockedAcrossOneRead lock(db->databaseFile());
        QVERIFY(lock.isHeld());
        console.setCursorCorrectionEnabled(true);
        QCOMPARE(lock.failedReads(), 1);
    }
    QCOMPARE(db->getDeviceByDid(console.getCurrentDeviceDid()), before);
    QVERIFY(A::cursorCorrectionEnabled(console));
    QCOMPARE(messages.last().value(0).toString(), QStringLiteral("光标矫正已开启，但未能保存：写入设置失败"));
}

// The mouse over device A's picture, then device B on screen: its clicks are mapped through B's
// own picture, letterboxed in the console, not through the rectangle A's picture filled.
void TestDeviceLink::mouseGoesThroughThePictureOfTheDeviceOnScreen()
{
    OrbelVideo console;
    console.resize(800, 600);
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    console.show();
    QVERIFY(QTest::qWaitForWindowActive(&console));
    console.setFocus();
    QTRY_VERIFY(console.hasFocus());
    QTRY_COMPARE(started.count(), 1);
    QVERIFY(waitForStream(console));
    QTRY_COMPARE(m_simA.helloCount(), 1);
    press(&console, {400, 30}, Qt::LeftButton, Qt::LeftButton);   // A's 4:3 picture fills the console
    release(&console, {400, 30}, Qt::LeftButton, {});
    QTRY_COMPARE(m_simA.mouseFrames().size(), 2);

    console.openCamera(cameraIdNamed(kNameB));
    QVERIFY(waitForStream(console));
    QTRY_COMPARE(m_simB.helloCount(), 1);
    // In the bar above B's 16:9 picture a move and a wheel turn send nothing.
    move(&console, {400, 30});
    wheel(&console, {400, 30}, {0, 120});
    press(&console, {400, 75}, Qt::LeftButton, Qt::LeftButton);   // the top edge of B's picture
    release(&console, {400, 75}, Qt::LeftButton, {});
    QTRY_VERIFY(m_simB.mouseFrames().size() >= 2);
    QVERIFY(nextLoopTurn());
    QCOMPARE(zvtest::framesOf(m_simB), (zvtest::Frames{{0x01, 2048, 0, 0}, {0x00, 2048, 0, 0}}));
    QCOMPARE(int(m_simB.heldButtons()), 0);
}

ZV_TEST_MAIN(TestDeviceLink)
#include "tst_device_link.moc"
