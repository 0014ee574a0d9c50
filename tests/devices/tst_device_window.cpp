// The device window on the fake cameras: its table and the store's device rows, hot-plugging,
// the console's row, the letterboxed console, the list panel, the multi-display switch, and the
// window inside the main window.
#include <QtTest>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>

#include "app/mainwindow.h"
#include "console/orbelvideo.h"
#include "devices/device.h"
#include "devices/device_rules.h"
#include "device_test_support.h"
#include "env/file_size_limit.h"
#include "env/store_lock.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "zv_test_main.h"

using namespace zvtest;

namespace {

// Runs the real device window and console against fake cameras, with a real store behind them. The
// fake cameras live for the whole class, while init gives each test a new store and an empty
// message list. Most tests then call makeWindow, act on the window, the console or the cameras,
// and compare the table, the store and the collected log lines. Much of the work happens in later
// event loop turns, so checks either wait with QTRY or let turns pass to prove that nothing more
// came. Finally cleanup drops the window, restores the cameras and waits until they are released.
const QString kDevicePath = QStringLiteral("/dev/zvfake0");
const QString kUsbPath = QStringLiteral("/dev/zvfake1");
const QString kBuiltInPath = QStringLiteral("/dev/zvfake2");
const QString kPluggedPath = QStringLiteral("/dev/zvfake3");
const QString kDeviceName = QStringLiteral("ZV USB3 Video");

// Replaces the default formats by a single 640x480 one, so a camera made here has a 4:3 picture
// unless a test gives it other formats.
FakeCamera camera(const QString &name, const QString &path)
{
    FakeCamera c = FakeCamControl::captureDevice(name, path);
    c.formats = {{QStringLiteral("YUYV"), {640, 480}, 30}};
    return c;
}

// The standard set that each test starts from; cleanup recognises a changed set by its size, so
// the number 3 there must follow this list.
QList<FakeCamera> threeCameras()
{
    return {camera(QStringLiteral("Integrated Camera"), kBuiltInPath), camera(QStringLiteral("USB Video"), kUsbPath),
            camera(kDeviceName, kDevicePath)};
}

// Renders at 11x11, the height of a table row, and returns a QImage because images compare by
// their pixels, which pixmaps and icons do not offer.
QImage iconImage(const QString &path)
{
    return QIcon(path).pixmap(11, 11).toImage();
}

// Log lines of every thread; the device window's own come from the GUI thread.
QMutex g_messagesMutex;
QStringList g_messages;
// Set when initTestCase installs collectMessage and put back in cleanupTestCase.
QtMessageHandler g_previousHandler = nullptr;

void collectMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The inner block ends the lock before the message is passed on, so other threads can log
        // while the earlier handler is still writing.
        const QMutexLocker lock(&g_messagesMutex);
        g_messages << message;
    }
    // Debug and info lines are only collected; warnings and worse also reach the earlier handler,
    // so they still show in the test output.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_previousHandler(type, context, message);
}

void clearMessages()
{
    const QMutexLocker lock(&g_messagesMutex);
    g_messages.clear();
}

// Counts lines, not occurrences: a line that holds the text twice counts once. The tests use it
// both to show that something happened exactly once and, with 0, that it did not happen.
int messagesContaining(const QString &text)
{
    const QMutexLocker lock(&g_messagesMutex);
    return int(
        std::count_if(g_messages.cbegin(), g_messages.cend(), [&](const QString &m) { return m.contains(text); }));
}

}   // namespace

// The window and the console are made anew by makeWindow in the tests that need them; the fake
// cameras and their folder are shared, so a test that changes the cameras relies on cleanup to
// undo it.
class TestDeviceWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void tableAndStoreHoldEveryCamera();
    void secondRebuildWritesNothing();
    void rebuildOnALockedStoreKeepsEveryRow();
    void hotPluggedCameraGetsItsRow();
    void unpluggingTheConsoleCameraClosesItOnce();
    void vanishedCameraIsLeftAloneOnceTheConsoleMovedOn();
    void cameraGivenUpIsNoLongerCurrent_data();
    void cameraGivenUpIsNoLongerCurrent();
    void consoleIsLetterboxed_data();
    void consoleIsLetterboxed();
    void consoleInFullScreenIsLeftAlone();
    void consoleTakesTheShapeOfEachPicture_data();
    void consoleTakesTheShapeOfEachPicture();
    void listPanelCollapsesAndComesBack();
    void multiDisplayBoxStoresTheSetting();
    void multiDisplayBoxOnAFullDiskShowsTheStoredChoice();
    void tableToolTipNamesTheCamera();
    void refreshClicksAreThrottled();
    void closeOnlyHides();
    void mainWindowHostsTheDeviceWindow();

