// The camera chooser dialog: its list, the preselected camera, and the switch it makes (closing the
// current device's serial port before the chosen camera opens; the Mouse Control panel left open
// across it binds the chosen device to no port of the earlier one).
#include <QtTest>

#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <functional>

#include "console/mouse.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "link/uart_manager.h"
#include "open_sequence_support.h"
#include "platform/gui/modalbox.h"
#include "platform/media/camera_identity.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

// The tests look up a camera's id by its name and ask the fake about held devices by path, so both
// pairs must stay distinct.
const QString kDeviceName = QStringLiteral("ZV USB3 Video");
const QString kDevicePath = QStringLiteral("/dev/zvfake0");
const QString kOtherName = QStringLiteral("USB Video");
const QString kOtherPath = QStringLiteral("/dev/zvfake1");

FakeCamera camera(const QString &name, const QString &path)
{
    FakeCamera c = FakeCamControl::captureDevice(name, path);
    c.formats = {{QStringLiteral("YUYV"), {640, 480}, 30}};
    return c;
}

// Adds each comparison as 0 or 1. The events reach back to the last clearEvents(), which init()
// calls, so a count covers one test row.
int eventCount(const FakeCamControl &cams, const QString &path, const QString &event)
{
    int n = 0;
    for (const FakeCamEvent &e : cams.events(path))
        n += e.event == event;
    return n;
}

// Answers the console's chooser once it is shown (exec() runs its own loop meanwhile).
void answerChooser(OrbelVideo &console, std::function<void(QDialog &)> answer)
{
    // A timer has to give the answer, because the call that opens the dialog returns only after
    // the dialog has closed. As a child of the console, the timer goes away with it if no dialog
    // ever appears.
    auto *poll = new QTimer(&console);
    // The answer is captured by value: answerChooser() has returned long before the dialog is
    // shown.
    QObject::connect(poll, &QTimer::timeout, poll, [&console, poll, answer] {
        QDialog *dialog = console.findChild<QDialog *>();
        if (!dialog || !dialog->isVisible())
            return;
        // deleteLater() takes effect only back in an event loop, so the captures stay valid while
        // the answer runs. stop() keeps a further tick from answering twice if the answer runs a
        // loop itself.
        poll->deleteLater();
        poll->stop();
        answer(*dialog);
    });
    poll->start(10);
}

}   // namespace

class TestCameraChooser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, but init() and cleanup() around every test function and
    // every data row.
    void initTestCase();
    void init();
    void cleanup();

    void dialogListsCamerasAndSwitches();
    void unchangedChoiceOrCloseKeepsEverything_data();
    void unchangedChoiceOrCloseKeepsEverything();
    void noCameraShowsWarning();
    void mousePanelOpenAcrossTheSwitchBindsNoOtherPort_data();
    void mousePanelOpenAcrossTheSwitchBindsNoOtherPort();

private:
    // The console has started its first camera, shows its picture and greeted the device.
    bool streamsOnItsLink(OrbelVideo &console);

    // Declared before m_cams, which works in this folder, so the folder is removed only after the
    // fake cameras are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_sim;
    // Numbers the database files: the first row gets zv1.db, the next zv2.db, so no row sees
    // device records saved by another.
    int m_databases = 0;
};

void TestCameraChooser::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    m_cams->setCameras({camera(kDeviceName, kDevicePath), camera(kOtherName, kOtherPath)});
    QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::videoInputs().size() == 2, 10000);
    QVERIFY(m_sim.start());
    listSerialPorts({{&m_sim, QStringLiteral("ZV CDC")}});
}

void TestCameraChooser::init()
{
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QVERIFY(db->initDatabase(m_dir.filePath(QStringLiteral("zv%1.db").arg(++m_databases))));
    // The cameras' links are made again from the fresh store, not kept from the last test's.
    for (const QString &name : {kDeviceName, kOtherName})
        UartManager::instance()->removeDeviceUartManager(deviceKeyOf(cameraIdentity(cameraIdNamed(name))));
    // Cleared after the old links are removed, so that the exact hello counts in the tests start
    // from zero.
    m_sim.clearRecords();
    m_cams->clearEvents();
}

