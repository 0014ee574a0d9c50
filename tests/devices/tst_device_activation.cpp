// Choosing the main canvas's camera and the recovery tick, at shortened timings, on four fake
// cameras and the device simulator: uncheck on and off the grid, the entries' shared throttle and
// the menu, coalesced sync requests, the tick on both pages, the refusals during a switch, the
// late single shots of earlier switches, a park that waits on a recorder, a camera leaving the
// grid's list (the tiles' holders, a zoom before the grid has caught up), and a replug that comes
// back within one tick; a restart of the serial side alone on a busy machine.
#include <QtTest>

#include <QCheckBox>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>

#include "console/box_recorder.h"
#include "console/orbelvideo.h"
#include "console/orbelvideo_test_access.h"
#include "device_test_access.h"
#include "device_test_support.h"
#include "devicesimulator.h"
#include "env/machine_load.h"
#include "link/ch9329.h"
#include "link/dbmanager.h"
#include "platform/core/serialportcatalog.h"
#include "zv_test_main.h"

using namespace zvtest;
using Tile = OrbelVideoPreviewTestAccess;
using Window = DeviceTestAccess;

namespace {

constexpr int kCameras = 4;

DeviceTimings shortTimings()
{
    DeviceTimings t = DeviceTimings().scaled(0.25);
    t.recoverTickMs = 600000;   // the tests tick by hand, but for the replug
    return t;
}

}   // namespace

class TestDeviceActivation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void uncheck_data();
    void uncheck();
    void entriesShareOneThrottleButTheMenu_data();
    void entriesShareOneThrottleButTheMenu();
    void syncRequestsOfABurstRunOnce_data();
    void syncRequestsOfABurstRunOnce();
    void tickOnTheMainCanvas_data();
    void tickOnTheMainCanvas();
    void tickSkipsOnlyTheRebuildOfItsOwnOpen();
    void tickOnTheGrid_data();
    void tickOnTheGrid();
    void singleClickFlashesItsTile();
    void noActivationWhileTheGridSwitchWaits();
    void leavingTheGridStopsItsSync();
    void zoomOpensTheCameraItsTileShows();
    void camerasMovingUpASlotHaveOneHolder();
    void lateFallbackOfAnEarlierSwitchActsOnNothing();
    void lateTimeoutOfAnEarlierOpenActsOnNothing();
    void slotHeldDuringASlowParkIsFreedAfterIt();
    void replugComesBackWithinOneTick();
    void serialRestartComesBackWithinOneTick();

private:
    void makeWindow(bool gridMode, const DeviceTimings &timings = shortTimings());
    QList<QCameraDevice> cameras() const { return QMediaDevices::videoInputs(); }
    QTableWidget *table() const { return m_window->findChild<QTableWidget *>(QStringLiteral("devicesTableWidget")); }
    bool gridShows() const { return Window::stack(*m_window)->currentIndex() == 1; }
    OrbelVideoPreview *tile(int slot) const { return Window::tile(*m_window, slot); }
    bool tilesShowPictures(int count) const;
    QList<int> checkedRows() const;
    // The console holds the listed camera of that row, its frames arriving.
    bool consoleHolds(int row) const;
    void showOnMainCanvas(int row);
    void waitPastThrottle() { QTest::qWait(m_window->timings().userThrottleMs + 50); }
    // The sentinel of the main canvas: the menu's entry for row 3 takes the road of every
    // activation, refused while another is under way, and the console opens one camera after the
    // other; so an open the test did not ask for since `since` is in the record before row 3's.
    void expectOnlyTheSentinelOpens(qint64 since);
    int opensSince(qint64 us) const { return int(eventsSince(*m_cams, us, QStringLiteral("open")).size()); }
    // The device's port is listed by a link of the test's own: it vanishes and comes back on the
    // same path, as a USB device's port does, whatever pty number the simulator gets, and no pty
    // of another process is ever opened through it.
    QString devicePort() const { return m_dir.filePath(QStringLiteral("device-port")); }

    QTemporaryDir m_dir;
    BoxRecorder m_boxes;   // answers the boxes the console runs (a recording kept)
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_sim;
    std::unique_ptr<device> m_window;
    QPointer<OrbelVideo> m_console;
};

void TestDeviceActivation::initTestCase()
{
    QVERIFY(startFakeCameras(m_dir, m_cams, gridCameras(kCameras)));
    QVERIFY(m_sim.start());
    QVERIFY(QFile::link(m_sim.portPath(), devicePort()));
    qputenv(SerialPortCatalog::kExtraPortsVariable, (devicePort() + QStringLiteral("=ZV CDC")).toLocal8Bit());
    LogLines::install();
}

void TestDeviceActivation::cleanupTestCase()
{
    LogLines::uninstall();
}

void TestDeviceActivation::init()
{
    QVERIFY(freshStore());
    LogLines::clear();
}