private:
    void makeWindow(bool withCamera = true, bool gridMode = false);
    QTableWidget *table() const { return m_window->findChild<QTableWidget *>(QStringLiteral("devicesTableWidget")); }
    QCheckBox *checkBoxAt(int row) const;
    QImage dotAt(int row) const;
    int rowOf(const QString &description) const;
    QList<int> checkedRows() const;
    // The qualified name is needed because this member hides the helper of the same name. The
    // lambda grabs the console anew for each pixel asked for, so a frame that arrives late is
    // still seen.
    void verifyPictureBoxed(const QSize &picture, quint32 color) const
    {
        zvtest::verifyPictureBoxed(*m_console, picture, color,
                                   [this](const QPoint &p) { return m_console->grab().toImage().pixel(p); });
    }

    // Declared before m_cams, hence destroyed after it: the folder outlives the fake cameras that
    // were started with it.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    std::unique_ptr<device> m_window;
    // The window takes the console over and destroys it with itself. The QPointer then turns null,
    // which makes the delete in cleanup harmless after a normal test.
    QPointer<OrbelVideo> m_console;
};

void TestDeviceWindow::initTestCase()
{
    QVERIFY(startFakeCameras(m_dir, m_cams, threeCameras()));
    g_previousHandler = qInstallMessageHandler(collectMessage);
}

void TestDeviceWindow::cleanupTestCase()
{
    // If initTestCase failed before installing the handler, the saved pointer is still null, which
    // makes Qt use its default handler.
    qInstallMessageHandler(g_previousHandler);
}

// A fresh store in the application data folder for every test.
void TestDeviceWindow::init()
{
    QVERIFY(freshStore());
    QVERIFY(QFile::exists(storeFile()));
    // Comes last, so that lines logged while the store was made do not enter a test's counts.
    clearMessages();
}

void TestDeviceWindow::cleanup()
{
    // The window goes first: it would otherwise react to the cameras coming back below, and its
    // console would still hold one of them.
    m_window.reset();
    delete m_console;   // only while the window had not taken it
    // Only the number is compared. A test that changes formats or colors must therefore leave a
    // number other than 3, as the picture shape test does with its two cameras, or its changes
    // reach the next test.
    if (m_cams->cameras().size() != 3) {
        m_cams->setCameras(threeCameras());
        // Qt learns of a changed camera set some time later, so the next test may start only when
        // its list shows three again.
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 3, 10000);
    }
    // A camera is released some time after its console is gone; waiting here keeps one test's
    // camera from being busy in the next.
    for (const QString &path : {kDevicePath, kUsbPath, kBuiltInPath, kPluggedPath})
        QTRY_VERIFY(!m_cams->isHeld(path));
    m_cams->clearEvents();
}

