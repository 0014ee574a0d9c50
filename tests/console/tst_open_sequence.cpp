// The console's camera open sequence on the fake cameras and the device simulator: the start,
// the start-up serial connection, the format negotiation with its status labels, the reopen guard,
// the camera-permission gate and the resolution check.
#include <QtTest>

#include <QMessageBox>
#include <QRegularExpression>

#include "env/store_lock.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "link/uart_manager.h"
#include "open_sequence_support.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/platformconsent.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;
using Consent = PlatformConsent;

namespace {

// The tests find the camera's id in Qt by this description, while the fake camera's events and its
// held state are looked up by the path below.
const QString kDeviceName = QStringLiteral("ZV USB3 Video");
const QString kDevicePath = QStringLiteral("/dev/zvfake0");

// Replaces the preset's formats with two known ones, of which the negotiation is expected to take
// MJPEG 1920x1080 at 30. Tests that add a camera also use this to restore the list to the single
// device.
FakeCamera deviceCamera()
{
    FakeCamera c = FakeCamControl::captureDevice(kDeviceName, kDevicePath);
    c.formats = {{QStringLiteral("MJPEG"), {1920, 1080}, 30}, {QStringLiteral("YUYV"), {640, 480}, 30}};
    return c;
}

// Turns entries such as "NV12 2560x1440 30" into format, size and rate. Each entry needs exactly
// this shape, with single spaces and an "x" in the size, because the parts are indexed without a
// length check.
QList<FakeCamFormat> formatList(const QStringList &entries)
{
    QList<FakeCamFormat> formats;
    for (const QString &e : entries) {
        const QStringList parts = e.split(QLatin1Char(' '));
        const QStringList size = parts[1].split(QLatin1Char('x'));
        formats.append({parts[0], QSize(size[0].toInt(), size[1].toInt()), parts[2].toDouble()});
    }
    return formats;
}

// Keeps the order of the recorded events, so the last entry is the format most recently set on
// that camera. A detail reads like "MJPEG 1920x1080@30/1", with the rate as a fraction.
QStringList formatDetails(const FakeCamControl &cams, const QString &path)
{
    QStringList details;
    for (const FakeCamEvent &e : cams.events(path))
        if (e.event == QLatin1String("format"))
            details << e.detail;
    return details;
}

int eventCount(const FakeCamControl &cams, const QString &path, const QString &event)
{
    int n = 0;
    // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
    for (const FakeCamEvent &e : cams.events(path))
        n += e.event == event;
    return n;
}

}   // namespace

// The fake cameras and the simulator live for the whole run, while init() gives each test a new
// database, a forgotten serial manager and empty records. A test then builds its own console,
// which opens the device camera from the event loop, and waits for cameraStarted before it acts.
// Calls that finish inside openCamera() are compared directly; effects that arrive later are
// polled.
class TestOpenSequence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openSequenceEndToEnd();
    void startupSerialConnection_data();
    void startupSerialConnection();
    void startupChoiceKeepsAnUnreadRow();
    void staleStreamForcesReopen_data();
    void staleStreamForcesReopen();
    void unknownIdClosesPreviousPort();
    void formatNegotiation_data();
    void formatNegotiation();
    void laterGrantStartsOnlyTheLatestCamera();
    void deniedPermissionLeavesCameraStopped();
    void resolutionCheckReportsTheFailedSwitch();

private:
    // Looks the camera up anew on each call, so the key is right only while Qt lists the device
    // camera. That is why initTestCase() waits for the listing and the tests keep the device in
    // every camera list they set.
    QString deviceDid() const;

    // Declared before m_cams, so it is destroyed after it: the fake camera control works in this
    // directory, and the databases lie there too.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    // One simulator serves all tests, so its greeting count must be cleared between them for
    // checks such as "helloCount() is 1" to hold.
    DeviceSimulator m_sim;
    int m_databases = 0;
    // Set once in initTestCase() and then offered as a ZV CDC port by the row whose open must
    // fail.
    QString m_unopenablePort;
};