void TestDeviceActivation::cleanup()
{
    m_window.reset();
    delete m_console;
    for (int i = 0; i < kCameras; ++i)
        m_cams->setStalled(gridCameraPath(i), false);
    if (m_cams->cameras().size() != kCameras) {
        m_cams->setCameras(gridCameras(kCameras));
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), kCameras, 10000);
    }
    for (int i = 0; i < kCameras; ++i)
        QTRY_VERIFY(!m_cams->isHeld(gridCameraPath(i)));
    m_cams->clearEvents();
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The console opens no camera of its own: grid mode for its construction.
void TestDeviceActivation::makeWindow(bool gridMode, const DeviceTimings &timings)
{
    DBManager *db = DBManager::instance();
    QVERIFY(db->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1")));
    m_console = new OrbelVideo;
    QVERIFY(
        db->setAppSetting(QStringLiteral("multi_same_display"), gridMode ? QStringLiteral("1") : QStringLiteral("0")));
    m_window = std::make_unique<device>(nullptr, m_console);
    m_window->setTimings(timings);
    m_window->resize(1100, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(gridShows(), gridMode);
    if (gridMode)
        QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras), 10000);
}

bool TestDeviceActivation::tilesShowPictures(int count) const
{
    for (int slot = 0; slot < count; ++slot) {
        if (!Tile::showsPicture(*tile(slot)) || tile(slot)->boundCameraId() != cameras().at(slot).id())
            return false;
    }
    return true;
}

QList<int> TestDeviceActivation::checkedRows() const
{
    QList<int> rows;
    for (int r = 0; r < table()->rowCount(); ++r) {
        if (m_window->checkboxAtRow(r) && m_window->checkboxAtRow(r)->isChecked())
            rows << r;
    }
    return rows;
}

void TestDeviceActivation::expectOnlyTheSentinelOpens(qint64 since)
{
    m_window->activateRowLikeDoubleClick(3);
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(3), 10000);
    const QList<FakeCamEvent> opens = eventsSince(*m_cams, since, QStringLiteral("open"));
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens.first().path, pathOfCamera(cameras().at(3)));
}

bool TestDeviceActivation::consoleHolds(int row) const
{
    const qint64 last = OrbelVideoTestAccess::lastFrameMs(*m_console);
    return row < cameras().size() && m_console->isUvcHeldByExclusiveMainCanvas(cameras().at(row).id()) && last > 0
        && QDateTime::currentMSecsSinceEpoch() - last < 1000;
}

// Through the device menu's entry (no throttle), then waits until the switch is done.
void TestDeviceActivation::showOnMainCanvas(int row)
{
    m_window->activateRowLikeDoubleClick(row);
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(row), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!Window::switchInProgress(*m_window), 5000);
    QVERIFY(!gridShows());
    QCOMPARE(checkedRows(), QList<int>{row});
}

// Unchecking the console's row closes its camera and serial port (the grid takes over, or the
// console hides); unchecking another row only puts the boxes back in step.
void TestDeviceActivation::uncheck_data()
{
    QTest::addColumn<bool>("gridMode");
    QTest::addColumn<bool>("ownRow");
    QTest::newRow("grid off, own row") << false << true;
    QTest::newRow("grid off, other row") << false << false;
    QTest::newRow("grid on, own row") << true << true;
    QTest::newRow("grid on, other row") << true << false;
}

void TestDeviceActivation::uncheck()
{
    QFETCH(bool, gridMode);
    QFETCH(bool, ownRow);
    makeWindow(gridMode);
    showOnMainCanvas(1);
    QTRY_VERIFY(m_console->isDeviceUartConnected());
    const int row = ownRow ? 1 : 2;
    QCheckBox *box = m_window->checkboxAtRow(row);
    if (!ownRow) {
        const QSignalBlocker blocker(box);
        box->setChecked(true);   // a box out of step, as a dropped click once left it
    }
    waitPastThrottle();
    const qint64 since = monotonicUs();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    QVERIFY(!box->isChecked());

    if (!ownRow) {
        QCOMPARE(checkedRows(), QList<int>{1});
        QVERIFY(consoleHolds(1));
        QVERIFY(m_console->isDeviceUartConnected());
        QVERIFY(m_console->isVisible());
        QCOMPARE(gridShows(), false);
        QCOMPARE(opensSince(since), 0);
        return;
    }
    QVERIFY(!m_console->isUvcHeldByExclusiveMainCanvas(cameras().at(1).id()));
    QVERIFY(!m_console->isDeviceUartConnected());
    QVERIFY(checkedRows().isEmpty());
    QVERIFY(table()->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(Window::currentRow(*m_window), -1);
    if (gridMode) {
        QVERIFY(gridShows());
        QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras), 5000);
        QCOMPARE(mostHoldersOfAny(*m_cams, kCameras), 1);
    } else {
        QVERIFY(!m_console->isVisible());
        QVERIFY(!gridShows());
    }
}