// Without a camera the console is told to leave the cameras to the preview grid, so that it
// opens none; the window itself starts on the main canvas unless gridMode.
void TestDeviceWindow::makeWindow(bool withCamera, bool gridMode)
{
    DBManager *db = DBManager::instance();
    if (!withCamera)
        QVERIFY(db->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1")));
    m_console = new OrbelVideo;
    // Written after the console was made and before the window is, so each can meet a different
    // value: makeWindow(false) stores "1" for the console and then "0" for the window,
    // makeWindow(false, true) stores "1" both times.
    QVERIFY(
        db->setAppSetting(QStringLiteral("multi_same_display"), gridMode ? QStringLiteral("1") : QStringLiteral("0")));
    // The spy must exist before the window, since the camera may start at any time from the
    // window's construction on and an earlier start would go uncounted.
    QSignalSpy started(m_console.data(), &OrbelVideo::cameraStarted);
    m_window = std::make_unique<device>(nullptr, m_console);
    m_window->resize(1100, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Tests with a camera begin with it running. Without one there is no start to wait for.
    if (withCamera)
        QTRY_COMPARE(started.count(), 1);
}

QCheckBox *TestDeviceWindow::checkBoxAt(int row) const
{
    QWidget *cell = table()->cellWidget(row, CheckColumn);
    // Only a direct child of the cell widget counts; a row without such a widget or box gives
    // null, which checkedRows skips.
    return cell ? cell->findChild<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QImage TestDeviceWindow::dotAt(int row) const
{
    QWidget *cell = table()->cellWidget(row, StatusColumn);
    QLabel *label = cell ? cell->findChild<QLabel *>() : nullptr;
    // A missing label gives a null image, which differs from both dot images, so a color check
    // fails instead of crashing.
    return label ? label->pixmap().toImage() : QImage();
}

int TestDeviceWindow::rowOf(const QString &description) const
{
    return rowOfDescription(*table(), description);
}

QList<int> TestDeviceWindow::checkedRows() const
{
    QList<int> rows;
    for (int r = 0; r < table()->rowCount(); ++r) {
        if (checkBoxAt(r) && checkBoxAt(r)->isChecked())
            rows << r;
    }
    return rows;
}

void TestDeviceWindow::tableAndStoreHoldEveryCamera()
{
    makeWindow();
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    QCOMPARE(table()->rowCount(), cameras.size());
    QCOMPARE(m_window->deviceDescriptionMenuLabels().size(), 3);

    const QImage green = iconImage(QStringLiteral(":/images/dot_green.png"));
    const QImage gray = iconImage(QStringLiteral(":/images/dot_gray.png"));
    const QImage usb = iconImage(QStringLiteral(":/images/usb.png"));
    // If both icons failed to load, or looked the same, the blink checks further down would prove
    // nothing.
    QVERIFY(green != gray);
    DBManager *db = DBManager::instance();
    for (int r = 0; r < cameras.size(); ++r) {
        const QCameraDevice &c = cameras.at(r);
        // Numbers start at 1 while rows start at 0: row 0 shows "1".
        QCOMPARE(table()->item(r, NumberColumn)->text(), QString::number(r + 1));
        QVERIFY(!(table()->item(r, NumberColumn)->flags() & Qt::ItemIsEditable));
        QVERIFY(checkBoxAt(r));
        QVERIFY(checkBoxAt(r)->isEnabled());
        QVERIFY(!dotAt(r).isNull());
        QLabel *usbLabel = table()->cellWidget(r, UsbColumn)->findChild<QLabel *>();
        QCOMPARE(usbLabel->pixmap().toImage(), usb);
        QCOMPARE(table()->item(r, DescriptionColumn)->text(), c.description());
        QCOMPARE(table()->item(r, IdColumn)->text(), QString::fromUtf8(c.id()));
        QCOMPARE(table()->rowHeight(r), 11);

        // The store is keyed by deviceKeyOf of the camera id, while the id itself is kept as text
        // in device_id.
        const DeviceRecord row = db->getDeviceByDid(deviceKeyOf(c.id()));
        QVERIFY2(!row.isEmpty(), qPrintable(c.description()));
        QCOMPARE(row.value("device_name").toString(), QStringLiteral("USB video"));
        QCOMPARE(row.value("sys_desc_name").toString(), c.description());
        QCOMPARE(row.value("device_id").toString(), QString::fromUtf8(c.id()));
        QCOMPARE(row.value("baud_rate").toInt(), 2000000);
        QCOMPARE(row.value("cursor_correction_enabled").toInt(), 0);
        QStringList emptyKeys{QStringLiteral("uart_port"), QStringLiteral("protocol"), QStringLiteral("coord_mode")};
        // The console binds the audio input of its own camera as soon as it opens it.
        if (c.description() != kDeviceName)
            emptyKeys << QStringLiteral("audio_input_device_id");
        for (const QString &key : std::as_const(emptyKeys)) {
            // Null and empty are told apart: a new row must hold an empty text in these fields,
            // not a missing value.
            QVERIFY2(!row.value(key).isNull(), qPrintable(key));
            QVERIFY2(row.value(key).toString().isEmpty(), qPrintable(key));
        }
    }
    // Three cameras give exactly three rows, so none was stored twice under another key.
    QCOMPARE(db->getAllDevices().size(), 3);

    // The console's camera is the checked, selected row; its key is the console's.
    const int mainRow = rowOf(kDeviceName);
    QCOMPARE(checkedRows(), QList<int>{mainRow});
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table()->selectionModel()->selectedRows().first().row(), mainRow);
    QCOMPARE(deviceKeyOf(table()->item(mainRow, IdColumn)->text().toUtf8()), m_console->getCurrentDeviceDid());

    // Two ticks: the console's dot shows green once and gray once, the others stay green.
    QList<QImage> mainDots;
    for (int tick = 0; tick < 2; ++tick) {
        // The first tick may give either color, as the blink has a state of its own by now; two
        // ticks in a row must show both, in whichever order.
        m_window->updateGreenDotBlink();
        mainDots << dotAt(mainRow);
        for (int r = 0; r < 3; ++r) {
            if (r != mainRow)
                QCOMPARE(dotAt(r), green);
        }
    }
    QVERIFY(mainDots.contains(green) && mainDots.contains(gray));

    // The blink timer runs by itself.
    const QImage before = dotAt(mainRow);
    // No tick is called by hand from here on, so a changed dot can only come from the timer.
    QTRY_VERIFY(dotAt(mainRow) != before);
}

void TestDeviceWindow::secondRebuildWritesNothing()
{
    makeWindow();
    QCOMPARE(messagesContaining(QStringLiteral("[Database] 首次创建")), 1);
    // The missing-row check finds everything and stops.
    QTRY_COMPARE(messagesContaining(QStringLiteral("[Database] 延迟处理：所有设备已存在于数据库中，停止检查")), 1);

    DBManager *db = DBManager::instance();
    const QByteArray id = cameraNamed(QStringLiteral("USB Video")).id();
    DeviceRecord row = db->getDeviceByDid(deviceKeyOf(id));
    // Both values differ from those of a newly made row, which has "USB video" and an empty port,
    // so a rebuild that wrote the row again would be noticed.
    row.insert(QStringLiteral("device_name"), QStringLiteral("机房 B"));
    row.insert(QStringLiteral("uart_port"), QStringLiteral("ttyACM0"));
    QVERIFY(db->insertOrUpdateDevice(row));

    // Drops the lines of the first build, which did create rows, so that the counts below speak of
    // this rebuild alone.
    clearMessages();
    m_window->updateDevicesTable();
    QCOMPARE(table()->rowCount(), 3);
    QCOMPARE(messagesContaining(QStringLiteral("新设备首次创建")), 0);
    QCOMPARE(messagesContaining(QStringLiteral("[Database] 首次创建")), 0);
    const DeviceRecord after = db->getDeviceByDid(deviceKeyOf(id));
    QCOMPARE(after.value("device_name").toString(), QStringLiteral("机房 B"));
    QCOMPARE(after.value("uart_port").toString(), QStringLiteral("ttyACM0"));
    QCOMPARE(db->getAllDevices().size(), 3);

    // The check does not start again. The sentinel: a timer of the check's own kind and interval
    // (1 s), started after the rebuild, times out after a check the rebuild would have started.
    QTimer sentinel;
    sentinel.setSingleShot(true);
    QSignalSpy due(&sentinel, &QTimer::timeout);
    sentinel.start(1000);
    QVERIFY(due.wait(5000));
    QCOMPARE(messagesContaining(QStringLiteral("延迟处理")), 0);
}

// Another program holds the store as the rebuild reads a camera's row: that read failed is no
// missing row, and no row is written over with a new one.
void TestDeviceWindow::rebuildOnALockedStoreKeepsEveryRow()
{
    makeWindow();
    // The delayed check must be over first; a read of its own could otherwise meet the lock and
    // take the one failure meant for the rebuild.
    QTRY_COMPARE(messagesContaining(QStringLiteral("[Database] 延迟处理：所有设备已存在于数据库中，停止检查")), 1);
    DBManager *db = DBManager::instance();
    // The loop variable is a copy that is changed and written back. Port and cursor correction get
    // values that a new row does not have, so an overwritten row would differ.
    for (DeviceRecord row : db->getAllDevices()) {
        row.insert(QStringLiteral("uart_port"), QStringLiteral("ttyACM0"));
        row.insert(QStringLiteral("cursor_correction_enabled"), 1);
        QVERIFY(db->insertOrUpdateDevice(row));
    }
    const QList<DeviceRecord> before = db->getAllDevices();
    QCOMPARE(before.size(), 3);
    {
        // The lock lives only in this block, so the comparison below can read the store again.
        const StoreLockedAcrossOneRead lock(db->databaseFile());
        QVERIFY(lock.isHeld());
        m_window->updateDevicesTable();
        // Proves that the rebuild really ran into the lock; without a failed read the test would
        // pass without testing anything.
        QCOMPARE(lock.failedReads(), 1);
    }
    QCOMPARE(table()->rowCount(), 3);
    // Compares whole records, so a change in any field of any row fails.
    QCOMPARE(db->getAllDevices(), before);
}

void TestDeviceWindow::hotPluggedCameraGetsItsRow()
{
    makeWindow();
    const int mainRow = rowOf(kDeviceName);
    m_cams->addCamera(camera(QStringLiteral("HDMI Capture"), kPluggedPath));
    // The table is not rebuilt by hand: the row has to come from the window's own reaction to the
    // changed camera list.
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 4, 10000);
    QCOMPARE(messagesContaining(QStringLiteral("[device::onUvcInputsChanged] 热插拔/枚举变化，刷新设备列表")), 1);

    const int plugged = rowOf(QStringLiteral("HDMI Capture"));
    QVERIFY(plugged >= 0);
    QCOMPARE(table()->item(plugged, NumberColumn)->text(), QString::number(plugged + 1));
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(
        deviceKeyOf(cameraNamed(QStringLiteral("HDMI Capture")).id()));
    QCOMPARE(row.value("device_name").toString(), QStringLiteral("USB video"));
    QCOMPARE(row.value("sys_desc_name").toString(), QStringLiteral("HDMI Capture"));
    // The three earlier rows stay and one is added.
    QCOMPARE(DBManager::instance()->getAllDevices().size(), 4);

    // The console's camera is untouched and still the checked row.
    QCOMPARE(checkedRows(), QList<int>{rowOf(kDeviceName)});
    // The new camera must not shift the console's row, and the check mark must not move with the
    // rebuild.
    QCOMPARE(rowOf(kDeviceName), mainRow);
    QVERIFY(m_console->isUvcHeldByExclusiveMainCanvas(cameraNamed(kDeviceName).id()));
}

void TestDeviceWindow::unpluggingTheConsoleCameraClosesItOnce()
{
    makeWindow();
    const QByteArray id = m_console->m_currentDeviceId;
    QCOMPARE(id, cameraNamed(kDeviceName).id());
    // Waits until the camera is really in use, so that its release further down means something.
    QTRY_VERIFY(m_cams->isHeld(kDevicePath));
    QSignalSpy closed(m_console.data(), &OrbelVideo::cameraClosed);
    // Lets signals left over from opening arrive before the spy is cleared; otherwise they would
    // count as closes caused by the unplugging.
    QVERIFY(nextLoopTurn());
    closed.clear();

    m_cams->removeCamera(kDevicePath);
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 2, 10000);
    QVERIFY(checkedRows().isEmpty());
    QVERIFY(table()->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(messagesContaining(QStringLiteral("当前主路设备已断开")), 1);
    // The id stands in quotes because QDebug puts them around a QString.
    QVERIFY(messagesContaining(QStringLiteral("当前主路设备已断开，关闭主路资源: \"%1\"").arg(QString::fromUtf8(id))));

    // The close does not run within the rebuild but is scheduled by it, so it has to be waited
    // for.
    QTRY_COMPARE(closed.count(), 1);
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
    QVERIFY(!m_console->isUvcHeldByExclusiveMainCanvas(id));

    // The console forgets the device it no longer has and waits for it; later rebuilds neither
    // warn nor close again.
    QVERIFY(m_console->m_currentDeviceId.isEmpty());
    QVERIFY(m_console->getCurrentDeviceDid().isEmpty());
    QCOMPARE(m_console->awaitedDeviceIdentity(), id);   // no USB device behind it: Qt's id
    m_window->updateDevicesTable();
    m_window->refreshDevices();
    // Two turns give a close scheduled by either call above the chance to run and be counted.
    QVERIFY(nextLoopTurn());
    QVERIFY(nextLoopTurn());
    QCOMPARE(messagesContaining(QStringLiteral("当前主路设备已断开")), 1);
    QCOMPARE(closed.count(), 1);
}

void TestDeviceWindow::vanishedCameraIsLeftAloneOnceTheConsoleMovedOn()
{
    makeWindow();
    const QByteArray otherId = cameraNamed(QStringLiteral("USB Video")).id();
    m_cams->removeCamera(kDevicePath);
    // Waits for Qt's list, not for the table: the test needs the moment between the two, when the
    // camera is gone but the window has not rebuilt.
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 2, 10000);
    QCOMPARE(messagesContaining(QStringLiteral("当前主路设备已断开")), 0);   // the window has not seen it yet

    // The rebuild schedules the close; before it runs the console opens another camera.
    m_window->updateDevicesTable();
    QCOMPARE(messagesContaining(QStringLiteral("当前主路设备已断开")), 1);
    // Called before control returns to the event loop, so the scheduled close still lies ahead
    // when the console already has its other camera.
    m_console->openCamera(otherId);
    QVERIFY(m_console->isUvcHeldByExclusiveMainCanvas(otherId));
    // The pending close runs in these turns. It was meant for the vanished camera, and carried out
    // blindly it would take the new one from the console.
    QVERIFY(nextLoopTurn());
    QVERIFY(nextLoopTurn());
    QVERIFY(m_console->isUvcHeldByExclusiveMainCanvas(otherId));
    QTRY_VERIFY(m_cams->isHeld(kUsbPath));
    QCOMPARE(checkedRows(), QList<int>{rowOf(QStringLiteral("USB Video"))});
}