void TestOpenSequence::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    m_cams->setCameras({deviceCamera()});
    // Qt notices the new camera list some time after it is set. Without this wait, deviceDid() in
    // the first init() would build its key from an empty id.
    QTRY_VERIFY_WITH_TIMEOUT(!cameraIdNamed(kDeviceName).isEmpty(), 10000);
    QVERIFY(m_sim.start());
    // Present, but no serial port: its open fails.
    m_unopenablePort = m_dir.filePath(QStringLiteral("not-a-tty"));
    // Opening for writing creates the file. It closes when this function returns, but stays in the
    // directory as an ordinary file for the later tests.
    QFile file(m_unopenablePort);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The database comes first, closed and then reopened under a new number (zv1.db, zv2.db and so
// on), so no device row survives from an earlier test. The serial manager and the records are
// reset after it, before a console exists that could use them.
void TestOpenSequence::init()
{
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QVERIFY(db->initDatabase(m_dir.filePath(QStringLiteral("zv%1.db").arg(++m_databases))));
    // A manager keeps the port it last used; each test starts from its database alone.
    UartManager::instance()->removeDeviceUartManager(deviceDid());
    listSerialPorts({{&m_sim, QStringLiteral("ZV CDC")}});
    m_sim.clearRecords();
    m_cams->clearEvents();
}

// Qt Test calls this after a failed test too, so a consent status or box runner set by one test
// cannot reach the next.
void TestOpenSequence::cleanup()
{
    Consent::resetForTesting();
    setModalBoxRunner({});
    // The camera is released some time after the console is gone. Waiting here keeps a late close
    // event out of the record that the next init() clears.
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
}

QString TestOpenSequence::deviceDid() const
{
    return deviceKeyOf(cameraIdNamed(kDeviceName));
}

// Covers one full open and then a repeated one. The first half checks the stream, labels, serial
// link and stored row; the second checks that openCamera() on a healthy stream changes none of the
// counts.
void TestOpenSequence::openSequenceEndToEnd()
{
    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QSignalSpy loaded(&console, &OrbelVideo::uartConfigLoaded);
    QSignalSpy link(&console, &OrbelVideo::uartStatusChanged);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));

    QCOMPARE(console.m_currentDeviceId, cameraIdNamed(kDeviceName));
    QTRY_VERIFY(m_cams->isHeld(kDevicePath));
    QCOMPARE(formatDetails(*m_cams, kDevicePath), QStringList{QStringLiteral("MJPEG 1920x1080@30/1")});
    // The labels follow the painted frames (the negotiated format only until the first refresh).
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.section1->text(), QStringLiteral("1920x1080"));
    QTRY_VERIFY(nearRate(window.section2->text(), QStringLiteral("30.0fps")));

    // The database is empty, so the port comes from the ZV CDC choice and the rate is the default.
    // The row checks below show that this choice is also stored.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0), (QVariantList{m_sim.portPath(), DEFAULT_BAUD_RATE}));
    // The greeting travels over the simulated serial line and may arrive after the stream, hence
    // the polling.
    QTRY_COMPARE(m_sim.helloCount(), 1);
    QVERIFY(console.isDeviceUartConnected());
    QCOMPARE(link.last(), (QVariantList{true, m_sim.portPath() + QStringLiteral(": connected")}));
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(deviceDid());
    QCOMPARE(row.value(QStringLiteral("uart_port")).toString(), m_sim.portPath());
    QCOMPARE(row.value(QStringLiteral("baud_rate")).toInt(), DEFAULT_BAUD_RATE);

    // A healthy stream of the same device is left alone: no close, no second greeting.
    QTRY_VERIFY(A::lastFrameMs(console) > 0);
    // An expected message that does not appear fails the test, so this line also proves which
    // branch ran.
    QTest::ignoreMessage(QtDebugMsg, "[OrbelVideo::openCamera] 目标设备已在前台激活且帧流正常，跳过重复打开");
    console.openCamera(console.m_currentDeviceId);
    // A close is announced through the event loop. One turn gives an unwanted one the chance to
    // appear before the counts are compared.
    QVERIFY(nextLoopTurn());
    QCOMPARE(eventCount(*m_cams, kDevicePath, QStringLiteral("close")), 0);
    QCOMPARE(started.count(), 1);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(m_sim.helloCount(), 1);
}