// After a double click, a second double click or a box within the throttle is dropped (the box
// back in step); the device menu is not throttled; after the throttle all pass.
void TestDeviceActivation::entriesShareOneThrottleButTheMenu_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("withinThrottle");
    QTest::addColumn<bool>("activated");
    for (const char *entry : {"double click", "check box", "menu"}) {
        QTest::addRow("%s within the throttle", entry) << entry << true << (qstrcmp(entry, "menu") == 0);
        QTest::addRow("%s after the throttle", entry) << entry << false << true;
    }
}

void TestDeviceActivation::entriesShareOneThrottleButTheMenu()
{
    QFETCH(QString, second);
    QFETCH(bool, withinThrottle);
    QFETCH(bool, activated);
    DeviceTimings t = shortTimings();
    t.userThrottleMs = 2000;
    makeWindow(false, t);
    showOnMainCanvas(1);
    // The table's own signal, so the request is a signalled one. The double click that takes the
    // stamp is on the row shown, so that the second entry follows it at once, however slowly the
    // camera opened.
    const auto doubleClickRow = [this](int row) { emit table()->cellDoubleClicked(row, 4); };
    QElapsedTimer sinceStamp;
    sinceStamp.start();
    doubleClickRow(1);
    QTRY_VERIFY(!Window::switchInProgress(*m_window));
    if (withinThrottle)
        QVERIFY2(sinceStamp.elapsed() < t.userThrottleMs, qPrintable(QString::number(sinceStamp.elapsed())));
    else
        waitPastThrottle();

    const qint64 since = monotonicUs();
    if (second == QLatin1String("double click")) {
        doubleClickRow(2);
    } else if (second == QLatin1String("check box")) {
        QCheckBox *box = m_window->checkboxAtRow(2);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    } else {
        m_window->activateRowLikeDoubleClick(2);
    }
    if (activated) {
        QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(2), 5000);
        QCOMPARE(checkedRows(), QList<int>{2});
        return;
    }
    QCOMPARE(checkedRows(), QList<int>{1});   // a dropped box click is put back at once
    QVERIFY(consoleHolds(1));
    QCOMPARE(LogLines::count(second == QLatin1String("check box") ? QStringLiteral("用户设备点击过于频繁，已节流")
                                                                  : QStringLiteral("用户设备双击过于频繁，已节流")),
             1);
    expectOnlyTheSentinelOpens(since);
}

// Sync requests of one burst make one run; it is forced when any request was; a forced request
// while one is pending waits the longer step.
void TestDeviceActivation::syncRequestsOfABurstRunOnce_data()
{
    QTest::addColumn<QList<bool>>("burst");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<int>("lastDelay");   // in steps of the forced delay: 0 or 1
    QTest::newRow("unforced x3") << QList<bool>{false, false, false} << false << 0;
    QTest::newRow("forced in the middle") << QList<bool>{false, true, false} << true << 0;
    QTest::newRow("forced last") << QList<bool>{false, false, true} << true << 1;
    QTest::newRow("forced alone") << QList<bool>{true} << true << 0;
}

void TestDeviceActivation::syncRequestsOfABurstRunOnce()
{
    QFETCH(QList<bool>, burst);
    QFETCH(bool, forced);
    QFETCH(int, lastDelay);
    makeWindow(true);
    QTRY_VERIFY(!Window::previewSyncTimer(*m_window)->isActive());
    QSignalSpy runs(Window::previewSyncTimer(*m_window), &QTimer::timeout);
    LogLines::clear();
    const qint64 since = monotonicUs();
    for (bool force : burst)
        m_window->scheduleSyncPreviewCameras(force);
    QCOMPARE(Window::previewSyncTimer(*m_window)->interval(), lastDelay * m_window->timings().forcedDeferredSyncMs);
    QTRY_COMPARE(runs.count(), 1);
    // A second run of the burst would have been due within the longer delay of the first.
    QVERIFY(timersDueWithinHaveRun(m_window->timings().forcedDeferredSyncMs + 1));
    QCOMPARE(runs.count(), 1);
    if (forced)
        QTRY_COMPARE_WITH_TIMEOUT(LogLines::count(QStringLiteral("错峰预览同步完成")), 1, 5000);
    QCOMPARE(LogLines::count(QStringLiteral("macOS 错峰强制重建预览流")), forced ? 1 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras), 5000);
    // A camera records its open when its pipeline starts, which a loaded machine may delay.
    if (forced)
        QTRY_COMPARE_WITH_TIMEOUT(opensSince(since), kCameras, 5000);
    QCOMPARE(opensSince(since), forced ? kCameras : 0);   // an unforced run leaves streaming tiles alone
    QCOMPARE(runs.count(), 1);
}

// The tick on the main canvas: a camera that delivers stays as it is; a stalled one is reopened;
// a vanished one gives way to row 0; an empty list and a canvas the user closed are left alone.
void TestDeviceActivation::tickOnTheMainCanvas_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("expectedRow");   // the row the console holds afterwards, -1 for none
    QTest::addColumn<bool>("reopened");
    QTest::newRow("healthy") << "healthy" << 1 << false;
    QTest::newRow("stalled") << "stalled" << 1 << true;
    // The console's camera is gone: no other machine's camera takes its place.
    QTest::newRow("device gone") << "vanished" << -1 << false;
    QTest::newRow("empty") << "empty" << -1 << false;
    QTest::newRow("after an uncheck") << "unchecked" << -1 << false;
}

