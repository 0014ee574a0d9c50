// Two USB cameras of the fake camera, each with a serial port of its own USB device in the fake
// sysfs tree, each port a device simulator's: device A never opens device B's port on its own, not
// as its stored port, not as a "ZV CDC" port, not as its lost or awaited port when B's port takes
// that name. Where the tree does not tie the ports to USB devices, everything goes as before.
#include <QtTest>

#include <memory>

#include "console/orbelvideo.h"
#include "device_test_support.h"
#include "devicesimulator.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "link/uart_manager.h"
#include "platform/core/serialportcatalog.h"
#include "platform/media/camera_identity.h"
#include "zv_test_main.h"

using namespace zvtest;

namespace {

const QString kRefused = QStringLiteral("串口属于另一USB设备，不自动打开");
const QString kPortA = QStringLiteral("ttyACM0");
const QString kPortB = QStringLiteral("ttyACM1");

// Camera i, "ZV-<i>", with the given serial ports on its USB device.
FakeCamera usbCamera(int i, const QStringList &ports)
{
    FakeCamera c = gridCamera(i);
    c.serial = QStringLiteral("ZV-%1").arg(i);
    c.serialPorts = ports;
    return c;
}

}   // namespace

class TestDevicePortOwner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { LogLines::uninstall(); }
    void init();
    void cleanup();
    void portOpenedWithTheCamera_data();
    void portOpenedWithTheCamera();
    void lostPortTakenByAnotherDevice_data();
    void lostPortTakenByAnotherDevice();
    void lostPortOfADeviceWhoseCameraIsGone();

private:
    QString portPath(const QString &name) const { return m_dir.filePath(name); }
    bool linkPort(const QString &name, const DeviceSimulator &sim) const;
    // The tree ties ttyACM0 to camera 0's USB device and ttyACM1 to camera 1's, or no port to any.
    void tieAPortToEachDevice(bool tied);
    QByteArray cameraId(int i) const;
    QString didOf(int i) const { return deviceKeyOf(cameraIdentity(cameraId(i))); }
    bool storePort(int i, const QString &port);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_simA;
    DeviceSimulator m_simB;
};

void TestDevicePortOwner::initTestCase()
{
    QVERIFY(startFakeCameras(m_dir, m_cams, {usbCamera(0, {}), usbCamera(1, {})}));
    QVERIFY(m_simA.start());
    QVERIFY(m_simB.start());
    QVERIFY(linkPort(kPortA, m_simA));
    QVERIFY(linkPort(kPortB, m_simB));
    // B's port listed first: a device without a stored port would take it first.
    qputenv(
        SerialPortCatalog::kExtraPortsVariable,
        (portPath(kPortB) + QStringLiteral("=ZV CDC;") + portPath(kPortA) + QStringLiteral("=ZV CDC")).toLocal8Bit());
    LogLines::install();
    QVERIFY(freshStore());
    QVERIFY(cameraIdentity(cameraId(0)).startsWith("usb:345f:2130:serial:ZV-0"));
    QVERIFY(cameraIdentity(cameraId(1)).startsWith("usb:345f:2130:serial:ZV-1"));
}

void TestDevicePortOwner::init()
{
    QVERIFY(freshStore());
    for (int i = 0; i < 2; ++i)
        UartManager::instance()->removeDeviceUartManager(didOf(i));
    QVERIFY(storePort(1, QString()));
    m_simA.clearRecords();
    m_simB.clearRecords();
    LogLines::clear();
}

void TestDevicePortOwner::cleanup()
{
    tieAPortToEachDevice(false);
    QTRY_VERIFY(!cameraId(0).isEmpty() && !cameraId(1).isEmpty());
    for (int i = 0; i < 2; ++i)
        UartManager::instance()->removeDeviceUartManager(didOf(i));
    QTRY_VERIFY(!m_cams->isHeld(gridCameraPath(0)));
    // A's simulator back on its port after a test hung it up.
    if (!m_simA.isRunning())
        QVERIFY(m_simA.restart());
    QVERIFY(linkPort(kPortA, m_simA));
}