// Unchecking the console's row closes its camera, a switch to the grid parks it; either way
// the console keeps the id of the camera, which must not make it the current row again.
void TestDeviceWindow::cameraGivenUpIsNoLongerCurrent_data()
{
    QTest::addColumn<bool>("park");
    QTest::newRow("closed") << false;
    QTest::newRow("parked") << true;
}

void TestDeviceWindow::cameraGivenUpIsNoLongerCurrent()
{
    QFETCH(bool, park);
    makeWindow();
    const QByteArray id = m_console->m_currentDeviceId;
    QSignalSpy closed(m_console.data(), &OrbelVideo::cameraClosed);
    QVERIFY(nextLoopTurn());
    closed.clear();
    if (park)
        m_console->parkMainCameraForGridLayout();
    else
        m_console->closeCamera(true);
    QVERIFY(nextLoopTurn());
    // Parking and closing need not emit the same number of signals, so the number is taken here
    // and only compared for growth at the end.
    const int closes = closed.count();
    QTRY_VERIFY(!m_cams->isHeld(kDevicePath));
    // The precondition of the test: the id is still there, so the window cannot judge by the id
    // alone whether the console has a camera.
    QCOMPARE(m_console->m_currentDeviceId, id);

    m_window->updateDevicesTable();
    QVERIFY(checkedRows().isEmpty());
    QVERIFY(table()->selectionModel()->selectedRows().isEmpty());
    const QImage green = iconImage(QStringLiteral(":/images/dot_green.png"));
    // A blinking row would be gray at one of two successive ticks, so green at both shows that no
    // row blinks.
    for (int tick = 0; tick < 2; ++tick) {
        m_window->updateGreenDotBlink();
        for (int r = 0; r < table()->rowCount(); ++r)
            QCOMPARE(dotAt(r), green);
    }

    // And once that camera is unplugged, no rebuild closes anything.
    m_cams->removeCamera(kDevicePath);
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 2, 10000);
    m_window->updateDevicesTable();
    QVERIFY(nextLoopTurn());
    QCOMPARE(messagesContaining(QStringLiteral("当前主路设备已断开")), 0);
    QCOMPARE(closed.count(), closes);
}

