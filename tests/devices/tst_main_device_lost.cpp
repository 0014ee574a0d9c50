// The device on the main canvas leaves the camera list and comes back, on three USB cameras of
// the fake camera, each bound to a device simulator of its own: meanwhile no other camera opens,
// no other machine gets a byte, the console forgets the device and says it is disconnected;
// listed again, the device reopens with its own port at once, not at the recovery tick. Also a
// device with no stored port: it never takes a port another device's row holds.
#include <QtTest>

#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <memory>

#include "console/orbelvideo.h"
#include "console/orbelvideo_test_access.h"
#include "device_test_access.h"
#include "device_test_support.h"
#include "devicesimulator.h"
#include "devices/device_rules.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "link/uart_manager.h"
#include "platform/core/serialportcatalog.h"
#include "platform/media/camera_identity.h"
#include "zv_test_main.h"

using namespace zvtest;
using Window = DeviceTestAccess;

namespace {

constexpr int kCameras = 3;

FakeCamera usbCamera(int i)
{
    FakeCamera c = gridCamera(i);
    c.serial = QStringLiteral("ZV-%1").arg(i);
    return c;
}

QList<FakeCamera> usbCameras(const QList<int> &which)
{
    QList<FakeCamera> list;
    for (int i : which)
        list << usbCamera(i);
    return list;
}

void sendKey(QWidget *target, int key, bool press, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

// The device window shown with the given timings, once it is on screen.
bool showDeviceWindow(device &window, const DeviceTimings &timings)
{
    window.setTimings(timings);
    window.resize(1100, 700);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Which of the test's cameras this listed one is; -1 for none.
int indexOfCamera(const QCameraDevice &camera)
{
    for (int i = 0; i < kCameras; ++i) {
        if (pathOfCamera(camera) == gridCameraPath(i))
            return i;
    }
    return -1;
}

}   // namespace

class TestMainDeviceLost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { LogLines::uninstall(); }
    void lostDeviceIsAwaitedAndComesBackWithItsOwnPort();
    void inputHeldOnTheLostDeviceGoesUpThere();
    void lostDeviceIsStillAwaitedAfterFullScreen();
    void deviceLeavingBeforeItsOpenIsAwaited_data();
    void deviceLeavingBeforeItsOpenIsAwaited();
    void lostPortOfADeviceLeftStaysClosed();
    void portListedAfterItsCameraOpensByItself_data();
    void portListedAfterItsCameraOpensByItself();
    void inputHeldWhenThePortIsLostGoesUpWhenItIsBack_data();
    void inputHeldWhenThePortIsLostGoesUpWhenItIsBack();
    void deviceWithoutPortTakesNoOtherDevicesPort_data();
    void deviceWithoutPortTakesNoOtherDevicesPort();

private:
    void listPorts(const QList<int> &which);
    QString portOf(int i) const { return m_dir.filePath(QStringLiteral("port-%1").arg(i)); }
    int rowOf(int i) const;
    // The console holds camera i and has had a frame of it within the last second.
    bool showsCamera(OrbelVideo &console, int i) const;
    void replugCameraOne(OrbelVideo &console, int hellos);
    // Camera 1's simulator back on its path, as its port's node listed again.
    bool replugPortOne();
    // The device window shown, its recovery tick stopped, camera i opened from its row with its link.
    bool openFromWindow(device &window, OrbelVideo &console, int i) const;

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_sims[kCameras];
};

void TestMainDeviceLost::initTestCase()
{
    QVERIFY(startFakeCameras(m_dir, m_cams, usbCameras({0, 1, 2})));
    for (int i = 0; i < kCameras; ++i) {
        QVERIFY(m_sims[i].start());
        QVERIFY(QFile::link(m_sims[i].portPath(), portOf(i)));
    }
    listPorts({0, 1, 2});
    LogLines::install();
    QVERIFY(freshStore());
    // Each camera's row binds it to its own simulator.
    for (const QCameraDevice &camera : QMediaDevices::videoInputs()) {
        const int i = indexOfCamera(camera);
        QVERIFY(i >= 0);
        DeviceRecord row = newDeviceRecord(cameraIdentity(camera.id()), camera.description());
        QVERIFY(row.value(DeviceColumn::deviceId).toString().startsWith(QLatin1String("usb:")));
        row.insert(DeviceColumn::uartPort, portOf(i));
        QVERIFY(DBManager::instance()->insertOrUpdateDevice(row));
    }
}

// The simulators' ports listed as the device's own ("ZV CDC").
void TestMainDeviceLost::listPorts(const QList<int> &which)
{
    QStringList ports;
    for (int i : which)
        ports << portOf(i) + QStringLiteral("=ZV CDC");
    qputenv(SerialPortCatalog::kExtraPortsVariable, ports.join(QLatin1Char(';')).toLocal8Bit());
}

int TestMainDeviceLost::rowOf(int i) const
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (int r = 0; r < cameras.size(); ++r) {
        if (indexOfCamera(cameras.at(r)) == i)
            return r;
    }
    return -1;
}