// The rows cover the ways a start can get its port: from the stored row, from the ZV CDC choice,
// or not at all. Both port columns may hold placeholders that the test expands, since the
// simulator's path is known only at run time.
void TestOpenSequence::startupSerialConnection_data()
{
    QTest::addColumn<QString>("storedPort");   // "%pty" stands for the simulator's port
    QTest::addColumn<int>("storedRate");
    QTest::addColumn<QString>("zvCdcPort");       // "sim", "unopenable" or "none"
    QTest::addColumn<QString>("announcedPort");   // empty: no uartConfigLoaded
    QTest::addColumn<int>("announcedRate");
    QTest::addColumn<int>("greetings");
    QTest::addColumn<QString>("storedAfter");

    QTest::newRow("no stored port, ZV CDC port") << QString() << 0 << "sim"
                                                 << "%pty" << DEFAULT_BAUD_RATE << 1 << "%pty";
    // The description stays in the announced and the stored text, although the port that is opened
    // has the bare name. No ZV CDC port is listed here, so a link can come only from the stored
    // row.
    QTest::newRow("stored port with description") << "%pty (ZV CDC)" << 115200 << "none"
                                                  << "%pty (ZV CDC)" << 115200 << 1 << "%pty (ZV CDC)";
    // The stored rate goes with the rejected port: the default rate is announced, not 9600, and
    // the row is overwritten with the chosen port.
    QTest::newRow("stored port fails the name rule") << "COM7" << 9600 << "sim"
                                                     << "%pty" << DEFAULT_BAUD_RATE << 1 << "%pty";
    // The port is announced even though it does not open, but it is not stored, so the row stays
    // without a port.
    QTest::newRow("ZV CDC port does not open") << QString() << 0 << "unopenable"
                                               << "unopenable" << DEFAULT_BAUD_RATE << 0 << QString();
    QTest::newRow("no port at all") << QString() << 0 << "none" << QString() << 0 << 0 << QString();
}

// The port list and the stored row must be in place before the console is built, because its first
// camera open reads both. Afterwards the announcement, the greeting, the link state and the row
// are compared with the expected values.
void TestOpenSequence::startupSerialConnection()
{
    QFETCH(QString, storedPort);
    QFETCH(int, storedRate);
    QFETCH(QString, zvCdcPort);
    QFETCH(QString, announcedPort);
    QFETCH(int, announcedRate);
    QFETCH(int, greetings);
    QFETCH(QString, storedAfter);
    // The text is taken by value, so the in-place replacements leave the fetched column alone.
    // With the port at /dev/pts/3, "%pty (ZV CDC)" becomes "/dev/pts/3 (ZV CDC)".
    const auto expand = [this](QString text) {
        return text.replace(QStringLiteral("%pty"), m_sim.portPath())
            .replace(QStringLiteral("unopenable"), m_unopenablePort);
    };

    // In the "none" case the simulator is still listed, but as "other": a port exists, yet it must
    // not be chosen.
    if (zvCdcPort == QLatin1String("sim"))
        listSerialPorts({{&m_sim, QStringLiteral("ZV CDC")}});
    else if (zvCdcPort == QLatin1String("unopenable"))
        qputenv(SerialPortCatalog::kExtraPortsVariable, (m_unopenablePort + QStringLiteral("=ZV CDC")).toLocal8Bit());
    else
        listSerialPorts({{&m_sim, QStringLiteral("other")}});
    if (!storedPort.isEmpty()) {
        QVERIFY(DBManager::instance()->insertOrUpdateDevice({{QStringLiteral("did"), deviceDid()},
                                                             {QStringLiteral("uart_port"), expand(storedPort)},
                                                             {QStringLiteral("baud_rate"), storedRate}}));
    }

    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QSignalSpy loaded(&console, &OrbelVideo::uartConfigLoaded);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    if (announcedPort.isEmpty()) {
        QCOMPARE(loaded.count(), 0);
    } else {
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0), (QVariantList{expand(announcedPort), announcedRate}));
    }
    QTRY_COMPARE(m_sim.helloCount(), greetings);
    // A greeting and a connected state belong together: with 0 greetings expected, the console
    // must also report no link.
    QCOMPARE(console.isDeviceUartConnected(), greetings > 0);
    if (greetings > 0)
        QCOMPARE(UartManager::instance()->getDeviceUartManager(deviceDid())->portName, m_sim.portPath());
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(deviceDid());
    // A missing value reads as an empty string, which equals the null string expected by rows that
    // store nothing.
    QCOMPARE(row.value(QStringLiteral("uart_port")).toString(),
             storedAfter.isEmpty() ? QString() : expand(storedAfter));
}