void TestCameraChooser::cleanup()
{
    // The warning test's runner holds a reference to a local list. Resetting it here, which
    // happens after a failed test too, keeps a later box from calling it.
    setModalBoxRunner({});
    // Waits until the fake reports both cameras released, so the next row does not start with one
    // still held.
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
    QTRY_VERIFY(!m_cams->isHeld(kOtherPath));
}

// Call it straight after constructing the console: wait() needs a new cameraStarted, so a camera
// that had already started would make it time out. The hello count must be exactly 1, which relies
// on the clearing in init().
bool TestCameraChooser::streamsOnItsLink(OrbelVideo &console)
{
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    return started.wait() && waitForStream(console) && QTest::qWaitFor([this] { return m_sim.helloCount() == 1; });
}

void TestCameraChooser::dialogListsCamerasAndSwitches()
{
    OrbelVideo console;
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    QVERIFY(started.wait());
    QVERIFY(waitForStream(console));
    const QByteArray deviceId = cameraIdNamed(kDeviceName);
    const QByteArray otherId = cameraIdNamed(kOtherName);
    QCOMPARE(console.m_currentDeviceId, deviceId);
    // Fetched before the switch, since afterwards getCurrentDeviceDid() names the other camera.
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());
    QTRY_VERIFY(console.isDeviceUartConnected());

    QStringList items;
    QString preselected, title;
    QSize size;
    // Starts as true, so the check below also fails if the second start never happens.
    bool portOpenWhenOtherOpened = true;
    // Connected after the first start, so the port's state is sampled at the moment the chosen
    // camera starts.
    connect(&console, &OrbelVideo::cameraStarted, this,
            [&] { portOpenWhenOtherOpened = uart->serialPort && uart->serialPort->isOpen(); });
    answerChooser(console, [&](QDialog &dialog) {
        title = dialog.windowTitle();
        size = dialog.size();
        auto *combo = dialog.findChild<QComboBox *>();
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // Read before the index changes, while the box still shows the dialog's own choice.
        preselected = combo->currentText();
        combo->setCurrentIndex(combo->findData(otherId));
        dialog.findChild<QPushButton *>()->click();
    });
    // Returns once the dialog is closed, so the values gathered by the answer are filled in from
    // here on.
    console.onBtnDeviceClicked();
    QVERIFY(waitForStream(console));

    QCOMPARE(title, QStringLiteral("选择设备"));
    QCOMPARE(size, QSize(300, 200));
    QCOMPARE(items, (QStringList{kDeviceName, kOtherName}));
    QCOMPARE(preselected, kDeviceName);
    QCOMPARE(console.m_currentDeviceId, otherId);
    // One start when the console opened and one for the switch.
    QCOMPARE(started.count(), 2);
    QVERIFY(!portOpenWhenOtherOpened);   // the device's port closed before the other camera started
    QTRY_VERIFY(m_cams->isHeld(kOtherPath));
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
    // findChild() would find a hidden dialog too, so this checks that it is destroyed, not merely
    // closed.
    QVERIFY(!console.findChild<QDialog *>());
}

void TestCameraChooser::unchangedChoiceOrCloseKeepsEverything_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("same camera chosen") << true;
    QTest::newRow("dialog closed") << false;
}

void TestCameraChooser::unchangedChoiceOrCloseKeepsEverything()
{
    QFETCH(bool, accept);
    OrbelVideo console;
    QVERIFY(streamsOnItsLink(console));
    // Created after the first start, so anything it records is a restart.
    const QSignalSpy startedAgain(&console, &OrbelVideo::cameraStarted);
    const QByteArray id = console.m_currentDeviceId;

    answerChooser(console, [accept](QDialog &dialog) {
        if (accept)
            dialog.findChild<QPushButton *>()->click();
        else
            dialog.reject();
    });
    console.showVideoDeviceDialog();
    // Lets queued work run first, so a delayed reopening would show up in the checks below.
    QVERIFY(nextLoopTurn());
    QCOMPARE(console.m_currentDeviceId, id);
    QCOMPARE(startedAgain.count(), 0);
    QCOMPARE(eventCount(*m_cams, kDevicePath, QStringLiteral("close")), 0);
    QVERIFY(console.isDeviceUartConnected());
    // Still the first greeting: the link was not made again.
    QCOMPARE(m_sim.helloCount(), 1);
}