bool TestMainDeviceLost::showsCamera(OrbelVideo &console, int i) const
{
    const qint64 last = OrbelVideoTestAccess::lastFrameMs(console);
    const int row = rowOf(i);
    return row >= 0 && console.isUvcHeldByExclusiveMainCanvas(QMediaDevices::videoInputs().at(row).id()) && last > 0
        && QDateTime::currentMSecsSinceEpoch() - last < 1000;
}

bool TestMainDeviceLost::openFromWindow(device &window, OrbelVideo &console, int i) const
{
    if (!showDeviceWindow(window, DeviceTimings().scaled(0.25)))
        return false;
    Window::recoverTimer(window)->stop();
    window.activateRowLikeDoubleClick(rowOf(i));
    return QTest::qWaitFor([&] { return showsCamera(console, i) && console.isDeviceUartConnected(); }, 15000);
}

void TestMainDeviceLost::lostDeviceIsAwaitedAndComesBackWithItsOwnPort()
{
    DBManager *db = DBManager::instance();
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    DeviceTimings timings = DeviceTimings().scaled(0.25);
    timings.recoverTickMs = 1500;
    device window(nullptr, console);
    QVERIFY(showDeviceWindow(window, timings));
    const auto shows = [&](int i) { return showsCamera(*console, i); };

    window.activateRowLikeDoubleClick(rowOf(1));
    QTRY_VERIFY_WITH_TIMEOUT(shows(1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(console->isDeviceUartConnected(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sims[1].helloCount(), 1, 5000);
    const QString did = console->getCurrentDeviceDid();
    QCOMPARE(did, deviceKeyOf("usb:345f:2130:serial:ZV-1:if1.0"));
    const int rows = int(db->getAllDevices().size());
    QSignalSpy otherBytes0(&m_sims[0], &DeviceSimulator::bytesReceived);
    QSignalSpy otherBytes2(&m_sims[2], &DeviceSimulator::bytesReceived);
    QSignalSpy messages(console.data(), &OrbelVideo::statusBarMessageRequested);
    QSignalSpy links(console.data(), &OrbelVideo::uartStatusChanged);

    // Camera 1 leaves; 0 and 2 stay, on other nodes now.
    const qint64 gone = monotonicUs();
    m_cams->setCameras(usbCameras({0, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(console->getCurrentDeviceDid().isEmpty(), 10000);
    QVERIFY(!console->isDeviceUartConnected());
    QCOMPARE(console->awaitedDeviceIdentity(), QByteArray("usb:345f:2130:serial:ZV-1:if1.0"));
    QVERIFY(!console->sendRawUartData(QByteArray::fromHex("57ab00020800000000000000000c")));
    QTRY_VERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const QList<QVariant> &m) {
        return m.first().toString().contains(QStringLiteral("断开"));
    }));
    QTRY_VERIFY(std::any_of(links.cbegin(), links.cend(), [](const QList<QVariant> &a) {
        return !a.at(0).toBool() && a.at(1).toString() == QStringLiteral("UART: disconnected");
    }));
    // Past two ticks: nothing else opened, no byte at the other machines.
    const int ticks = LogLines::count(QStringLiteral("等待其重新接入"));
    QTRY_VERIFY_WITH_TIMEOUT(LogLines::count(QStringLiteral("等待其重新接入")) >= ticks + 2,
                             3 * timings.recoverTickMs + 5000);
    QCOMPARE(eventsSince(*m_cams, gone, QStringLiteral("open")).size(), 0);
    QCOMPARE(LogLines::count(QStringLiteral("回退双击第一个设备")), 0);
    QCOMPARE(otherBytes0.size(), 0);
    QCOMPARE(otherBytes2.size(), 0);
    // The picture area: the camera's last picture gone, a short text in its place.
    QVERIFY(!OrbelVideoTestAccess::hasPicture(*console));
    const QImage picture = console->grab().toImage();
    int cameraColored = 0;
    int white = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            cameraColored += nearColor(picture.pixel(x, y), kGridColors[1]);
            white += nearColor(picture.pixel(x, y), 0xffffff, 60);
        }
    }
    QCOMPARE(cameraColored, 0);
    QVERIFY(white > 0);

    // Back, on yet another node: open within 5 s with its own port, on the list's change alone
    // (the tick, the backstop, is stopped).
    Window::recoverTimer(window)->stop();
    const qint64 back = monotonicUs();
    QElapsedTimer clock;
    clock.start();
    m_cams->setCameras(usbCameras({2, 1, 0}));
    QTRY_VERIFY_WITH_TIMEOUT(shows(1), 5000);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(m_sims[1].helloCount(), 2, 5000);
    QCOMPARE(console->getCurrentDeviceDid(), did);
    QVERIFY(console->awaitedDeviceIdentity().isEmpty());
    QCOMPARE(eventsSince(*m_cams, back, QStringLiteral("open")).size(), 1);
    QCOMPARE(eventsSince(*m_cams, back, QStringLiteral("open")).first().path, gridCameraPath(1));
    QVERIFY(console->sendRawUartData(QByteArray::fromHex("57ab00020800000000000000000c")));
    QTRY_VERIFY(!m_sims[1].keyboardFrames().isEmpty());
    QCOMPARE(otherBytes0.size(), 0);
    QCOMPARE(otherBytes2.size(), 0);
    QCOMPARE(int(db->getAllDevices().size()), rows);
    delete console;
}

// Keys and a button down on the target when its camera leaves the list (its port still there): they
// go up on that machine before its port closes, and nothing of them comes back with the device.
void TestMainDeviceLost::inputHeldOnTheLostDeviceGoesUpThere()
{
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    device window(nullptr, console);
    QVERIFY(showDeviceWindow(window, DeviceTimings().scaled(0.25)));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.activateRowLikeDoubleClick(rowOf(1));
    QTRY_VERIFY_WITH_TIMEOUT(console->isUvcHeldByExclusiveMainCanvas(QMediaDevices::videoInputs().at(rowOf(1)).id())
                                 && OrbelVideoTestAccess::lastFrameMs(*console) > 0,
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(console->isDeviceUartConnected(), 5000);
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    const int hellos = m_sims[1].helloCount();
    QSignalSpy otherBytes0(&m_sims[0], &DeviceSimulator::bytesReceived);
    QSignalSpy otherBytes2(&m_sims[2], &DeviceSimulator::bytesReceived);

    sendKey(console, Qt::Key_Shift, true, Qt::ShiftModifier);
    sendKey(console, Qt::Key_A, true, Qt::ShiftModifier);
    QTest::mousePress(console, Qt::LeftButton, {}, console->rect().center());
    QTRY_COMPARE(int(m_sims[1].heldModifiers()), 0x02);
    QTRY_COMPARE(m_sims[1].heldKeys(), QList<quint8>{0x04});
    QTRY_COMPARE(int(m_sims[1].heldButtons()), 0x01);

    m_cams->setCameras(usbCameras({0, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(console->getCurrentDeviceDid().isEmpty(), 10000);
    QTRY_VERIFY(m_sims[1].nothingPressed());
    // Let go while the device is away: nothing to send it to.
    sendKey(console, Qt::Key_A, false, Qt::ShiftModifier);
    sendKey(console, Qt::Key_Shift, false);
    QTest::mouseRelease(console, Qt::LeftButton, {}, console->rect().center());

    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(console->isDeviceUartConnected() && m_sims[1].helloCount() > hellos, 10000);
    m_sims[1].clearRecords();
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    sendKey(console, Qt::Key_C, true);
    sendKey(console, Qt::Key_C, false);
    QTRY_COMPARE(m_sims[1].keyboardFrames().size(), 2);
    QCOMPARE(int(m_sims[1].keyboardFrames().at(0).modifiers), 0);
    QCOMPARE(m_sims[1].keyboardFrames().at(0).keys.value(0), quint8(0x06));
    QCOMPARE(m_sims[1].keyboardFrames().at(0).keys.value(1), quint8(0));
    QVERIFY(m_sims[1].nothingPressed());
    QCOMPARE(otherBytes0.size(), 0);
    QCOMPARE(otherBytes2.size(), 0);
    delete console;
}

// Camera 1 plugged in again while the console waits for it: it shows with its own link (a new
// greeting after `hellos`), and it is the only camera opened.
void TestMainDeviceLost::replugCameraOne(OrbelVideo &console, int hellos)
{
    const qint64 back = monotonicUs();
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(showsCamera(console, 1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(console.isDeviceUartConnected() && m_sims[1].helloCount() > hellos, 5000);
    const QList<FakeCamEvent> opens = eventsSince(*m_cams, back, QStringLiteral("open"));
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens.first().path, gridCameraPath(1));
}

// The device leaves the list while the console is in full screen, and the user leaves full screen
// before it is back: the console still waits for that device, which comes back at once with its
// own port when it is listed again, and no other camera opens.
void TestMainDeviceLost::lostDeviceIsStillAwaitedAfterFullScreen()
{
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    device window(nullptr, console);
    QVERIFY(openFromWindow(window, *console, 1));
    const int hellos = m_sims[1].helloCount();
    QWidget *place = console->parentWidget();
    console->toggleFullScreen();
    QTRY_VERIFY(console->isFullScreen());

    m_cams->setCameras(usbCameras({0, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(console->getCurrentDeviceDid().isEmpty(), 10000);
    console->toggleFullScreen();
    QTRY_COMPARE(console->parentWidget(), place);
    QVERIFY(nextLoopTurn());
    QCOMPARE(console->awaitedDeviceIdentity(), QByteArray("usb:345f:2130:serial:ZV-1:if1.0"));

    replugCameraOne(*console, hellos);
    delete console;
}

void TestMainDeviceLost::deviceLeavingBeforeItsOpenIsAwaited_data()
{
    QTest::addColumn<bool>("fromTile");
    QTest::newRow("double click on its row") << false;
    QTest::newRow("double click on its tile") << true;
}

// The user switches to camera 1 by a double click, on its row or on its tile in the grid, and it
// leaves the list before the console opens it: the console waits for that device, says it is
// disconnected and opens it at once when it is listed again, and nothing opens meanwhile. An open
// from a tile waits longer for its start than the replug takes.
void TestMainDeviceLost::deviceLeavingBeforeItsOpenIsAwaited()
{
    QFETCH(bool, fromTile);
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    DBManager *db = DBManager::instance();
    QVERIFY(
        db->setAppSetting(QStringLiteral("multi_same_display"), fromTile ? QStringLiteral("1") : QStringLiteral("0")));
    device window(nullptr, console);
    QVERIFY(db->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("0")));
    QVERIFY(showDeviceWindow(window, DeviceTimings().scaled(0.25)));
    Window::recoverTimer(window)->stop();
    if (!fromTile) {
        window.activateRowLikeDoubleClick(rowOf(0));
        QTRY_VERIFY_WITH_TIMEOUT(showsCamera(*console, 0) && console->isDeviceUartConnected(), 10000);
    }
    const int hellos = m_sims[1].helloCount();

    // The switch's wait lasts until the list has changed.
    DeviceTimings timings = DeviceTimings().scaled(0.25);
    timings.previewDrainMs = 10000;
    timings.mainStartTimeoutMs = 60000;
    window.setTimings(timings);
    Window::recoverTimer(window)->stop();
    if (fromTile) {
        QVERIFY(Window::gridShows(window));
        QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoPreviewTestAccess::showsPicture(*Window::tile(window, rowOf(1))), 10000);
        QLabel *picture = OrbelVideoPreviewTestAccess::videoLabel(*Window::tile(window, rowOf(1)));
        QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    } else {
        window.activateRowLikeDoubleClick(rowOf(1));
    }
    QVERIFY(Window::mainOpenPending(window));
    m_cams->setCameras(usbCameras({0, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(1) < 0, 8000);
    QSignalSpy messages(console.data(), &OrbelVideo::statusBarMessageRequested);
    QTRY_VERIFY_WITH_TIMEOUT(!console->awaitedDeviceIdentity().isEmpty(), 15000);
    QCOMPARE(console->awaitedDeviceIdentity(), QByteArray("usb:345f:2130:serial:ZV-1:if1.0"));
    QVERIFY(console->getCurrentDeviceDid().isEmpty());
    QVERIFY(!console->isDeviceUartConnected());
    QTRY_VERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const QList<QVariant> &m) {
        return m.first().toString().contains(QStringLiteral("断开"));
    }));

    window.setTimings(DeviceTimings().scaled(0.25));
    Window::recoverTimer(window)->stop();
    QSignalSpy otherBytes0(&m_sims[0], &DeviceSimulator::bytesReceived);
    replugCameraOne(*console, hellos);
    QCOMPARE(otherBytes0.size(), 0);
    delete console;
}

// Camera 1's port is lost and the user switches to camera 0 before it is back: plugged in again,
// that port stays closed (its device is no longer on screen), so its report does not stand for
// camera 0's, whose U-disk button sends the direction its own device does not hold.
void TestMainDeviceLost::lostPortOfADeviceLeftStaysClosed()
{
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    DeviceInfoFields target;
    target.udiskDirection = 1;
    DeviceInfoFields host;
    host.udiskDirection = 2;
    m_sims[0].setDeviceInfo(target);
    m_sims[1].setDeviceInfo(host);
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    device window(nullptr, console);
    QVERIFY(openFromWindow(window, *console, 1));
    DeviceUartManager *uart1 = UartManager::instance()->getDeviceUartManager(console->getCurrentDeviceDid());
    QSignalSpy lost(uart1, &DeviceUartManager::portLost);
    m_sims[1].hangUp();
    QVERIFY(lost.wait(10000));

    window.activateRowLikeDoubleClick(rowOf(0));
    auto *udisk = console->findChild<QPushButton *>(QStringLiteral("btnUdiskSwitch"));
    QVERIFY(udisk);
    const QString showsTarget = QStringLiteral("U盘方向: Target/目标机 (点击切换为 Host)");
    QTRY_VERIFY_WITH_TIMEOUT(showsCamera(*console, 0) && console->isDeviceUartConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(udisk->toolTip(), showsTarget, 5000);

    // Camera 1's device back on its path; the recovery tick's call would open a lost port now.
    QVERIFY(m_sims[1].restart());
    QFile::remove(portOf(1));
    QVERIFY(QFile::link(m_sims[1].portPath(), portOf(1)));
    QSignalSpy bytes1(&m_sims[1], &DeviceSimulator::bytesReceived);
    UartManager::instance()->reopenLostPorts();
    QTest::qWait(1000);   // its greeting and the query after it would have come by now

    m_sims[0].clearRecords();
    udisk->click();
    const auto udiskSets = [&] {
        QList<QByteArray> payloads;
        for (const SimPacket &p : m_sims[0].receivedPackets())
            if (p.type == DevSimCodec::TypeUdiskSet)
                payloads << p.payload;
        return payloads;
    };
    QTRY_COMPARE_WITH_TIMEOUT(udiskSets(), QList<QByteArray>{QByteArray(1, '\x02')}, 5000);
    QCOMPARE(bytes1.size(), 0);
    QVERIFY(!uart1->connected);
    m_sims[0].setDeviceInfo(DeviceInfoFields{});
    m_sims[1].setDeviceInfo(DeviceInfoFields{});
    delete console;
}

bool TestMainDeviceLost::replugPortOne()
{
    QFile::remove(portOf(1));
    return m_sims[1].restart() && QFile::link(m_sims[1].portPath(), portOf(1));
}

void TestMainDeviceLost::portListedAfterItsCameraOpensByItself_data()
{
    QTest::addColumn<bool>("portGoesFirst");   // its port hangs up before its camera leaves
    QTest::addColumn<QString>("leftBy");       // before the port is back: camera 0 chosen, or its row unchecked
    QTest::newRow("camera leaves first") << false << QString();
    QTest::newRow("port goes first") << true << QString();
    QTest::newRow("another device chosen before the port is back") << false << "another device";
    QTest::newRow("its canvas closed before the port is back") << false << "canvas closed";
}

// Camera 1's device is unplugged and plugged in again, its camera listed and opened a second
// before its port's node appears (the one attempt at the camera's start finds no port): the link
// opens that port once it is listed, with neither the recovery tick nor the user's choice. Another
// device chosen meanwhile, or its row unchecked, it stays closed.
void TestMainDeviceLost::portListedAfterItsCameraOpensByItself()
{
    QFETCH(bool, portGoesFirst);
    QFETCH(QString, leftBy);
    const bool switchedAway = !leftBy.isEmpty();
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    device window(nullptr, console);
    QVERIFY(openFromWindow(window, *console, 1));
    DeviceUartManager *uart1 = UartManager::instance()->getDeviceUartManager(console->getCurrentDeviceDid());
    QSignalSpy lost(uart1, &DeviceUartManager::portLost);
    const auto unplugPort = [&] {
        m_sims[1].hangUp();
        QFile::remove(portOf(1));
    };
    if (portGoesFirst) {
        unplugPort();
        QVERIFY(lost.wait(10000));
    }
    m_cams->setCameras(usbCameras({0, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(console->getCurrentDeviceDid().isEmpty(), 10000);
    if (!portGoesFirst)
        unplugPort();
    QVERIFY(!uart1->connected);

    const QString noRetry = QStringLiteral("开机时UART连接失败，不重试");
    const int attempts = LogLines::count(noRetry);
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(showsCamera(*console, 1), 10000);
    QTRY_COMPARE(LogLines::count(noRetry), attempts + 1);
    QVERIFY(!console->isDeviceUartConnected());
    if (leftBy == QLatin1String("another device")) {
        window.activateRowLikeDoubleClick(rowOf(0));
        QTRY_VERIFY_WITH_TIMEOUT(showsCamera(*console, 0) && console->isDeviceUartConnected(), 10000);
    } else if (switchedAway) {
        Window::closeMainCanvasByUser(window);
        QTRY_VERIFY(!showsCamera(*console, 1));
    }
    QTest::qWait(1000);
    m_sims[1].clearRecords();
    QSignalSpy bytes1(&m_sims[1], &DeviceSimulator::bytesReceived);
    QVERIFY(replugPortOne());
    if (switchedAway) {
        QTest::qWait(3000);   // the watch on the port folders would have opened it by now
        QCOMPARE(bytes1.size(), 0);
        QVERIFY(!uart1->connected);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(console->isDeviceUartConnected() && m_sims[1].helloCount() == 1, 10000);
        QCOMPARE(uart1->portName, portOf(1));
        console->setFocus();
        QTRY_VERIFY(console->hasFocus());
        sendKey(console, Qt::Key_C, true);
        sendKey(console, Qt::Key_C, false);
        QTRY_COMPARE(m_sims[1].keyboardFrames().size(), 2);
    }
    delete console;
}

void TestMainDeviceLost::inputHeldWhenThePortIsLostGoesUpWhenItIsBack_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("Shift, A and the left button down at the loss") << true;
    QTest::newRow("nothing down at the loss") << false;
}

// Camera 1's port hangs up, its camera staying on screen, while the user holds Shift, A and the
// left button, and lets go of them before the port is listed again and opens by itself. The
// target keeps what it got last: right after the greeting it is told that they are up, and the
// next key carries itself alone. With nothing down at the loss, nothing but the greeting and the
// query after it comes.
void TestMainDeviceLost::inputHeldWhenThePortIsLostGoesUpWhenItIsBack()
{
    QFETCH(bool, held);
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    device window(nullptr, console);
    QVERIFY(openFromWindow(window, *console, 1));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    DeviceUartManager *uart1 = UartManager::instance()->getDeviceUartManager(console->getCurrentDeviceDid());
    QSignalSpy lost(uart1, &DeviceUartManager::portLost);
    const QPoint centre = console->rect().center();
    if (held) {
        sendKey(console, Qt::Key_Shift, true, Qt::ShiftModifier);
        sendKey(console, Qt::Key_A, true, Qt::ShiftModifier);
        QTest::mousePress(console, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(m_sims[1].heldKeys(), QList<quint8>{0x04});
        QTRY_COMPARE(int(m_sims[1].heldButtons()), 0x01);
    } else {
        sendKey(console, Qt::Key_A, true);
        sendKey(console, Qt::Key_A, false);
        QTest::mouseClick(console, Qt::LeftButton, {}, centre);
        QTRY_VERIFY(!m_sims[1].mouseFrames().isEmpty() && m_sims[1].nothingPressed());
    }

    m_sims[1].hangUp();
    QFile::remove(portOf(1));
    QVERIFY(lost.wait(10000));
    if (held) {
        sendKey(console, Qt::Key_A, false, Qt::ShiftModifier);
        sendKey(console, Qt::Key_Shift, false);
        QTest::mouseRelease(console, Qt::LeftButton, {}, centre);
    }
    QCOMPARE(m_sims[1].nothingPressed(), !held);
    m_sims[1].clearRecords();
    QVERIFY(replugPortOne());
    QTRY_VERIFY_WITH_TIMEOUT(console->isDeviceUartConnected() && m_sims[1].helloCount() == 1, 10000);
    const auto query = [&] {
        for (const SimPacket &p : m_sims[1].receivedPackets())
            if (p.type == DevSimCodec::TypeInfoQuery)
                return p.receivedNs;
        return qint64(-1);
    };
    // What the open sent goes before the query that follows its greeting.
    QTRY_VERIFY_WITH_TIMEOUT(query() > 0, 5000);
    const QList<KeyboardFrame> keys = m_sims[1].keyboardFrames();
    const QList<MouseFrame> buttons = m_sims[1].mouseFrames();
    QVERIFY(m_sims[1].nothingPressed());
    if (held) {
        QCOMPARE(keys.size(), 1);
        QCOMPARE(buttons.size(), 1);
        QVERIFY(keys.first().receivedNs < query() && buttons.first().receivedNs < query());
    } else {
        QCOMPARE(keys.size(), 0);
        QCOMPARE(buttons.size(), 0);
    }

    sendKey(console, Qt::Key_C, true);
    QTRY_COMPARE(m_sims[1].keyboardFrames().size(), keys.size() + 1);
    QCOMPARE(int(m_sims[1].keyboardFrames().constLast().modifiers), 0);
    QCOMPARE(m_sims[1].heldKeys(), QList<quint8>{0x06});
    sendKey(console, Qt::Key_C, false);
    QTRY_VERIFY(m_sims[1].nothingPressed());
    delete console;
}

void TestMainDeviceLost::deviceWithoutPortTakesNoOtherDevicesPort_data()
{
    QTest::addColumn<QList<int>>("listed");
    QTest::addColumn<QString>("taken");    // the port camera 2 links to; empty: none
    QTest::addColumn<bool>("absentRow");   // a device not plugged in stores port-2 in its row
    QTest::newRow("its own port is free") << QList<int>{0, 1, 2} << "port-2" << false;
    QTest::newRow("every port another device's") << QList<int>{0, 1} << "" << false;
    // The device plugged in where another was often gets the same port name.
    QTest::newRow("its port in the row of a device not plugged in") << QList<int>{0, 1, 2} << "port-2" << true;
}

// Camera 0 on the main canvas, then camera 2, whose row stores no port, by a double click: camera
// 0's port, which closes on the switch, is never taken, and the keys go to no other machine.
void TestMainDeviceLost::deviceWithoutPortTakesNoOtherDevicesPort()
{
    QFETCH(QList<int>, listed);
    QFETCH(QString, taken);
    QFETCH(bool, absentRow);
    listPorts(listed);
    for (DeviceSimulator &sim : m_sims)
        sim.clearRecords();
    m_cams->setCameras(usbCameras({0, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    DBManager *db = DBManager::instance();
    const QString did2 = deviceKeyOf(cameraIdentity(QMediaDevices::videoInputs().at(rowOf(2)).id()));
    DeviceRecord row2 = db->getDeviceByDid(did2);
    QVERIFY(!row2.isEmpty());
    row2.insert(DeviceColumn::uartPort, QString());
    QVERIFY(db->insertOrUpdateDevice(row2));
    if (absentRow)
        QVERIFY(db->insertOrUpdateDevice(
            {{DeviceColumn::did, deviceKeyOf("a camera not plugged in")}, {DeviceColumn::uartPort, portOf(2)}}));
    UartManager::instance()->removeDeviceUartManager(did2);   // made again from the row
    QPointer<OrbelVideo> console = consoleWithoutCamera();
    QVERIFY(console);
    device window(nullptr, console);
    QVERIFY(showDeviceWindow(window, DeviceTimings().scaled(0.25)));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.activateRowLikeDoubleClick(rowOf(0));
    QTRY_VERIFY_WITH_TIMEOUT(console->isDeviceUartConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sims[0].helloCount(), 1, 5000);

    window.activateRowLikeDoubleClick(rowOf(2));
    QTRY_VERIFY_WITH_TIMEOUT(
        console->getCurrentDeviceDid() == did2
            && console->isUvcHeldByExclusiveMainCanvas(QMediaDevices::videoInputs().at(rowOf(2)).id())
            && OrbelVideoTestAccess::lastFrameMs(*console) > 0,
        10000);
    if (!taken.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(console->isDeviceUartConnected() && m_sims[2].helloCount() > 0, 5000);
    QTest::qWait(300);   // a late open would show by now
    QSignalSpy otherBytes0(&m_sims[0], &DeviceSimulator::bytesReceived);
    QSignalSpy otherBytes1(&m_sims[1], &DeviceSimulator::bytesReceived);
    m_sims[2].clearRecords();
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    sendKey(console, Qt::Key_C, true);
    sendKey(console, Qt::Key_C, false);
    if (!taken.isEmpty())
        QTRY_COMPARE(m_sims[2].keyboardFrames().size(), 2);
    else
        QVERIFY(!console->isDeviceUartConnected());
    QTest::qWait(500);
    QCOMPARE(otherBytes0.size(), 0);
    QCOMPARE(otherBytes1.size(), 0);
    QCOMPARE(m_sims[0].helloCount(), 1);
    const QString stored = db->getDeviceByDid(did2).value(DeviceColumn::uartPort).toString();
    QCOMPARE(stored, taken.isEmpty() ? QString() : m_dir.filePath(taken));
    delete console;
}

ZV_TEST_MAIN(TestMainDeviceLost)
#include "tst_main_device_lost.moc"