void TestDeviceActivation::tickOnTheMainCanvas()
{
    QFETCH(QString, state);
    QFETCH(int, expectedRow);
    QFETCH(bool, reopened);
    makeWindow(false);
    showOnMainCanvas(1);
    const QString path = pathOfCamera(cameras().at(1));
    if (state == QLatin1String("stalled")) {
        m_cams->setStalled(path, true);
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() - OrbelVideoTestAccess::lastFrameMs(*m_console)
                                     > 2000,
                                 10000);   // past the console's 1800 ms
    } else if (state == QLatin1String("vanished")) {
        QVERIFY(m_cams->removeCamera(path));
        QTRY_VERIFY_WITH_TIMEOUT(!m_console->isUvcHeldByExclusiveMainCanvas(m_console->m_currentDeviceId), 10000);
    } else if (state == QLatin1String("empty")) {
        m_cams->setCameras({});
        QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 0, 10000);
    } else if (state == QLatin1String("unchecked")) {
        waitPastThrottle();
        QCheckBox *box = m_window->checkboxAtRow(1);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
        QVERIFY(!m_console->isUvcHeldByExclusiveMainCanvas(m_console->m_currentDeviceId));
    }
    waitPastThrottle();
    QSignalSpy started(m_console.data(), &OrbelVideo::cameraStarted);
    const qint64 since = monotonicUs();
    LogLines::clear();
    Window::tick(*m_window);
    if (reopened) {
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 5000);
        m_cams->setStalled(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(expectedRow), 5000);
        QTRY_COMPARE(checkedRows(), QList<int>{expectedRow});
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!Window::switchInProgress(*m_window), 5000);
    if (expectedRow >= 0)
        QVERIFY(consoleHolds(expectedRow));
    if (state == QLatin1String("healthy"))
        QCOMPARE(LogLines::count(QStringLiteral("主画布模式：按双击当前设备行执行重开")), 1);
    if (state == QLatin1String("empty")) {
        QCOMPARE(LogLines::count(QStringLiteral("主画布模式：设备列表为空，跳过本轮双击重开")), 1);
        QCOMPARE(opensSince(since), 0);   // no camera is listed that anything could open
        return;
    }
    if (state == QLatin1String("vanished")) {
        QCOMPARE(LogLines::count(QStringLiteral("主画布模式：当前设备已断开，等待其重新接入")), 1);
        QCOMPARE(opensSince(since), 0);   // no other camera in the gone one's place
        return;
    }
    if (state == QLatin1String("unchecked")) {
        QCOMPARE(LogLines::count(QStringLiteral("主画布已由用户关闭")), 1);
        QVERIFY(!m_console->isVisible());
    }
    expectOnlyTheSentinelOpens(since);
    QCOMPARE(started.count(), 1);   // the sentinel's
}

// The tick's open of a camera that delivers starts nothing: its skip of the next rebuild is
// dropped, so a later start (here the settings dialog's way: the console opens another camera)
// rebuilds the table and marks that row. A tick within the throttle sets no skip at all.
void TestDeviceActivation::tickSkipsOnlyTheRebuildOfItsOwnOpen()
{
    makeWindow(false);
    showOnMainCanvas(1);
    m_window->onDevicesTableCellDoubleClicked(1, 0);   // not signalled: sets no stamp
    QTRY_VERIFY(!Window::switchInProgress(*m_window));
    emit table()->cellDoubleClicked(1, 4);
    Window::tick(*m_window);   // within the double click's throttle
    QVERIFY(!Window::skipNextTableRebuild(*m_window));

    waitPastThrottle();
    Window::tick(*m_window);
    QVERIFY(Window::skipNextTableRebuild(*m_window));
    QTRY_VERIFY_WITH_TIMEOUT(!Window::skipNextTableRebuild(*m_window), m_window->timings().mainStartTimeoutMs + 1000);

    m_console->openCamera(cameras().at(3).id());
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(3), 5000);
    QTRY_COMPARE(checkedRows(), QList<int>{3});
    QCOMPARE(Window::currentRow(*m_window), 3);
}

// The tick on the grid: healthy with every bound tile fresh or held by the main canvas; a stale
// tile or none bound makes it refresh, rebuilding the tiles under the wait cursor.
void TestDeviceActivation::tickOnTheGrid_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("all fresh") << "fresh" << false;
    QTest::newRow("one stale") << "stale" << true;
    QTest::newRow("never delivering") << "starting" << true;
    QTest::newRow("nothing bound") << "unbound" << true;
    QTest::newRow("one held by the main canvas") << "held" << false;
}