void TestCameraChooser::noCameraShowsWarning()
{
    m_cams->setCameras({});
    QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::videoInputs().isEmpty(), 10000);
    QStringList boxes;
    // Stands in for showing the box, which would otherwise wait for a click. The QCOMPARE inside
    // leaves only the lambda, but its failure still counts.
    setModalBoxRunner([&boxes](QMessageBox &box) {
        boxes << box.windowTitle() << box.text();
        QCOMPARE(box.standardButtons(), QMessageBox::Ok);
    });
    OrbelVideo console;
    console.onBtnDeviceClicked();
    QCOMPARE(boxes, (QStringList{QStringLiteral("无可用设备"), QStringLiteral("未检测到可用的UVC摄像设备")}));
    QVERIFY(!console.findChild<QDialog *>());
    // initTestCase() lists the cameras only once, and init() looks both up by name, so they must
    // be back before the next test.
    m_cams->setCameras({camera(kDeviceName, kDevicePath), camera(kOtherName, kOtherPath)});
    QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::videoInputs().size() == 2, 10000);
}

// The one "ZV CDC" port is the first device's, so the chosen one gets no link; the panel, open
// meanwhile, still shows that port, and closing it must not give the port to the chosen device.
void TestCameraChooser::mousePanelOpenAcrossTheSwitchBindsNoOtherPort_data()
{
    QTest::addColumn<bool>("rateChanged");   // before the panel closes, on its list of the earlier device
    QTest::newRow("closed") << false;
    QTest::newRow("its rate changed, then closed") << true;
}

void TestCameraChooser::mousePanelOpenAcrossTheSwitchBindsNoOtherPort()
{
    QFETCH(bool, rateChanged);
    OrbelVideo console;
    QVERIFY(streamsOnItsLink(console));
    console.onBtnMouseClicked();
    const mouse *panel = A::mouseControl(console);
    QVERIFY(panel && panel->isVisible());
    const auto *portBox = panel->findChild<QComboBox *>(QStringLiteral("comboBoxUart"));
    QVERIFY(portBox->currentText().startsWith(m_sim.portPath()));

    answerChooser(console, [otherId = cameraIdNamed(kOtherName)](QDialog &dialog) {
        auto *combo = dialog.findChild<QComboBox *>();
        combo->setCurrentIndex(combo->findData(otherId));
        dialog.findChild<QPushButton *>()->click();
    });
    console.onBtnDeviceClicked();
    QVERIFY(waitForStream(console));
    QCOMPARE(console.m_currentDeviceId, cameraIdNamed(kOtherName));
    QVERIFY(!console.isDeviceUartConnected());
    // Created after the switch, so it sees only bytes sent to the port from then on.
    QSignalSpy bytes(&m_sim, &DeviceSimulator::bytesReceived);
    if (rateChanged) {
        auto *baudBox = panel->findChild<QComboBox *>(QStringLiteral("comboBoxBaudRate"));
        // Wraps round at the end: with five rates, index 4 goes to 0. The index therefore changes
        // whenever the box holds more than one rate.
        baudBox->setCurrentIndex((baudBox->currentIndex() + 1) % baudBox->count());
        QVERIFY(nextLoopTurn());
        QVERIFY(!console.isDeviceUartConnected());
    }
    console.onBtnMouseClicked();   // closes the panel
    QVERIFY(!panel->isVisible());
    QVERIFY(nextLoopTurn());
    QVERIFY(!console.isDeviceUartConnected());
    // Reads the chosen device's stored record, since a port saved there could bind it later even
    // though no link is open now.
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(console.getCurrentDeviceDid());
    QVERIFY(row.value(DeviceColumn::uartPort).toString().isEmpty());
    QCOMPARE(m_sim.helloCount(), 1);
    QCOMPARE(bytes.size(), 0);
}

ZV_TEST_MAIN(TestCameraChooser)
#include "tst_camera_chooser.moc"