// The store is held by another program as the link loads the device's stored port: the "ZV CDC"
// port links the device for now, and the user's port and rate stay in the row.
void TestOpenSequence::startupChoiceKeepsAnUnreadRow()
{
    // The stored text includes the description, so the final comparison also notices a rewrite
    // that keeps the port but drops " (ZV CDC)".
    const QString stored = m_sim.portPath() + QStringLiteral(" (ZV CDC)");
    QVERIFY(DBManager::instance()->insertOrUpdateDevice({{QStringLiteral("did"), deviceDid()},
                                                         {QStringLiteral("uart_port"), stored},
                                                         {QStringLiteral("baud_rate"), 9600}}));
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QTRY_COMPARE(m_sim.helloCount(), 1);
    // The link as made while the row could not be read: no port or rate taken from it.
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(deviceDid());
    // The manager remembers its last port and rate, and the first start has already filled them.
    // All three steps are needed, or the next connection could use the remembered values and never
    // depend on the row.
    uart->closeSerialPort();
    uart->portName.clear();
    uart->baudRate = 0;
    {
        // The lock lives in this block, so it is gone before the row is read back at the end.
        const StoreLockedAcrossOneRead lock(DBManager::instance()->databaseFile());
        QVERIFY(lock.isHeld());
        // The serial step is called directly, so the camera keeps running and no second camera
        // open reads the store. One failed read shows that the step did meet the lock.
        A::connectStartupSerialLink(console);
        QCOMPARE(lock.failedReads(), 1);
    }
    // The first greeting came from the console's own start, the second from the connection made
    // under the lock.
    QTRY_COMPARE(m_sim.helloCount(), 2);
    QVERIFY(console.isDeviceUartConnected());
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(deviceDid());
    QCOMPARE(row.value(QStringLiteral("uart_port")).toString(), stored);
    QCOMPARE(row.value(QStringLiteral("baud_rate")).toInt(), 9600);
}

// The second column is a pattern for the age in the log message. "50\d\d" accepts 5000 to 5099,
// which leaves up to 99 ms between setting the time and the check.
void TestOpenSequence::staleStreamForcesReopen_data()
{
    QTest::addColumn<qint64>("frameAgeMs");   // -1: no frame since the last close
    QTest::addColumn<QString>("agoText");
    QTest::newRow("stale frame") << qint64(5000) << "50\\d\\d";
    QTest::newRow("no frame yet") << qint64(-1) << "-1";
}

// Makes a running stream look stale by changing its frame time, then opens the same device again.
// The camera is still active, so it is the frame age that must force the reopen.
void TestOpenSequence::staleStreamForcesReopen()
{
    QFETCH(qint64, frameAgeMs);
    QFETCH(QString, agoText);
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    QTRY_COMPARE(m_sim.helloCount(), 1);

    // The row's pattern is placed between the anchors, so the whole message including the age must
    // match. The brackets are escaped because they would otherwise form a character class.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[OrbelVideo::openCamera\\] 同设备处于 active 但帧流超时，"
                                          "执行强制重开: lastFrameAgoMs= %1$")
                               .arg(agoText)));
    // A time of 0 means that no frame has come and is logged as -1. For the stale row the time is
    // 5000 ms before now, set right before the call so that the age stays within the pattern.
    A::lastFrameMs(console) = frameAgeMs < 0 ? 0 : QDateTime::currentMSecsSinceEpoch() - frameAgeMs;
    console.openCamera(console.m_currentDeviceId);
    // Compared without waiting: the second start must be announced inside openCamera().
    QCOMPARE(started.count(), 2);
    QVERIFY(waitForStream(console));
    QTRY_COMPARE(m_sim.helloCount(), 2);   // the port was closed with the camera and opened again
    QTRY_COMPARE(eventCount(*m_cams, kDevicePath, QStringLiteral("open")), 2);
}

