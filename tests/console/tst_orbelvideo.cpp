// The console's construction, camera choice, camera start and close, and camera consent, on the
// fake cameras and the device simulator.
#include <QtTest>

#include <QAbstractButton>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPointer>

#include "capture/camera_choice.h"
#include "console/orbelvideo.h"
#include "devicesimulator.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "link/uart_manager.h"
#include "platform/core/serialportcatalog.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/platformconsent.h"
#include "zv_test_main.h"

using namespace zvtest;
using Consent = PlatformConsent;

namespace {

// The device, a USB camera and a built-in one. Events and held state are looked up by these paths,
// so a test can tell which of the three was touched.
const QString kDevicePath = QStringLiteral("/dev/zvfake0");
const QString kUsbPath = QStringLiteral("/dev/zvfake1");
const QString kBuiltInPath = QStringLiteral("/dev/zvfake2");

// Offers a single format, so these tests do not depend on how a format is chosen.
FakeCamera camera(const QString &name, const QString &path)
{
    FakeCamera c = FakeCamControl::captureDevice(name, path);
    c.formats = {{QStringLiteral("YUYV"), {640, 480}, 30}};
    return c;
}

// Returns the first camera with this description, or an empty id when Qt lists none. An empty id
// never equals a listed camera's, so a missing camera shows up in the comparisons.
QByteArray cameraIdNamed(const QString &description)
{
    for (const QCameraDevice &c : QMediaDevices::videoInputs()) {
        if (c.description() == description)
            return c.id();
    }
    return QByteArray();
}

// Counts real openings seen by the fake camera, which can be checked against the console's own
// signals.
int openCount(const FakeCamControl &control, const QString &path)
{
    int n = 0;
    for (const FakeCamEvent &e : control.events(path))
        n += e.event == QLatin1String("open");
    return n;
}

// Returns once every event posted before the call, the console's queued steps included, has run.
bool nextLoopTurn()
{
    // The zero timer runs behind what is already queued, and its flag ends the wait. The limit of
    // 2000 ms turns a blocked loop into a failed check instead of a hang.
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 2000);
}

}   // namespace

// Three fake cameras stay listed for the whole run, and each test starts with a new database. The
// console queues its first open in the constructor, so tests install their spies, consent status
// or settings before the event loop runs and then wait. cleanup() resets the shared consent and
// box state and lets the camera go.
class TestOrbelVideo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cameraRecordsKeepTheSystemOrder();
    void startsDeviceCameraAndCloseReleasesIt();
    void parkKeepsSerialPortAndAnnouncesNoClose();
    void firstOpenFollowsMultiSameDisplay_data();
    void firstOpenFollowsMultiSameDisplay();
    void inputChangesAreDebounced();
    void undeterminedThenGrantedOpensPendingCameraOnce();
    void secondDenialWhileBoxIsOpenShowsNoSecondBox();

private:
    void useDatabase(const QString &multiSameDisplay);

    // Destroyed after m_cams because it is declared first; the fake cameras and the databases use
    // this directory until then.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    int m_databases = 0;
};

// The device is listed last, so a console that simply took the first camera would fail the tests.
// cameraRecordsKeepTheSystemOrder relies on this order as well.
void TestOrbelVideo::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    m_cams->setCameras({camera(QStringLiteral("Integrated Camera"), kBuiltInPath),
                        camera(QStringLiteral("USB Video"), kUsbPath),
                        camera(QStringLiteral("ZV USB3 Video"), kDevicePath)});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 3, 10000);
}

void TestOrbelVideo::init()
{
    // A null string leaves the setting out, which is the state in which the console opens its
    // camera by itself.
    useDatabase(QString());
}

void TestOrbelVideo::cleanup()
{
    Consent::resetForTesting();
    setModalBoxRunner({});
    // The release follows the console's destruction with a delay. The events are cleared after it,
    // so a late close cannot disturb a test that expects no events at all.
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
    m_cams->clearEvents();
}

// The manager is shared by the process, so the old database is closed before a new file is opened.
// The number makes each file new, and a second call within one test replaces the database that
// init() made.
void TestOrbelVideo::useDatabase(const QString &multiSameDisplay)
{
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QVERIFY(db->initDatabase(m_dir.filePath(QStringLiteral("zv%1.db").arg(++m_databases))));
    // Null and empty differ here: null leaves the key absent, while an empty text would be stored
    // as a value.
    if (!multiSameDisplay.isNull())
        QVERIFY(db->setAppSetting(QStringLiteral("multi_same_display"), multiSameDisplay));
}

// Compares the records with Qt's list position by position, then checks the names, so both the
// copying and the order are covered.
void TestOrbelVideo::cameraRecordsKeepTheSystemOrder()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    const QList<CameraInfo> infos = cameraInfos(cameras);
    QStringList names;
    for (int i = 0; i < infos.size(); ++i) {
        QCOMPARE(infos[i].id, cameras[i].id());
        names << infos[i].description;
    }
    QCOMPARE(names, (QStringList{"Integrated Camera", "USB Video", "ZV USB3 Video"}));
}