void TestDeviceWindow::consoleIsLetterboxed_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("expected");     // 16:9
    QTest::addColumn<QRect>("expected43");   // 4:3
    // At 16:9 the height of 500 allows a width of 500 * 16 / 9 = 888.9, taken as 889; the 111 left
    // over put x at 55. At 4:3 the width is 666.7, taken as 667, and x is 166: sizes are rounded,
    // offsets cut.
    QTest::newRow("1000x500") << QSize(1000, 500) << QRect(55, 0, 889, 500) << QRect(166, 0, 667, 500);
    // Here the width is the limit: 1000 * 9 / 16 = 562.5 becomes 563, and half of the remaining
    // 237 is cut to 118. At 4:3 the height is 750 with 25 above.
    QTest::newRow("1000x800") << QSize(1000, 800) << QRect(0, 118, 1000, 563) << QRect(0, 25, 1000, 750);
    // The area itself is 4:3, so that picture fills it, and a 16:9 one leaves bands of 60 above
    // and below.
    QTest::newRow("640x480") << QSize(640, 480) << QRect(0, 60, 640, 360) << QRect(0, 0, 640, 480);
}

void TestDeviceWindow::consoleIsLetterboxed()
{
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QFETCH(QRect, expected43);
    // With no camera open, the picture's shape comes only from the signals emitted here.
    makeWindow(false);
    QWidget *videoWidget = m_window->findChild<QWidget *>(QStringLiteral("videoWidget"));
    QCOMPARE(m_console->parentWidget(), videoWidget);
    QVERIFY(m_console->isVisible());
    // With this policy the layout ignores the console's size hint, so the console's own wishes do
    // not widen the video area.
    QCOMPARE(m_console->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);

    videoWidget->resize(800, 800);
    emit m_console->aspectRatioChanged(16.0 / 9.0);
    // The full width of 800 gives a height of 450, and (800 - 450) / 2 = 175 lies above it.
    QCOMPARE(m_console->geometry(), QRect(0, 175, 800, 450));
    // A visible widget gets its resize event within this call, so the console's new rectangle can
    // be checked on the next line without waiting.
    videoWidget->resize(area);
    QCOMPARE(m_console->geometry(), expected);

    // A picture of another shape is fitted at once.
    emit m_console->aspectRatioChanged(4.0 / 3.0);
    QCOMPARE(m_console->geometry(), expected43);

    // The same rectangle again sets nothing.
    clearMessages();
    m_window->adjustOrbelVideoGeometry();
    m_window->adjustOrbelVideoGeometry();
    QCOMPARE(messagesContaining(QStringLiteral("[device::adjustOrbelVideoGeometry]")), 0);
}

