// The preview grid end to end at the product's timings, under Xvfb with real input (xdotool):
// the real main window, twelve fake cameras in distinct colours and the device simulator. Slots
// show their cameras; a double click on a tile brings its camera to the main canvas, the park and
// an uncheck go back; a zoom during a staggered reopen; refresh and hot-plug on the grid; the
// recovery tick on both pages; a close of the window in the middle of a switch. Throughout no
// camera has two holders and the waits hold as lower bounds in the fake cameras' record.
#include <QtTest>

#include <QCheckBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QToolButton>

#include "app/mainwindow.h"
#include "capture/frame_convert.h"
#include "console/orbelvideo.h"
#include "console/orbelvideo_test_access.h"
#include "device_test_access.h"
#include "device_test_support.h"
#include "devices/device_rules.h"
#include "devicesimulator.h"
#include "link/dbmanager.h"
#include "platform/core/serialportcatalog.h"
#include "platform/media/camera_identity.h"
#include "zv_test_main.h"

using namespace zvtest;
using Tile = OrbelVideoPreviewTestAccess;
using Window = DeviceTestAccess;

namespace {

constexpr int kCameras = 12;
// Record times are taken in the camera element; a millisecond of slack for its own scheduling.
constexpr qint64 kSlackUs = 1000;

}   // namespace

class TestDeviceGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void slotsShowTheirCameras();
    void roundTripAtProductTimings();
    void deviceMenuChoosesTheCameraAndOpensTheSettings();

private:
    QList<QCameraDevice> cameras() const { return QMediaDevices::videoInputs(); }
    OrbelVideoPreview *tile(int slot) const { return Window::tile(*m_window, slot); }
    bool gridShows() const { return Window::stack(*m_window)->currentIndex() == 1; }
    bool allTilesShowPictures() const;
    bool tileShowsItsCamera(int slot) const;
    QPoint tileCentre(int slot) const;
    QCheckBox *checkBoxAt(int row) const;
    QList<int> checkedRows() const;
    bool consoleShows(const QCameraDevice &camera) const;
    void checkOneHolderEach();
    // Tile opens of the record since a moment: one per slot, in slot order, spaced by the stagger.
    void checkStaggeredOpens(qint64 sinceUs, qint64 firstNotBeforeUs, int count);
    void zoomInto(int slot);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_sim;
    std::unique_ptr<MainWindow> m_main;
    device *m_window = nullptr;
    OrbelVideo *m_console = nullptr;
};