// Follows the device camera from the first open to its release. The console stops counting as the
// holder as soon as closeCamera() returns, whereas the signal and the actual release come later.
void TestOrbelVideo::startsDeviceCameraAndCloseReleasesIt()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
    QVERIFY(started.wait());
    // Lets the close that belongs to the open arrive, so that clear() removes it from the count.
    QVERIFY(nextLoopTurn());
    closed.clear();   // the open's own close of the (absent) previous camera

    const QByteArray id = cameraIdNamed(QStringLiteral("ZV USB3 Video"));
    QCOMPARE(console.m_currentDeviceId, id);
    QVERIFY(console.isUvcHeldByExclusiveMainCanvas(id));
    // An empty id must not count as held, even while a camera is open.
    QVERIFY(!console.isUvcHeldByExclusiveMainCanvas(QByteArray()));
    QTRY_VERIFY(m_cams->isHeld(kDevicePath));
    QVERIFY(!m_cams->isHeld(kUsbPath));
    QVERIFY(!m_cams->isHeld(kBuiltInPath));

    console.closeCamera(true);
    QCOMPARE(closed.count(), 0);   // announced one event-loop turn later
    QVERIFY(!console.isUvcHeldByExclusiveMainCanvas(id));
    QVERIFY(closed.wait());
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
    QCOMPARE(m_cams->events(kDevicePath).constLast().event, QStringLiteral("close"));
    // Closing keeps the device id, so the console still knows which device it served.
    QCOMPARE(console.m_currentDeviceId, id);
}

// Parking releases the camera but keeps the serial link and stays silent, while a full close also
// ends the link and is announced. Both are tried on the same console, one after the other.
void TestOrbelVideo::parkKeepsSerialPortAndAnnouncesNoClose()
{
    DeviceSimulator sim;
    QVERIFY(sim.start());
    // Set before the console is built, since its first open looks for the ZV CDC port.
    qputenv(SerialPortCatalog::kExtraPortsVariable, (sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());

    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
    QVERIFY(started.wait());
    QVERIFY(nextLoopTurn());
    closed.clear();
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());
    // Makes sure the port is open before parking, so that finding it open afterwards means
    // something.
    QVERIFY(uart->openSerialPort(sim.portPath(), DEFAULT_BAUD_RATE));

    console.parkMainCameraForGridLayout();
    // A close signal would be queued, so it needs this turn to appear before its absence is
    // checked.
    QVERIFY(nextLoopTurn());
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
    QCOMPARE(closed.count(), 0);
    QVERIFY(uart->serialPort->isOpen());

    console.closeCamera(true);
    QVERIFY(!uart->serialPort->isOpen());
    QVERIFY(closed.wait());
    // The variable belongs to the whole process and would otherwise list the simulator's port in
    // later tests too.
    qunsetenv(SerialPortCatalog::kExtraPortsVariable);
}

// The setting is compared as exact text: "1" alone prevents the automatic open. The rows " 1" and
// "true" show that it is neither trimmed nor read as a boolean.
void TestOrbelVideo::firstOpenFollowsMultiSameDisplay_data()
{
    QTest::addColumn<QString>("setting");   // null: no such key
    QTest::addColumn<bool>("opens");
    QTest::newRow("1") << QStringLiteral("1") << false;
    QTest::newRow("0") << QStringLiteral("0") << true;
    QTest::newRow("true") << QStringLiteral("true") << true;
    QTest::newRow("space 1") << QStringLiteral(" 1") << true;
    QTest::newRow("missing") << QString() << true;
}

void TestOrbelVideo::firstOpenFollowsMultiSameDisplay()
{
    QFETCH(QString, setting);
    QFETCH(bool, opens);
    // Replaces the database from init() before the console is built, so the setting is there when
    // the first open is decided.
    useDatabase(setting);
    if (!opens)
        QTest::ignoreMessage(QtDebugMsg,
                             "[OrbelVideo] multi_same_display=1：跳过主画布自动 openCamera，由九宫格预览负责");

    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QCOMPARE(openCount(*m_cams, kDevicePath), 0);   // never inside the constructor
    QVERIFY(console.m_currentDeviceId.isEmpty());

    QVERIFY(nextLoopTurn());
    QCOMPARE(started.count(), opens ? 1 : 0);
    QCOMPARE(console.m_currentDeviceId.isEmpty(), !opens);
    // Without an open, the record of all cameras must be empty, not just that of the device.
    if (opens)
        QTRY_VERIFY(m_cams->isHeld(kDevicePath));
    else
        QCOMPARE(m_cams->events().size(), 0);
}