// A failed lookup still ends the previous session. The current id is emptied and the serial port
// closed before openCamera() returns, while the close signal and the camera's release follow
// later.
void TestOpenSequence::unknownIdClosesPreviousPort()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    // Fetched while the device is still current, because the failed open empties
    // m_currentDeviceId.
    DeviceUartManager *previous = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());
    QTRY_VERIFY(previous->serialPort && previous->serialPort->isOpen());

    QSignalSpy closed(&console, &OrbelVideo::cameraClosed);
    QTest::ignoreMessage(QtWarningMsg, "[OrbelVideo::openCamera] 未找到ID为 \"no-such-camera\" 的相机设备");
    console.openCamera("no-such-camera");
    QVERIFY(console.m_currentDeviceId.isEmpty());
    // The id asked for is kept as the awaited device, although no such camera is open.
    QCOMPARE(console.awaitedDeviceIdentity(), QByteArray("no-such-camera"));
    QVERIFY(!A::camera(console));
    QVERIFY(!previous->serialPort->isOpen());
    // wait() needs a new signal, so this passes only if the close is announced after openCamera()
    // has returned.
    QVERIFY(closed.wait());
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
}

// "streamed" is what the fake camera was told last, and "rankedChoice" is the answer of
// findBestSupportedFormat(), which can differ. The camera's notation differs from the entries:
// rates become fractions, and YUV420P appears as I420.
void TestOpenSequence::formatNegotiation_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QString>("streamed");
    QTest::addColumn<QString>("sizeLabel");
    QTest::addColumn<QString>("rateLabel");
    QTest::addColumn<QSize>("rankedChoice");   // findBestSupportedFormat over the same device

    // 3840x2160 has 8,294,400 pixels against 2,073,600 for 1920x1080, so it wins at 30 fps over 60
    // fps.
    QTest::newRow("MJPEG: larger area before higher rate")
        << QStringList{"MJPEG 3840x2160 30", "MJPEG 1920x1080 60", "YUYV 1920x1080 5"} << "MJPEG 3840x2160@30/1"
        << "3840x2160"
        << "30.0fps" << QSize(3840, 2160);
    // Here the two answers differ: the negotiation takes 1920x1080, while the ranked choice takes
    // the larger 2560x1440.
    QTest::newRow("NV12: 1080p tier before a larger other size")
        << QStringList{"NV12 2560x1440 30", "NV12 1920x1080 30", "NV12 1280x720 60"} << "NV12 1920x1080@30/1"
        << "1920x1080"
        << "30.0fps" << QSize(2560, 1440);
    // Both sizes are equal and the winner has the lower rate, 25 against 30, so neither size nor
    // rate decides between them.
    QTest::newRow("only over-limit formats: the relaxed fallback")
        << QStringList{"MJPEG 4096x2160 30", "NV12 4096x2160 25"} << "NV12 4096x2160@25/1"
        << "4096x2160"
        << "25.0fps" << QSize(4096, 2160);
    // UYVY offers both the larger size and the higher rate, yet loses, because the pixel format is
    // compared first.
    QTest::newRow("other formats: listed pixel format first")
        << QStringList{"UYVY 1920x1080 60", "YUV420P 1280x720 30"} << "I420 1280x720@30/1"
        << "1280x720"
        << "30.0fps" << QSize(1280, 720);
    // With format and size equal, the rate decides: 60 wins although 30 is listed first.
    QTest::newRow("MJPEG: one size at two rates, the camera at the chosen one")
        << QStringList{"MJPEG 1920x1080 30", "MJPEG 1920x1080 60"} << "MJPEG 1920x1080@60/1"
        << "1920x1080"
        << "60.0fps" << QSize(1920, 1080);
}