// While the console is in its own full screen, a picture of another shape (the target rebooting
// into its firmware screen) leaves it alone; back in the video area it is letterboxed by that shape.
void TestDeviceWindow::consoleInFullScreenIsLeftAlone()
{
    makeWindow(false);
    QWidget *videoWidget = m_window->findChild<QWidget *>(QStringLiteral("videoWidget"));
    videoWidget->resize(1000, 500);
    emit m_console->aspectRatioChanged(16.0 / 9.0);
    QCOMPARE(m_console->geometry(), QRect(55, 0, 889, 500));

    m_console->toggleFullScreen();
    QTRY_VERIFY(m_console->isFullScreen());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTRY_COMPARE(m_console->geometry(), screen);
    emit m_console->aspectRatioChanged(4.0 / 3.0);
    // A wrongly scheduled fit would run in this turn and shrink the console.
    QVERIFY(nextLoopTurn());
    QCOMPARE(m_console->geometry(), screen);
    QVERIFY(m_console->isWindow());

    m_console->toggleFullScreen();
    QTRY_COMPARE(m_console->parentWidget(), videoWidget);
    // 667 wide at x 166 is the 4:3 box in 1000x500. The shape came while the console was in full
    // screen, so it must have been remembered although it was not applied.
    QTRY_COMPARE(m_console->geometry(), QRect(166, 0, 667, 500));
}

// The console in the video area takes the shape of the picture of each camera it opens, the
// picture reaching the edges of its box: a camera's first frame is of the size the open took from
// its format, whatever the shape of the earlier camera's picture.
void TestDeviceWindow::consoleTakesTheShapeOfEachPicture_data()
{
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("second");
    QTest::newRow("16:9, then 4:3") << QSize(1920, 1080) << QSize(1024, 768);
    QTest::newRow("4:3, then 16:9") << QSize(1024, 768) << QSize(1920, 1080);
    QTest::newRow("16:9, then 5:4") << QSize(1920, 1080) << QSize(1280, 1024);
    // Both are 16:9, so the box keeps its shape while the frame size changes; the smaller picture
    // must still reach the edges.
    QTest::newRow("16:9, then 16:9 smaller") << QSize(1920, 1080) << QSize(1280, 720);
}

void TestDeviceWindow::consoleTakesTheShapeOfEachPicture()
{
    QFETCH(QSize, first);
    QFETCH(QSize, second);
    const QString otherName = QStringLiteral("USB Video");
    FakeCamera shownFirst = camera(kDeviceName, kDevicePath);
    shownFirst.formats = {{QStringLiteral("MJPEG"), first, 30}};
    // Each camera has its own color, so the check also tells whose picture is on the console.
    shownFirst.color = kGridColors[0];
    FakeCamera shownNext = camera(otherName, kUsbPath);
    shownNext.formats = {{QStringLiteral("MJPEG"), second, 30}};
    shownNext.color = kGridColors[2];
    // Replaces the whole set; with two cameras left, cleanup sees the difference and restores the
    // usual three.
    m_cams->setCameras({shownFirst, shownNext});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 2, 10000);

    makeWindow();
    verifyPictureBoxed(first, shownFirst.color);
    // A failed check inside the helper only leaves the helper, so the test has to stop itself
    // before it switches cameras.
    if (QTest::currentTestFailed())
        return;
    m_window->activateRowLikeDoubleClick(rowOf(otherName));
    verifyPictureBoxed(second, shownNext.color);
}