void TestDeviceActivation::tickOnTheGrid()
{
    QFETCH(QString, state);
    QFETCH(bool, refreshes);
    makeWindow(true);
    if (state == QLatin1String("stale")) {
        m_cams->setStalled(pathOfCamera(cameras().at(2)), true);
        const int age = m_window->timings().previewHealthyAgeMs;
        QTRY_VERIFY_WITH_TIMEOUT(!tile(2)->isPreviewStreamHealthy(age), age + 10000);
        QVERIFY(tile(2)->isPreviewStreaming());
    } else if (state == QLatin1String("starting")) {
        m_cams->setStalled(pathOfCamera(cameras().at(2)), true);
        const qint64 opened = monotonicUs();
        tile(2)->openCamera(cameras().at(2), true);
        QTRY_VERIFY(firstEvent(*m_cams, pathOfCamera(cameras().at(2)), QStringLiteral("open"), opened).monotonicUs > 0);
        QVERIFY(tile(2)->isPreviewStreaming() && !tile(2)->isPreviewStreamHealthy(8000));
    } else if (state == QLatin1String("unbound")) {
        for (int slot = 0; slot < kCameras; ++slot)
            tile(slot)->closeCamera();
    } else if (state == QLatin1String("held")) {
        m_console->openCamera(cameras().at(0).id());   // on the grid, as the settings dialog may do
        QTRY_VERIFY_WITH_TIMEOUT(Window::slotMainOccupied(*m_window, 0), 5000);
        QVERIFY(Tile::placeholder(*tile(0))->isVisible());
        QVERIFY(!tile(0)->isPreviewStreaming());
        QTRY_VERIFY(m_cams->isHeld(pathOfCamera(cameras().at(0))));
    }
    LogLines::clear();
    const qint64 since = monotonicUs();
    Window::tick(*m_window);
    if (!refreshes) {
        QCOMPARE(LogLines::count(QStringLiteral("预览模式：流状态健康，跳过本轮刷新")), 1);
        // The sentinel: tile 3 closed and the grid synced again by the road of a refresh's
        // rebuild. A rebuild the tick had queued runs first (a pending one joins the sentinel's
        // and forces it): its opens of the other tiles' cameras come before camera 3's.
        tile(3)->closeCamera();
        m_window->scheduleSyncPreviewCameras(false);
        QTRY_VERIFY_WITH_TIMEOUT(
            firstEvent(*m_cams, pathOfCamera(cameras().at(3)), QStringLiteral("open"), since).monotonicUs > 0, 5000);
        const QList<FakeCamEvent> opens = eventsSince(*m_cams, since, QStringLiteral("open"));
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens.first().path, pathOfCamera(cameras().at(3)));
        return;
    }
    QCOMPARE(LogLines::count(QStringLiteral("预览模式：周期执行设备刷新")), 1);
    QCOMPARE(LogLines::count(QStringLiteral("Refreshing device list...")), 1);
    QVERIFY(QGuiApplication::overrideCursor());
    for (int i = 0; i < kCameras; ++i)
        m_cams->setStalled(gridCameraPath(i), false);
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::overrideCursor(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(opensSince(since), kCameras, 5000);
}

// A single click on a row while the grid shows flashes that row's tile and does nothing else; a
// row beyond the slots and a click on the main canvas's page flash nothing.
void TestDeviceActivation::singleClickFlashesItsTile()
{
    makeWindow(true);
    const auto flashing = [this] {
        QList<int> flashed;
        for (int slot = 0; slot < kPreviewSlotCount; ++slot) {
            if (Tile::flashTimer(*tile(slot))->isActive())
                flashed << slot;
        }
        return flashed;
    };
    const qint64 since = monotonicUs();
    const QRect cell = table()->visualRect(table()->model()->index(2, 4));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(flashing(), QList<int>{2});
    QVERIFY(Tile::surface(*tile(2))->styleSheet().contains(QLatin1String("#00c853")));
    QVERIFY(checkedRows().isEmpty());
    QVERIFY(gridShows());
    QTRY_VERIFY_WITH_TIMEOUT(flashing().isEmpty(), 3000);
    emit table()->cellClicked(kPreviewSlotCount, 4);
    QVERIFY(flashing().isEmpty());
    QCOMPARE(opensSince(since), 0);

    showOnMainCanvas(1);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(flashing().isEmpty());
    QCOMPARE(checkedRows(), QList<int>{1});
    QVERIFY(consoleHolds(1));
}