bool TestDevicePortOwner::linkPort(const QString &name, const DeviceSimulator &sim) const
{
    QFile::remove(portPath(name));
    return QFile::link(sim.portPath(), portPath(name));
}

void TestDevicePortOwner::tieAPortToEachDevice(bool tied)
{
    m_cams->setCameras({usbCamera(0, tied ? QStringList{kPortA} : QStringList{}),
                        usbCamera(1, tied ? QStringList{kPortB} : QStringList{})});
}

QByteArray TestDevicePortOwner::cameraId(int i) const
{
    for (const QCameraDevice &camera : QMediaDevices::videoInputs()) {
        if (pathOfCamera(camera) == gridCameraPath(i))
            return camera.id();
    }
    return QByteArray();
}

bool TestDevicePortOwner::storePort(int i, const QString &port)
{
    return DBManager::instance()->insertOrUpdateDevice(
        {{DeviceColumn::did, didOf(i)}, {DeviceColumn::uartPort, port}, {DeviceColumn::baudRate, DEFAULT_BAUD_RATE}});
}

void TestDevicePortOwner::portOpenedWithTheCamera_data()
{
    QTest::addColumn<bool>("tied");        // the tree ties each port to its device
    QTest::addColumn<QString>("stored");   // the port A's row stores; empty: none
    QTest::addColumn<QString>("opened");   // the port A's link opens; empty: none
    QTest::newRow("B's port stored") << true << kPortB << QString();
    QTest::newRow("its own port stored") << true << kPortA << kPortA;
    QTest::newRow("none stored: its own ZV CDC port, not B's listed first") << true << QString() << kPortA;
    QTest::newRow("B's port stored, ports of no known device") << false << kPortB << kPortB;
    QTest::newRow("none stored, ports of no known device") << false << QString() << kPortB;
}

// Camera A opened on the console: its link opens its stored port, else a free "ZV CDC" port,
// except one of B's device.
void TestDevicePortOwner::portOpenedWithTheCamera()
{
    QFETCH(bool, tied);
    QFETCH(QString, stored);
    QFETCH(QString, opened);
    tieAPortToEachDevice(tied);
    QVERIFY(storePort(0, stored.isEmpty() ? QString() : portPath(stored)));
    std::unique_ptr<OrbelVideo> console(consoleWithoutCamera());
    QVERIFY(console);
    QSignalSpy loaded(console.get(), &OrbelVideo::uartConfigLoaded);
    QSignalSpy bytesA(&m_simA, &DeviceSimulator::bytesReceived);
    QSignalSpy bytesB(&m_simB, &DeviceSimulator::bytesReceived);

    console->openCamera(cameraId(0));
    QCOMPARE(console->getCurrentDeviceDid(), didOf(0));
    if (opened.isEmpty()) {
        QVERIFY(!console->isDeviceUartConnected());
        QVERIFY(LogLines::count(kRefused) > 0);
    } else {
        QVERIFY(console->isDeviceUartConnected());
        QTRY_COMPARE_WITH_TIMEOUT((opened == kPortA ? m_simA : m_simB).helloCount(), 1, 5000);
        QCOMPARE(UartManager::instance()->getDeviceUartManager(didOf(0))->portName, portPath(opened));
    }
    QCOMPARE(console->sendRawUartData(QByteArray::fromHex("57ab00020800000000000000000c")), !opened.isEmpty());
    QTest::qWait(500);   // a late open or a key would have come by now
    if (opened != kPortA)
        QCOMPARE(bytesA.size(), 0);
    if (opened != kPortB)
        QCOMPARE(bytesB.size(), 0);
    QCOMPARE(LogLines::count(kRefused) > 0, tied && stored != kPortA);
}

void TestDevicePortOwner::lostPortTakenByAnotherDevice_data()
{
    QTest::addColumn<bool>("tied");
    QTest::addColumn<bool>("awaited");   // not listed as A's camera opened, rather than lost
    QTest::newRow("the name now B's device's") << true << false;
    QTest::newRow("ports of no known device") << false << false;
    QTest::newRow("awaited, the name now B's device's") << true << true;
    QTest::newRow("awaited, ports of no known device") << false << true;
}