void TestDeviceWindow::listPanelCollapsesAndComesBack()
{
    makeWindow(false);
    auto *list = m_window->findChild<QFrame *>(QStringLiteral("deviceList"));
    auto *button = m_window->findChild<QToolButton *>(QStringLiteral("btnHideDeviceList"));
    auto *grid = m_window->findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    auto *row = m_window->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    QVERIFY(list && button && grid && row);
    const QImage left = QIcon(QStringLiteral(":/images/device/arrow_left.png")).pixmap(24, 24).toImage();
    const QImage right = QIcon(QStringLiteral(":/images/device/arrow_right.png")).pixmap(24, 24).toImage();
    QCOMPARE(row->indexOf(button), 1);
    QCOMPARE(button->icon().pixmap(24, 24).toImage(), left);

    // The press effect: 8 px larger while pressed.
    QCOMPARE(button->iconSize(), QSize(24, 24));
    // Press and release are sent separately, as the larger icon exists only between them.
    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(button->iconSize(), QSize(32, 32));
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(button->iconSize(), QSize(24, 24));
    // That was a click: the panel is collapsed to the button.
    QVERIFY(list->isHidden());
    QCOMPARE(row->indexOf(button), -1);
    // The button belongs to the panel and would be hidden along with it, so it moves to the outer
    // grid, where it can still be clicked.
    QVERIFY(grid->indexOf(button) >= 0);
    int r, c, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(button), &r, &c, &rowSpan, &columnSpan);
    // In the order row, column, row span, column span: the button takes the left column over both
    // rows.
    QCOMPARE(QList<int>({r, c, rowSpan, columnSpan}), QList<int>({0, 0, 2, 1}));
    QCOMPARE(grid->itemAt(grid->indexOf(button))->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(button->isVisible());
    QCOMPARE(button->icon().pixmap(24, 24).toImage(), right);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(list->isVisible());
    QCOMPARE(grid->indexOf(button), -1);
    QCOMPARE(row->indexOf(button), 1);
    // Leaving the grid is not enough: the button has to be a child of the panel again, at its old
    // place in the row, so that the next collapse starts from the same state.
    QCOMPARE(button->parentWidget(), list);
    QVERIFY(button->isVisible());
    QCOMPARE(button->icon().pixmap(24, 24).toImage(), left);
    QCOMPARE(button->iconSize(), QSize(24, 24));
}

void TestDeviceWindow::multiDisplayBoxStoresTheSetting()
{
    DBManager *db = DBManager::instance();
    makeWindow(false, true);   // stores "1"
    auto *box = m_window->findChild<QCheckBox *>(QStringLiteral("checkBoxShowMode"));
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("videoAreaStack"));
    QVERIFY(box && stack);
    QCOMPARE(box->text(), QStringLiteral("多机同显"));
    QVERIFY(box->isChecked());
    const int page = stack->currentIndex();
    QCOMPARE(page, 1);

    // Aims at the left edge at half height, where the indicator is; the center of a wide box may
    // lie outside the part that takes clicks.
    const QPoint indicator(6, box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    QVERIFY(!box->isChecked());
    // The box changes at once but the setting may be written later, hence the wait.
    QTRY_COMPARE(db->getAppSetting(QStringLiteral("multi_same_display")), QStringLiteral("0"));
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    QVERIFY(box->isChecked());
    QTRY_COMPARE(db->getAppSetting(QStringLiteral("multi_same_display")), QStringLiteral("1"));
    QCOMPARE(stack->currentIndex(), page);   // takes effect at the next start

    // Only a stored "1" checks the box of a new window.
    m_window.reset();
    // "true" and " 1" show that the text is compared exactly, neither read as a truth value nor
    // trimmed.
    for (const char *value : {"0", "true", " 1", "1"}) {
        QVERIFY(db->setAppSetting(QStringLiteral("multi_same_display"), QLatin1String(value)));
        // Made anew for each value and gone at the end of the round, since the box is set from the
        // store when a window is made. It also shows that a window can be made without a console.
        device window(nullptr, nullptr);
        QVERIFY2(window.findChild<QCheckBox *>(QStringLiteral("checkBoxShowMode"))->isChecked()
                     == (qstrcmp(value, "1") == 0),
                 value);
    }
}