// While the console's camera is being parked for the grid, a row activation is refused, the
// menu's and the tick's: the switch would hide a console that had just opened a camera.
void TestDeviceActivation::noActivationWhileTheGridSwitchWaits()
{
    makeWindow(true);
    showOnMainCanvas(1);
    const qint64 since = monotonicUs();
    emit m_console->previewGridRequested();
    QVERIFY(Window::gridSwitchPending(*m_window));
    m_window->activateRowLikeDoubleClick(2);
    QCOMPARE(LogLines::count(QStringLiteral("切换进行中，忽略设备激活")), 1);
    Window::tick(*m_window);   // still on the main canvas's page, its row 1
    QCOMPARE(LogLines::count(QStringLiteral("主画布模式：按双击当前设备行执行重开")), 1);
    QCOMPARE(LogLines::count(QStringLiteral("切换进行中，忽略设备激活")), 2);
    QVERIFY(!Window::skipNextTableRebuild(*m_window));
    QVERIFY(checkedRows().isEmpty() || checkedRows() == QList<int>{1});
    QTRY_VERIFY_WITH_TIMEOUT(gridShows(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras), 5000);
    QVERIFY(checkedRows().isEmpty());
    QVERIFY(!m_console->isUvcHeldByExclusiveMainCanvas(cameras().at(2).id()));
    QCOMPARE(firstEvent(*m_cams, pathOfCamera(cameras().at(2)), QStringLiteral("open"), since).detail,
             QStringLiteral(""));   // only its tile opened it
    QCOMPARE(m_cams->mostHolders(pathOfCamera(cameras().at(2))), 1);
    QVERIFY(!m_console->isUvcHeldByExclusiveMainCanvas(cameras().at(1).id()));
    QCOMPARE(m_cams->mostHolders(pathOfCamera(cameras().at(1))), 1);
}

// A row chosen during a staggered rebuild stops it: no tile opens after it, behind the main canvas.
void TestDeviceActivation::leavingTheGridStopsItsSync()
{
    DeviceTimings t = shortTimings();
    t.staggerStepMs = 500;   // slots 2 and 3 are due for a second: a loaded machine still chooses in time
    makeWindow(true, t);
    m_window->scheduleSyncPreviewCameras(true);
    QTRY_VERIFY_WITH_TIMEOUT(Window::staggerNextSlot(*m_window) >= 2, 3000);
    QVERIFY(Window::staggerNextSlot(*m_window) < kCameras);
    m_window->activateRowLikeDoubleClick(3);
    const qint64 chosen = monotonicUs();
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(3), 5000);
    // The run's next step was due within a step of its last one, before the choice: a run that
    // went on has opened its slot's camera once a step's time has passed since.
    QVERIFY(timersDueWithinHaveRun(t.staggerStepMs + 1));
    const QList<FakeCamEvent> opens = eventsSince(*m_cams, chosen, QStringLiteral("open"));
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens.first().path, pathOfCamera(cameras().at(3)));
    for (int slot = 0; slot < kCameras; ++slot)
        QVERIFY(tile(slot)->boundCameraId().isEmpty());
    QCOMPARE(mostHoldersOfAny(*m_cams, kCameras), 1);
}

// Camera 0 leaves while the grid shows: the slots stand for the cameras after it at once, but a
// tile shows its new camera only when the rebuild comes round to it. A double click on the tile
// still showing camera 2 puts camera 2 on the main canvas, its row checked; camera 3, which slot
// 2 stands for by then, is not opened.
void TestDeviceActivation::zoomOpensTheCameraItsTileShows()
{
    DeviceTimings t = shortTimings();
    t.staggerStepMs = 3000;   // slot 2 is rebuilt six seconds after the change
    makeWindow(true, t);
    const QByteArray two = cameras().at(2).id();
    QVERIFY(m_cams->removeCamera(gridCameraPath(0)));
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), kCameras - 1, 10000);
    QCOMPARE(tile(2)->boundCameraId(), two);
    QVERIFY(Tile::showsPicture(*tile(2)));
    const qint64 since = monotonicUs();
    QLabel *picture = Tile::videoLabel(*tile(2));
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!Window::switchInProgress(*m_window) && !gridShows(), 10000);
    QCOMPARE(cameras().at(1).id(), two);
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(1), 10000);
    QCOMPARE(checkedRows(), QList<int>{1});
    QCOMPARE(Window::currentRow(*m_window), 1);
    QCOMPARE(firstEvent(*m_cams, gridCameraPath(3), QStringLiteral("open"), since).monotonicUs, qint64(0));
    QCOMPARE(mostHoldersOfAny(*m_cams, kCameras), 1);
}

// Camera 1 leaves while the grid shows: the cameras after it move up a slot each, and each is let
// go by the tile that showed it before the tile it moves to opens it (a real camera refuses a
// second holder, which would leave that tile black until the recovery tick).
void TestDeviceActivation::camerasMovingUpASlotHaveOneHolder()
{
    DeviceTimings t = shortTimings();
    t.staggerStepMs = 400;   // a tile's open is in the record before the next slot's turn
    makeWindow(true, t);
    QCOMPARE(mostHoldersOfAny(*m_cams, kCameras), 1);
    LogLines::clear();
    QVERIFY(m_cams->removeCamera(gridCameraPath(1)));
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), kCameras - 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(LogLines::count(QStringLiteral("错峰预览同步完成")) >= 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras - 1), 10000);
    QVERIFY(tile(kCameras - 1)->boundCameraId().isEmpty());
    QCOMPARE(mostHoldersOfAny(*m_cams, kCameras), 1);
}