// Starts the console on the device camera and then switches to the row's own camera, so the
// negotiation is seen on an explicit open. The camera list is restored at the end for the next
// row.
void TestOpenSequence::formatNegotiation()
{
    QFETCH(QStringList, formats);
    QFETCH(QString, streamed);
    QFETCH(QString, sizeLabel);
    QFETCH(QString, rateLabel);
    QFETCH(QSize, rankedChoice);
    // Static, so the number grows from row to row. Each row gets a new name and path, and its
    // events and its id cannot be confused with those of a camera removed earlier.
    static int rowNumber = 0;
    const QString name = QStringLiteral("Format Camera %1").arg(++rowNumber);
    const QString path = QStringLiteral("/dev/zvformat%1").arg(rowNumber);
    FakeCamera camera;
    camera.name = name;
    camera.path = path;
    camera.formats = formatList(formats);
    m_cams->setCameras({deviceCamera(), camera});
    QTRY_VERIFY_WITH_TIMEOUT(!cameraIdNamed(name).isEmpty(), 10000);

    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    console.openCamera(cameraIdNamed(name));
    QCOMPARE(started.count(), 2);
    // The labels are read before the event loop runs again, so they show what the negotiation
    // wrote and not what a later frame reported.
    QCOMPARE(window.section1->text(), sizeLabel);
    QCOMPARE(window.section2->text(), rateLabel);
    // The backend starts the camera in a format of its own; the negotiated one follows.
    QTRY_COMPARE(formatDetails(*m_cams, path).value(formatDetails(*m_cams, path).size() - 1), streamed);
    QVERIFY(waitForStream(console));
    // The ranked choice orders NV12 and YUYV by the family order, not by the tiers.
    QCOMPARE(console.findBestSupportedFormat(A::camera(console)->cameraDevice()).resolution(), rankedChoice);
    // The camera is closed and released before it leaves the list, and its removal is awaited so
    // that the next row starts with the device alone.
    console.closeCamera(true);
    QTRY_VERIFY(!m_cams->isHeld(path));
    m_cams->setCameras({deviceCamera()});
    QTRY_VERIFY_WITH_TIMEOUT(cameraIdNamed(name).isEmpty(), 10000);
}