void TestDeviceGrid::initTestCase()
{
    QVERIFY(startFakeCameras(m_dir, m_cams, gridCameras(kCameras)));
    QVERIFY(m_sim.start());
    qputenv(SerialPortCatalog::kExtraPortsVariable, (m_sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());

    QVERIFY(freshStore());
    // The one simulator stands for every camera's device: each row stores its port, which the
    // automatic choice would give to the first device only.
    for (const QCameraDevice &camera : QMediaDevices::videoInputs()) {
        DeviceRecord row = newDeviceRecord(cameraIdentity(camera.id()), camera.description());
        row.insert(DeviceColumn::uartPort, m_sim.portPath());
        QVERIFY(DBManager::instance()->insertOrUpdateDevice(row));
    }
    QVERIFY(DBManager::instance()->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1")));
    LogLines::install();

    m_main = std::make_unique<MainWindow>();
    m_main->resize(1500, 900);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_window = m_main->findChild<device *>();
    m_console = m_main->findChild<OrbelVideo *>();
    QVERIFY(m_window && m_console);
}

void TestDeviceGrid::cleanupTestCase()
{
    m_main.reset();
    LogLines::uninstall();
    QVERIFY(!QGuiApplication::overrideCursor());
}

bool TestDeviceGrid::tileShowsItsCamera(int slot) const
{
    const OrbelVideoPreview *t = tile(slot);
    const QList<QCameraDevice> list = cameras();
    if (!Tile::showsPicture(*t) || slot >= list.size() || t->boundCameraId() != list.at(slot).id())
        return false;
    const QImage picture = Tile::videoLabel(*t)->pixmap().toImage();
    return nearColor(picture.pixel(picture.width() / 2, picture.height() / 2), colorOfCamera(list.at(slot)));
}

bool TestDeviceGrid::allTilesShowPictures() const
{
    for (int slot = 0; slot < kCameras; ++slot) {
        if (!tileShowsItsCamera(slot))
            return false;
    }
    return true;
}

QPoint TestDeviceGrid::tileCentre(int slot) const
{
    const OrbelVideoPreview *t = tile(slot);
    return t->mapToGlobal(t->rect().center());
}

QCheckBox *TestDeviceGrid::checkBoxAt(int row) const
{
    return m_window->checkboxAtRow(row);
}

QList<int> TestDeviceGrid::checkedRows() const
{
    QList<int> rows;
    for (int r = 0; r < kCameras; ++r) {
        if (checkBoxAt(r) && checkBoxAt(r)->isChecked())
            rows << r;
    }
    return rows;
}

// The console holds the camera and its frames are the camera's picture.
bool TestDeviceGrid::consoleShows(const QCameraDevice &camera) const
{
    if (!m_console->isVisible() || !m_console->isUvcHeldByExclusiveMainCanvas(camera.id()))
        return false;
    QVideoFrame frame = OrbelVideoTestAccess::lastVideoFrame(*m_console);
    if (!frame.map(QVideoFrame::ReadOnly))
        return false;
    const QImage picture = convertVideoFrame(frame, {64, 36});
    frame.unmap();
    return !picture.isNull() && nearColor(picture.pixel(32, 18), colorOfCamera(camera), 24);
}

void TestDeviceGrid::checkOneHolderEach()
{
    QCOMPARE(mostHoldersOfAny(*m_cams, kCameras), 1);
}

void TestDeviceGrid::checkStaggeredOpens(qint64 sinceUs, qint64 firstNotBeforeUs, int count)
{
    const QList<QCameraDevice> list = cameras();
    qint64 previous = 0;
    for (int slot = 0; slot < count; ++slot) {
        const FakeCamEvent open = firstEvent(*m_cams, pathOfCamera(list.at(slot)), QStringLiteral("open"), sinceUs);
        QVERIFY2(open.monotonicUs > 0, qPrintable(QStringLiteral("slot %1 did not open").arg(slot)));
        if (slot == 0) {
            QVERIFY2(open.monotonicUs + kSlackUs >= firstNotBeforeUs,
                     qPrintable(
                         QStringLiteral("first tile %1 ms early").arg((firstNotBeforeUs - open.monotonicUs) / 1000.0)));
        } else {
            QVERIFY2(open.monotonicUs - previous + kSlackUs >= 100000,
                     qPrintable(QStringLiteral("slot %1 %2 ms after slot %3")
                                    .arg(slot)
                                    .arg((open.monotonicUs - previous) / 1000.0)
                                    .arg(slot - 1)));
        }
        previous = open.monotonicUs;
    }
}

// A real double click on the tile's picture: every tile closes, and at least 180 ms after the
// last one let go the console opens the tile's camera, checked and selected in the table, with
// its serial link.
void TestDeviceGrid::zoomInto(int slot)
{
    const QCameraDevice camera = cameras().at(slot);
    QTRY_VERIFY_WITH_TIMEOUT(Tile::showsPicture(*tile(slot)), 5000);
    const int hellos = m_sim.helloCount();
    const qint64 clickUs = monotonicUs();
    QSignalSpy started(m_console, &OrbelVideo::cameraStarted);
    QVERIFY(doubleClickAt(tileCentre(slot)));
    QTRY_VERIFY_WITH_TIMEOUT(consoleShows(camera), 10000);
    QCOMPARE(started.count(), 1);
    QVERIFY(!gridShows());
    QCOMPARE(checkedRows(), QList<int>{slot});
    QCOMPARE(Window::currentRow(*m_window), slot);
    QTRY_COMPARE(m_sim.helloCount(), hellos + 1);
    QVERIFY(m_console->isDeviceUartConnected());
    QTRY_VERIFY(!Window::switchInProgress(*m_window));

    // The main canvas's open is the camera's last; before it every tile let go, none opened since.
    FakeCamEvent mainOpen;
    for (const FakeCamEvent &e : eventsSince(*m_cams, clickUs, QStringLiteral("open"))) {
        if (e.path == pathOfCamera(camera))
            mainOpen = e;
    }
    QVERIFY(mainOpen.monotonicUs > 0);
    qint64 lastClose = 0;
    for (const FakeCamEvent &e : eventsSince(*m_cams, clickUs, QStringLiteral("close"))) {
        if (e.monotonicUs < mainOpen.monotonicUs)
            lastClose = e.monotonicUs;
    }
    QVERIFY(lastClose > 0);
    QVERIFY2(
        mainOpen.monotonicUs - lastClose + kSlackUs >= 180000,
        qPrintable(
            QStringLiteral("main open %1 ms after the last tile").arg((mainOpen.monotonicUs - lastClose) / 1000.0)));
    QCOMPARE(eventsSince(*m_cams, lastClose, QStringLiteral("open")).size(), 1);
    for (int s = 0; s < kCameras; ++s)
        QVERIFY(tile(s)->boundCameraId().isEmpty());
}

// At start the grid shows and the console opens nothing; slot i shows camera i of the list.
void TestDeviceGrid::slotsShowTheirCameras()
{
    QVERIFY(gridShows());
    QVERIFY(m_console->m_currentDeviceId.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(allTilesShowPictures(), 15000);
    for (int slot = 0; slot < kCameras; ++slot)
        QCOMPARE(tile(slot)->boundCameraId(), cameras().at(slot).id());
    QVERIFY(checkedRows().isEmpty());
    checkOneHolderEach();
}

void TestDeviceGrid::roundTripAtProductTimings()
{
    QCOMPARE(m_window->timings().previewDrainMs, 180);
    QTRY_VERIFY_WITH_TIMEOUT(allTilesShowPictures(), 15000);

    // Tile 5 to the main canvas.
    zoomInto(5);
    if (QTest::currentTestFailed())
        return;
    const QCameraDevice five = cameras().at(5);

    // Back by the park: the link stays, no new greeting; the tiles come back one per 100 ms, the
    // first 280 + 400 ms after the park let the camera go.
    const int hellos = m_sim.helloCount();
    qint64 since = monotonicUs();
    emit m_console->previewGridRequested();
    QVERIFY(QGuiApplication::overrideCursor());
    QTRY_VERIFY_WITH_TIMEOUT(allTilesShowPictures(), 10000);
    QVERIFY(!QGuiApplication::overrideCursor());
    const FakeCamEvent park = firstEvent(*m_cams, pathOfCamera(five), QStringLiteral("close"), since);
    QVERIFY(park.monotonicUs > 0);
    checkStaggeredOpens(since, park.monotonicUs + 680000, kCameras);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_sim.helloCount(), hellos);
    QVERIFY(m_console->isDeviceUartConnected());
    QVERIFY(!m_console->isVisible());
    QVERIFY(checkedRows().isEmpty());
    QCOMPARE(Window::currentRow(*m_window), -1);
    QTRY_COMPARE_WITH_TIMEOUT(LogLines::count(QStringLiteral("错峰预览同步完成")), 1, 3000);
    checkOneHolderEach();

    // A refresh on the grid rebuilds every tile, staggered, under the wait cursor; a zoom in the
    // middle of it stops the run: no tile opens after it but the main canvas.
    auto *refresh = m_window->findChild<QToolButton *>(QStringLiteral("btnFreshDevice"));
    since = monotonicUs();
    QVERIFY(clickAt(refresh->mapToGlobal(refresh->rect().center())));
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::overrideCursor(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(
        firstEvent(*m_cams, pathOfCamera(cameras().at(3)), QStringLiteral("open"), since).monotonicUs > 0, 5000);
    QVERIFY(Window::staggerNextSlot(*m_window) < kCameras);
    checkStaggeredOpens(since, 0, 4);
    if (QTest::currentTestFailed())
        return;
    zoomInto(1);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!QGuiApplication::overrideCursor());
    // A step of a run that went on was due before the zoom's drain (a step is shorter) and bound
    // its tile, which zoomInto rules out; the step after it would come within a step's time.
    const qint64 zoomed = monotonicUs();
    QVERIFY(timersDueWithinHaveRun(m_window->timings().staggerStepMs + 1));
    QCOMPARE(eventsSince(*m_cams, zoomed, QStringLiteral("open")).size(), 0);
    QVERIFY(consoleShows(cameras().at(1)));
    checkOneHolderEach();

    // Back by unchecking the row: camera and link close, the tiles open at once.
    QVERIFY(clickAt(checkBoxAt(1)->mapToGlobal(checkBoxAt(1)->rect().center())));
    QTRY_VERIFY_WITH_TIMEOUT(gridShows(), 3000);
    QVERIFY(!m_console->isDeviceUartConnected());
    QVERIFY(!m_console->isUvcHeldByExclusiveMainCanvas(cameras().at(1).id()));
    QTRY_VERIFY_WITH_TIMEOUT(allTilesShowPictures(), 10000);
    QVERIFY(checkedRows().isEmpty());
    checkOneHolderEach();

    // Hot-plug on the grid: the last camera leaves, its slot closes and the rest is rebuilt; back,
    // it shows again.
    const FakeCamera last = m_cams->cameras().last();
    QVERIFY(m_cams->removeCamera(last.path));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChild<QTableWidget *>()->rowCount(), kCameras - 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tile(kCameras - 1)->boundCameraId().isEmpty(), 5000);
    QVERIFY(!Tile::videoLabel(*tile(kCameras - 1))->isVisible());
    m_cams->addCamera(last);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChild<QTableWidget *>()->rowCount(), kCameras, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(allTilesShowPictures(), 10000);
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
    checkOneHolderEach();

    // The tick on the grid: every tile fresh, nothing is refreshed.
    LogLines::clear();
    Window::tick(*m_window);
    QCOMPARE(LogLines::count(QStringLiteral("预览模式：流状态健康，跳过本轮刷新")), 1);
    QCOMPARE(LogLines::count(QStringLiteral("Refreshing device list...")), 0);

    // The tick on the main canvas: the camera delivers, so nothing is reopened.
    zoomInto(2);
    if (QTest::currentTestFailed())
        return;
    const QCameraDevice two = cameras().at(2);
    QSignalSpy started(m_console, &OrbelVideo::cameraStarted);
    since = monotonicUs();
    LogLines::clear();
    QTest::qWait(1100);   // past the activation throttle of the zoom's open
    Window::tick(*m_window);
    QCOMPARE(LogLines::count(QStringLiteral("主画布模式：按双击当前设备行执行重开")), 1);
    QVERIFY(Window::skipNextTableRebuild(*m_window));
    // No start came: the skip is dropped at the open's timeout, after all the open did.
    QTRY_VERIFY_WITH_TIMEOUT(!Window::skipNextTableRebuild(*m_window), 4000);
    QCOMPARE(started.count(), 0);
    QCOMPARE(eventsSince(*m_cams, since).size(), 0);
    QVERIFY(consoleShows(two));

    // Closing the window while the switch waits after the park: it stops there, the wait cursor
    // goes, no tile opens; the next tick brings the main canvas back.
    since = monotonicUs();
    emit m_console->previewGridRequested();
    QVERIFY(nextLoopTurn());   // the park has run; its 280 ms wait has begun
    QVERIFY(!m_console->isUvcHeldByExclusiveMainCanvas(two.id()));
    QVERIFY(Window::gridSwitchPending(*m_window));
    m_window->close();
    QTRY_VERIFY(firstEvent(*m_cams, pathOfCamera(two), QStringLiteral("close"), since).monotonicUs > 0);
    QVERIFY(!QGuiApplication::overrideCursor());
    // The switch would have gone on at the end of the park's settle, showing the grid at once.
    QVERIFY(timersDueWithinHaveRun(m_window->timings().parkSettleMs + 1));
    QVERIFY(nextLoopTurn());
    QVERIFY(!gridShows());
    QCOMPARE(eventsSince(*m_cams, since, QStringLiteral("open")).size(), 0);
    QVERIFY(!Window::switchInProgress(*m_window));
    m_window->show();
    Window::tick(*m_window);
    QTRY_VERIFY_WITH_TIMEOUT(consoleShows(two), 10000);
    QCOMPARE(started.count(), 1);
    checkOneHolderEach();
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The main window's device menu: an entry puts its row's camera on the main canvas (no throttle);
// the first opens the console's device settings dialog, modally.
void TestDeviceGrid::deviceMenuChoosesTheCameraAndOpensTheSettings()
{
    QMenu *menu = nullptr;
    for (QAction *action : m_main->menuBar()->actions()) {
        if (action->menu() && action->text() == QStringLiteral("设备(&D)"))
            menu = action->menu();
    }
    QVERIFY(menu);
    emit menu->aboutToShow();
    const auto actionNamed = [menu](const QString &text) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };
    QAction *entry = actionNamed(cameras().at(4).description());
    QVERIFY(entry);
    entry->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(consoleShows(cameras().at(4)), 10000);
    QCOMPARE(checkedRows(), QList<int>{4});
    checkOneHolderEach();

    QPointer<QDialog> seen;
    QTimer::singleShot(0, this, [&seen] {
        seen = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (seen)
            seen->accept();
    });
    QAction *settings = actionNamed(QStringLiteral("设备设置\u2026"));
    QVERIFY(settings);
    settings->trigger();
    QVERIFY(seen);
    QCOMPARE(seen->objectName(), QStringLiteral("deviceSettingsDialog"));
}

ZV_TEST_MAIN(TestDeviceGrid)
#include "tst_device_grid.moc"