// The fallback of one switch comes while a later switch waits for its own park: it leaves that
// switch alone, which shows the grid only after its own wait. The first part may take its time on
// a loaded machine: the second request comes half a settle before the first fallback.
void TestDeviceActivation::lateFallbackOfAnEarlierSwitchActsOnNothing()
{
    DeviceTimings t = shortTimings();
    t.parkSettleMs = 1000;
    t.parkFallbackMs = 5000;
    const int secondRequestMs = t.parkFallbackMs - t.parkSettleMs / 2;
    makeWindow(true, t);
    showOnMainCanvas(1);
    QElapsedTimer clock;
    clock.start();
    emit m_console->previewGridRequested();   // its fallback at 5000 ms
    QTRY_VERIFY_WITH_TIMEOUT(gridShows(), 4000);
    QTRY_VERIFY_WITH_TIMEOUT(Tile::showsPicture(*tile(2)), 4000);
    m_window->onPreviewZoomRequested(2);
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(2), 4000);
    QTRY_VERIFY(!Window::switchInProgress(*m_window));
    QVERIFY2(clock.elapsed() < secondRequestMs, qPrintable(QString::number(clock.elapsed())));
    qint64 shownAt = -1;
    const QObject watch;   // the connection ends with this function
    connect(Window::stack(*m_window), &QStackedWidget::currentChanged, &watch, [&](int page) {
        if (page == 1 && shownAt < 0)
            shownAt = clock.elapsed();
    });
    LogLines::clear();
    QTest::qWait(int(secondRequestMs - clock.elapsed()));
    emit m_console->previewGridRequested();   // continues 1000 ms later, 500 ms after the first fallback
    const qint64 secondAt = clock.elapsed();
    QVERIFY2(secondAt < t.parkFallbackMs, qPrintable(QString::number(secondAt)));
    QTRY_VERIFY_WITH_TIMEOUT(gridShows(), 4000);
    // Timers run in the order they are due: the first fallback has run by now.
    QVERIFY2(shownAt >= secondAt + t.parkSettleMs, qPrintable(QString::number(shownAt - secondAt)));
    QCOMPARE(LogLines::count(QStringLiteral("等待主路关闭超时，执行兜底切换")), 0);
    QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras), 5000);
}

// The start timeout of one open from the grid comes while a later one still waits for its start:
// it keeps that one's locks, which go at its own timeout.
void TestDeviceActivation::lateTimeoutOfAnEarlierOpenActsOnNothing()
{
    DeviceTimings t = shortTimings();
    t.mainStartTimeoutMs = 4000;
    makeWindow(true, t);
    QElapsedTimer clock;
    clock.start();
    m_window->onPreviewZoomRequested(2);   // its timeout at about 4050 ms
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(2), 4000);
    QTRY_VERIFY(!Window::switchInProgress(*m_window));
    emit m_console->previewGridRequested();
    QTRY_VERIFY_WITH_TIMEOUT(gridShows(), 4000);
    // The console takes camera 3 while the grid shows; a zoom to it then starts nothing new.
    m_console->openCamera(cameras().at(3).id());
    QTRY_VERIFY_WITH_TIMEOUT(Window::slotMainOccupied(*m_window, 3), 4000);
    QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoTestAccess::lastFrameMs(*m_console) > 0, 4000);
    QTRY_VERIFY(!Window::switchInProgress(*m_window));
    QSignalSpy started(m_console.data(), &OrbelVideo::cameraStarted);
    LogLines::clear();
    m_window->onPreviewZoomRequested(3);
    const qint64 secondAt = clock.elapsed();
    QVERIFY2(secondAt < t.mainStartTimeoutMs - 500, qPrintable(QString::number(secondAt)));
    QTRY_VERIFY_WITH_TIMEOUT(Window::awaitingMainStart(*m_window), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!Window::awaitingMainStart(*m_window), 2 * t.mainStartTimeoutMs);
    QVERIFY2(clock.elapsed() >= secondAt + t.mainStartTimeoutMs,
             qPrintable(QString::number(clock.elapsed() - secondAt)));
    QCOMPARE(LogLines::count(QStringLiteral("等待 cameraStarted 超时，解除切换锁")), 1);   // its own only
    QCOMPARE(started.count(), 0);
    QVERIFY(consoleHolds(3));
}