// Two opens wait for the same permission, and the second has replaced the camera of the first. One
// grant answers both requests, but it must start the current camera once and do nothing for the
// replaced one.
void TestOpenSequence::laterGrantStartsOnlyTheLatestCamera()
{
    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    QTRY_COMPARE(m_sim.helloCount(), 1);
    const QByteArray id = console.m_currentDeviceId;
    // Without this close, the healthy stream would make the reopen guard skip the opens below.
    console.closeCamera(true);
    QVERIFY(nextLoopTurn());
    // A marker text: a capture status report would replace it with the size, which the last line
    // of the test rules out.
    window.section1->setText(QStringLiteral("..."));

    Consent::setStatusForTesting(Consent::Resource::Camera, Consent::Status::Undetermined);
    // Created after the first start, whose announcement must not count here.
    QSignalSpy loaded(&console, &OrbelVideo::uartConfigLoaded);
    started.clear();
    console.openCamera(id);
    console.openCamera(id);   // the camera is not active: a full open that replaces the first camera
    QCOMPARE(Consent::pendingRequestCountForTesting(Consent::Resource::Camera), 2);
    QVERIFY(A::camera(console));
    QVERIFY(!A::camera(console)->isActive());

    Consent::answerForTesting(Consent::Resource::Camera, Consent::Status::Granted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    // One more turn lets a second, unwanted start show up before the count is compared.
    QVERIFY(nextLoopTurn());
    QCOMPARE(started.count(), 1);
    QVERIFY(A::camera(console)->isActive());
    QVERIFY(waitForStream(console));
    // An answered request runs neither the serial connection nor the negotiation.
    QCOMPARE(loaded.count(), 0);
    // Still the greeting from the first start; the grant has added none.
    QCOMPARE(m_sim.helloCount(), 1);
    QVERIFY(!console.isDeviceUartConnected());
    QVERIFY(window.section1->text() != QStringLiteral("1920x1080"));   // no capture status report
}

void TestOpenSequence::deniedPermissionLeavesCameraStopped()
{
    int boxes = 0;
    // The runner takes the place of showing the box, so the test cannot hang on a dialog and can
    // count how many were asked for.
    setModalBoxRunner([&boxes](QMessageBox &) { ++boxes; });
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    const QByteArray id = console.m_currentDeviceId;
    // The camera is stopped first, so the later open is a full one that reaches the permission
    // check.
    console.closeCamera(true);
    QVERIFY(nextLoopTurn());

    Consent::setStatusForTesting(Consent::Resource::Camera, Consent::Status::Denied);
    QSignalSpy denied(&console, &OrbelVideo::cameraPermissionDenied);
    QSignalSpy loaded(&console, &OrbelVideo::uartConfigLoaded);
    QTest::ignoreMessage(QtWarningMsg, "[OrbelVideo::openCamera] 相机权限被拒绝，无法启动相机");
    QTest::ignoreMessage(QtWarningMsg, "[OrbelVideo::openCamera] 请前往 系统设置 > 隐私与安全性 > 相机 中授予权限");
    console.openCamera(id);
    // The denial is announced inside openCamera(), hence no wait.
    QCOMPARE(denied.count(), 1);
    // The camera object exists although it was refused: it is created and then not started. The
    // serial connection is not reached either, as the empty "loaded" spy shows.
    QVERIFY(A::camera(console));
    QVERIFY(!A::camera(console)->isActive());
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(boxes, 0);
}

// Runs the resolution check by hand on two cameras. On the first a larger size exists but the
// switch fails, so the interval stays at 15 seconds; on the second the best size is already in
// use, so it grows to 30.
void TestOpenSequence::resolutionCheckReportsTheFailedSwitch()
{
    // The negotiation prefers the 1080p tier; the check finds the larger size but cannot switch.
    const QString name = QStringLiteral("NV12 Camera");
    const QString path = QStringLiteral("/dev/zvnv12");
    FakeCamera nv12;
    nv12.name = name;
    nv12.path = path;
    nv12.formats = formatList({"NV12 2560x1440 30", "NV12 1920x1080 30"});
    m_cams->setCameras({deviceCamera(), nv12});
    QTRY_VERIFY_WITH_TIMEOUT(!cameraIdNamed(name).isEmpty(), 10000);

    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    window.show();   // the check runs only while the application is active
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(started.count(), 1);
    QVERIFY(waitForStream(console));
    QTimer *timer = A::resolutionTimer(console);
    QCOMPARE(timer->interval(), 15000);
    QVERIFY(!timer->isActive());   // only the application-state handlers start it

    // The second camera is opened by id, since the console starts on the device camera by itself.
    console.closeCamera(true);
    console.openCamera(cameraIdNamed(name));
    QVERIFY(waitForStream(console));
    // Taken before the checks and compared afterwards: a failed switch must not have sent the
    // camera a new format.
    const QStringList formatsBefore = formatDetails(*m_cams, path);
    // The second run must log the same four messages, so a failure is not remembered as a reason
    // to stop trying. The switch count stays 0 because no switch succeeds.
    for (int run = 0; run < 2; ++run) {   // every run asks again and fails again
        QTest::ignoreMessage(QtDebugMsg, "[分辨率切换] 准备切换到分辨率: QSize(2560, 1440)");
        QTest::ignoreMessage(QtDebugMsg, "[分辨率切换] 尝试直接切换分辨率");
        QTest::ignoreMessage(QtDebugMsg, "[分辨率切换] 当前平台不支持直接分辨率切换");
        QTest::ignoreMessage(QtDebugMsg, "[分辨率检查] 切换到更高分辨率失败");
        A::checkResolution(console);
        QCOMPARE(A::resolutionSwitchCount(console), 0);
    }
    QCOMPARE(timer->interval(), 15000);
    QCOMPARE(A::videoResolution(console), QSize(1920, 1080));
    QCOMPARE(A::camera(console)->cameraFormat().resolution(), QSize(1920, 1080));
    // The size text follows painted frames, which may come later than the stream.
    QTRY_COMPARE_WITH_TIMEOUT(window.section1->text(), QStringLiteral("1920x1080"), 10000);
    // Lets a queued format change reach the event record before it is compared.
    QVERIFY(nextLoopTurn());
    QCOMPARE(formatDetails(*m_cams, path), formatsBefore);

    // The device's camera runs at its largest size: the check slows down.
    console.closeCamera(true);
    QTRY_VERIFY(!m_cams->isHeld(path));
    console.openCamera(cameraIdNamed(kDeviceName));
    QVERIFY(waitForStream(console));
    QTest::ignoreMessage(QtDebugMsg, "[分辨率检查] 当前分辨率已接近最佳，延长检查间隔到30秒");
    A::checkResolution(console);
    QCOMPARE(timer->interval(), 30000);
    QCOMPARE(A::resolutionSwitchCount(console), 0);

    // Removes the extra camera again, after the console has let go of it, so that the list holds
    // the device alone.
    console.closeCamera(true);
    QVERIFY(nextLoopTurn());
    m_cams->setCameras({deviceCamera()});
    QTRY_VERIFY_WITH_TIMEOUT(cameraIdNamed(name).isEmpty(), 10000);
}

ZV_TEST_MAIN(TestOpenSequence)
#include "tst_open_sequence.moc"