// A's link on its own port, which is lost, or not listed yet as A's camera opens; B's device's
// port then gets its name. Listed again, that name is not opened for A, where the tree tells the
// devices apart.
void TestDevicePortOwner::lostPortTakenByAnotherDevice()
{
    QFETCH(bool, tied);
    QFETCH(bool, awaited);
    tieAPortToEachDevice(tied);
    QVERIFY(storePort(0, portPath(kPortA)));
    if (awaited)
        QFile::remove(portPath(kPortA));
    std::unique_ptr<OrbelVideo> console(consoleWithoutCamera());
    QVERIFY(console);
    console->openCamera(cameraId(0));
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(didOf(0));
    if (awaited) {
        QVERIFY(!console->isDeviceUartConnected());
    } else {
        QVERIFY(console->isDeviceUartConnected());
        QTRY_COMPARE_WITH_TIMEOUT(m_simA.helloCount(), 1, 5000);
        QSignalSpy lost(uart, &DeviceUartManager::portLost);
        m_simA.hangUp();
        QVERIFY(lost.wait(10000));
    }
    QVERIFY(uart->hasLostPort());

    QSignalSpy bytesB(&m_simB, &DeviceSimulator::bytesReceived);
    m_cams->setCameras({usbCamera(0, {}), usbCamera(1, tied ? QStringList{kPortA, kPortB} : QStringList{})});
    QVERIFY(linkPort(kPortA, m_simB));
    UartManager::instance()->reopenLostPorts();
    if (tied) {
        QVERIFY(!uart->connected);
        QVERIFY(uart->hasLostPort());
        QVERIFY(LogLines::count(kRefused) > 0);
        QTest::qWait(1000);   // the port watcher's own try comes within this
        QVERIFY(!console->sendRawUartData(QByteArray::fromHex("57ab00020800000000000000000c")));
        QCOMPARE(bytesB.size(), 0);
        QVERIFY(!uart->connected);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(uart->connected, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_simB.helloCount(), 1, 5000);
    }
}

// A's camera gone while its lost link waits, and A not on screen: the identity A's row was made
// from still tells A's device from the one whose port took A's port's name.
void TestDevicePortOwner::lostPortOfADeviceWhoseCameraIsGone()
{
    tieAPortToEachDevice(true);
    const QString didA = didOf(0);
    QVERIFY(DBManager::instance()->insertOrUpdateDevice(
        {{DeviceColumn::did, didA},
         {DeviceColumn::deviceId, QString::fromUtf8(cameraIdentity(cameraId(0)))},
         {DeviceColumn::uartPort, portPath(kPortA)},
         {DeviceColumn::baudRate, DEFAULT_BAUD_RATE}}));
    std::unique_ptr<OrbelVideo> console(consoleWithoutCamera());
    QVERIFY(console);
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(didA);
    QVERIFY(uart->openSerialPort(portPath(kPortA), DEFAULT_BAUD_RATE));
    QSignalSpy lost(uart, &DeviceUartManager::portLost);
    m_simA.hangUp();
    QVERIFY(lost.wait(10000));
    QVERIFY(uart->hasLostPort());

    QSignalSpy bytesB(&m_simB, &DeviceSimulator::bytesReceived);
    m_cams->setCameras({usbCamera(1, {kPortA, kPortB})});
    QTRY_VERIFY(cameraId(0).isEmpty());
    QVERIFY(linkPort(kPortA, m_simB));
    UartManager::instance()->reopenLostPorts();
    QVERIFY(!uart->connected);
    QVERIFY(LogLines::count(kRefused) > 0);
    QTest::qWait(1000);   // the port watcher's own try comes within this
    QCOMPARE(bytesB.size(), 0);
    QVERIFY(!uart->connected);
}

ZV_TEST_MAIN(TestDevicePortOwner)
#include "tst_device_port_owner.moc"