// Three change signals about 100 ms apart must lead to one uvcInputsChanged, counted from the last
// of them. The running camera must not be started again by it.
void TestOrbelVideo::inputChangesAreDebounced()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    // The signal is emitted by hand on the console's own device object, so the console reacts
    // although the camera list stays the same.
    auto *devices = console.findChild<QMediaDevices *>();
    QVERIFY(devices);
    QSignalSpy changed(&console, &OrbelVideo::uvcInputsChanged);

    emit devices->videoInputsChanged();
    QTest::qWait(100);
    emit devices->videoInputsChanged();
    QTest::qWait(100);
    // Started just before the last signal. A delay that ran from the first signal would end about
    // 200 ms earlier on this clock and could miss the lower limit of 360 ms.
    QElapsedTimer sinceLast;
    sinceLast.start();
    emit devices->videoInputsChanged();

    QVERIFY(changed.wait(3000));
    QVERIFY2(sinceLast.elapsed() >= 360, qPrintable(QString::number(sinceLast.elapsed())));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(started.count(), 1);   // the device's own camera stays
}

// With consent undecided, the first open leaves a pending request and touches no camera. The grant
// then opens the remembered camera, and a repeated grant signal finds nothing left to open.
void TestOrbelVideo::undeterminedThenGrantedOpensPendingCameraOnce()
{
    Consent::setStatusForTesting(Consent::Resource::Camera, Consent::Status::Undetermined);
    Consent::setStatusForTesting(Consent::Resource::Microphone, Consent::Status::Undetermined);
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QSignalSpy granted(&console, &OrbelVideo::cameraPermissionGranted);
    QVERIFY(nextLoopTurn());
    QCOMPARE(Consent::pendingRequestCountForTesting(Consent::Resource::Camera), 1);
    QCOMPARE(Consent::pendingRequestCountForTesting(Consent::Resource::Microphone), 1);
    QCOMPARE(started.count(), 0);
    QCOMPARE(m_cams->events().size(), 0);

    // Both answers are given, yet the camera's granted signal must come once, so the microphone's
    // answer does not count as one.
    Consent::answerForTesting(Consent::Resource::Microphone, Consent::Status::Granted);
    Consent::answerForTesting(Consent::Resource::Camera, Consent::Status::Granted);
    QCOMPARE(granted.count(), 0);   // answered in a later turn
    QVERIFY(started.wait());
    QCOMPARE(granted.count(), 1);
    QCOMPARE(console.m_currentDeviceId, cameraIdNamed(QStringLiteral("ZV USB3 Video")));
    QTRY_VERIFY(m_cams->isHeld(kDevicePath));

    // Emitted by hand to imitate a second grant; an id that was still remembered would open the
    // camera again.
    emit console.cameraPermissionGranted();   // the pending id is used up
    QVERIFY(nextLoopTurn());
    QCOMPARE(started.count(), 1);
    QCOMPARE(openCount(*m_cams, kDevicePath), 1);
}

// The box runner asks for permission again from inside the first box, which nests the second
// denial in the first. Both denials are announced, but the second box must wait until the first is
// closed.
void TestOrbelVideo::secondDenialWhileBoxIsOpenShowsNoSecondBox()
{
    // Null until the widget exists, because the runner is installed before the console is built.
    QPointer<OrbelVideo> console;
    QStringList boxes;
    QString clickText = QStringLiteral("稍后设置");
    setModalBoxRunner([&](QMessageBox &box) {
        boxes << box.windowTitle();
        // The size check limits the nested request to the first box; without it a later box would
        // trigger another request as well.
        if (console && boxes.size() == 1)
            console->requestCameraPermissionEarly();   // denied again while this box is open
        // The button is found by its text, so changing clickText later makes the same runner press
        // a different one.
        for (QAbstractButton *button : box.buttons()) {
            if (button->text() == clickText)
                button->click();
        }
    });

    Consent::setStatusForTesting(Consent::Resource::Camera, Consent::Status::Undetermined);
    OrbelVideo widget;
    console = &widget;
    QSignalSpy denied(&widget, &OrbelVideo::cameraPermissionDenied);
    QSignalSpy started(&widget, &OrbelVideo::cameraStarted);
    QVERIFY(nextLoopTurn());

    QTest::ignoreMessage(QtDebugMsg, "[showCameraPermissionDialog] 摄像头权限对话框已显示过，跳过重复显示");
    Consent::answerForTesting(Consent::Resource::Camera, Consent::Status::Denied);
    // One denial comes from the answered request and one from the nested call, while the list
    // below still holds a single box.
    QTRY_COMPARE(denied.count(), 2);
    QCOMPARE(boxes, QStringList{QStringLiteral("需要摄像头权限")});
    QCOMPARE(started.count(), 0);

    // Once the box is closed, the next denial shows it again; its settings button only logs here.
    clickText = QStringLiteral("打开系统设置");
    QTest::ignoreMessage(QtDebugMsg,
                         "[SystemSettings] 本平台没有系统设置面板，未打开: "
                         "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
    // The status is already denied, so the box and the signal come within this call: boxes go from
    // 1 to 2 and denials from 2 to 3.
    widget.requestCameraPermissionEarly();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(denied.count(), 3);
}

ZV_TEST_MAIN(TestOrbelVideo)
#include "tst_orbelvideo.moc"