// A park that waits for a recorder to stop outlasts the fallback: the grid shows with the parked
// camera's slot held; once the park returns that slot is synced again and shows its camera.
void TestDeviceActivation::slotHeldDuringASlowParkIsFreedAfterIt()
{
    DeviceTimings t = shortTimings();
    t.parkFallbackMs = 1;
    t.gridRebuildDelayMs = 1;
    t.staggerStepMs = 1;
    makeWindow(true, t);
    showOnMainCanvas(1);
    m_console->onBtnRecordClicked();
    QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoTestAccess::isRecording(*m_console), 5000);
    RecorderBackend *recorder = OrbelVideoTestAccess::recorder(*m_console);
    QVERIFY(recorder);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::RecordingState, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= 500, 10000);
    LogLines::clear();
    emit m_console->previewGridRequested();
    QTRY_VERIFY_WITH_TIMEOUT(gridShows(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(LogLines::count(QStringLiteral("相机关闭完成")) >= 1, 10000);
    QCOMPARE(LogLines::count(QStringLiteral("等待录制停止")), 1);   // the park waited
    QCOMPARE(LogLines::count(QStringLiteral("等待主路关闭超时，执行兜底切换")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(tilesShowPictures(kCameras), 10000);
    QVERIFY(!Window::slotMainOccupied(*m_window, 1));
    QVERIFY(!Tile::placeholder(*tile(1))->isVisible());
    QCOMPARE(m_cams->mostHolders(pathOfCamera(cameras().at(1))), 1);
    // The recording the park ended is kept, and the user is told where.
    QTRY_VERIFY(!m_boxes.boxes.isEmpty());
    QVERIFY2(m_boxes.boxes.last().text.startsWith(QStringLiteral("录制已结束，视频已保存到: ")),
             qPrintable(m_boxes.boxes.last().text));
}

// A replug as a user makes it: the camera leaves and the device hangs up; both come back (the
// device on a port of the same name); within one tick the picture and the link are back, with
// nothing done by hand, and the link's status said disconnected meanwhile.
void TestDeviceActivation::replugComesBackWithinOneTick()
{
    FakeCamera usb = gridCamera(0);   // a device known again by its serial number
    usb.serial = QStringLiteral("ZV-0");
    m_cams->setCameras({usb});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    DeviceTimings t = shortTimings();
    t.recoverTickMs = 3000;
    makeWindow(false, t);
    showOnMainCanvas(0);
    QTRY_VERIFY(m_console->isDeviceUartConnected());
    const int hellos = m_sim.helloCount();
    QSignalSpy status(m_console.data(), &OrbelVideo::uartStatusChanged);

    m_cams->setCameras({});
    m_sim.hangUp();
    QVERIFY(QFile::remove(devicePort()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_console->isUvcHeldByExclusiveMainCanvas(m_console->m_currentDeviceId), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_console->isDeviceUartConnected(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(status.cbegin(), status.cend(), [](const QList<QVariant> &a) { return !a.first().toBool(); }),
        5000);
    QVERIFY(m_sim.restart());
    QVERIFY(QFile::link(m_sim.portPath(), devicePort()));
    m_cams->setCameras({usb});
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 1, 10000);
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(consoleHolds(0), t.recoverTickMs + 3000);
    // The link may open as soon as its port is back, and again with the camera's open.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.helloCount() > hellos, 3000);
    QVERIFY(m_console->isDeviceUartConnected());
    QVERIFY2(back.elapsed() <= t.recoverTickMs + 2000, qPrintable(QString::number(back.elapsed())));
    QCOMPARE(checkedRows(), QList<int>{0});
}

// The device's serial side alone restarts while its camera streams on, on a busy machine. The port
// is listed again where no folder changes (the watch on the port folders sees nothing): within one
// tick the link is back by itself and keys arrive; a double click on the row, which leaves the
// healthy camera alone, opens the dead link at once.
void TestDeviceActivation::serialRestartComesBackWithinOneTick()
{
    m_cams->setCameras({gridCamera(0)});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    DeviceTimings t = shortTimings();
    t.recoverTickMs = 3000;
    makeWindow(false, t);
    showOnMainCanvas(0);
    QTRY_VERIFY(m_console->isDeviceUartConnected());
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    zvtest::MachineLoad load;
    const QByteArray ports = qgetenv(SerialPortCatalog::kExtraPortsVariable);
    const auto restartUnlisted = [&] {
        m_sim.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!m_console->isDeviceUartConnected(), 5000);
        qunsetenv(SerialPortCatalog::kExtraPortsVariable);
        QVERIFY(m_sim.restart());
        QFile::remove(devicePort());
        QVERIFY(QFile::link(m_sim.portPath(), devicePort()));
        QTest::qWait(1000);
        QVERIFY(!m_console->isDeviceUartConnected());
        qputenv(SerialPortCatalog::kExtraPortsVariable, ports);
    };

    restartUnlisted();
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_console->isDeviceUartConnected(), t.recoverTickMs + 3000);
    QVERIFY2(back.elapsed() <= t.recoverTickMs + 2000, qPrintable(QString::number(back.elapsed())));
    m_sim.clearRecords();
    ch9329_reset_state();
    QVERIFY(m_console->sendKeyEvent(Qt::Key_A, KEY_ACTION_PRESS));
    QVERIFY(m_console->sendKeyEvent(Qt::Key_A, KEY_ACTION_RELEASE));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.keyboardFrames().size(), 2, 5000);
    QCOMPARE(m_sim.keyboardFrames().first().keys.first(), quint8(0x04));

    t.recoverTickMs = 600000;
    m_window->setTimings(t);
    restartUnlisted();
    m_window->activateRowLikeDoubleClick(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_console->isDeviceUartConnected(), 5000);
    QVERIFY(consoleHolds(0));
}

ZV_TEST_MAIN(TestDeviceActivation)
#include "tst_device_activation.moc"