// The disk is full as the box is clicked: the store keeps "1" for the next start, so the box
// shows it checked again and the status bar says the choice was not saved.
void TestDeviceWindow::multiDisplayBoxOnAFullDiskShowsTheStoredChoice()
{
    makeWindow(false, true);   // stores "1"
    auto *box = m_window->findChild<QCheckBox *>(QStringLiteral("checkBoxShowMode"));
    QVERIFY(box && box->isChecked() && m_console);
    QSignalSpy messages(m_console.data(), &OrbelVideo::statusBarMessageRequested);
    // Looks through all messages so far, not only the last, because others may come before or
    // after it.
    const auto said = [&messages] {
        return std::any_of(messages.cbegin(), messages.cend(), [](const QList<QVariant> &m) {
            return m.value(0).toString() == QStringLiteral("多机同显设置未能保存：写入设置失败");
        });
    };
    {
        // Stands in for the full disk and applies only inside this block, so the store can be used
        // normally afterwards.
        const FileSizeLimit limit(1024);
        QVERIFY(limit.isSet());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        // Right after the click the box still shows the user's choice; the failed write is noticed
        // later.
        QVERIFY(!box->isChecked());
        QTRY_VERIFY(said());
    }
    // No wait here: once the message is out, the box must already be back in step with the store.
    QVERIFY(box->isChecked());
    QCOMPARE(DBManager::instance()->getAppSetting(QStringLiteral("multi_same_display")), QStringLiteral("1"));
}

void TestDeviceWindow::tableToolTipNamesTheCamera()
{
    makeWindow(false);
    QWidget *viewport = table()->viewport();
    // The move is sent straight to the viewport, so the test depends neither on where the real
    // pointer is nor on mouse tracking.
    const auto hover = [viewport](const QPoint &pos) {
        QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    };
    // Row 2 belongs to the third camera because the table keeps the order of Qt's list.
    const QCameraDevice third = QMediaDevices::videoInputs().at(2);
    hover(table()->visualItemRect(table()->item(2, DescriptionColumn)).center());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(),
             QStringLiteral("ID: %1\nDescription: %2\nPosition: Unspecified")
                 .arg(QString::fromUtf8(third.id()), third.description()));

    const QRect last = table()->visualItemRect(table()->item(2, DescriptionColumn));
    // 30 px below the last row there is no item, so the tooltip has to go away.
    hover(QPoint(last.center().x(), last.bottom() + 30));
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestDeviceWindow::refreshClicksAreThrottled()
{
    makeWindow();
    auto *refresh = m_window->findChild<QToolButton *>(QStringLiteral("btnFreshDevice"));
    // Building the window may log refreshes of its own; only those of the clicks shall count.
    clearMessages();
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Follows the first click without a pause, so it falls within the throttle time and must leave
    // only the throttle line.
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(messagesContaining(QStringLiteral("Refreshing device list...")), 1);
    QCOMPARE(messagesContaining(QStringLiteral("[device::refreshDevices] 用户刷新点击过于频繁，已节流")), 1);
    // The refused refresh leaves the table as it was, neither emptied nor without its checked row.
    QCOMPARE(table()->rowCount(), 3);
    QCOMPARE(checkedRows(), QList<int>{rowOf(kDeviceName)});

    // A direct call passes the click throttle but not the 800 ms one.
    m_window->refreshDevices();
    QCOMPARE(messagesContaining(QStringLiteral("[device::refreshDevices] 刷新请求过于频繁，已节流")), 1);
}

void TestDeviceWindow::closeOnlyHides()
{
    makeWindow();
    QPointer<device> window(m_window.get());
    // QWidget::close returns false when the close event was not accepted; the window nevertheless
    // ends up hidden.
    QVERIFY(!m_window->close());
    // The QPointer would be null had closing deleted the window.
    QVERIFY(window);
    QVERIFY(!m_window->isVisible());
    m_window->show();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_console->isVisible());
    // Hiding must not give the camera up: the console still holds it when the window is shown
    // again.
    QVERIFY(m_console->isUvcHeldByExclusiveMainCanvas(cameraNamed(kDeviceName).id()));
}

void TestDeviceWindow::mainWindowHostsTheDeviceWindow()
{
    // The main window makes its own device window and console, so makeWindow is not used. As a
    // local it is gone before cleanup, which waits for the cameras to be released.
    MainWindow mainWindow;
    auto *host = mainWindow.findChild<QWidget *>(QStringLiteral("multiDialogWidget"));
    auto *window = mainWindow.findChild<device *>();
    auto *console = mainWindow.findChild<OrbelVideo *>();
    QVERIFY(host && window && console);
    QCOMPARE(window->parentWidget(), host);
    QVERIFY(host->layout()->indexOf(window) >= 0);
    QCOMPARE(host->layout()->contentsMargins(), QMargins());
    // A second device window would bring a second table on the same cameras and store.
    QCOMPARE(mainWindow.findChildren<device *>().size(), 1);
    // Set before the window is shown, so the one start waited for below cannot slip by while the
    // window is being exposed.
    QSignalSpy started(console, &OrbelVideo::cameraStarted);

    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QVERIFY(window->isVisible());
    QCOMPARE(console->parentWidget(), window->findChild<QWidget *>(QStringLiteral("videoWidget")));
    QTRY_COMPARE(started.count(), 1);
    auto *devices = window->findChild<QTableWidget *>(QStringLiteral("devicesTableWidget"));
    QCOMPARE(devices->rowCount(), 3);
    QCOMPARE(DBManager::instance()->getAllDevices().size(), 3);
}

ZV_TEST_MAIN(TestDeviceWindow)
#include "tst_device_window.moc"
