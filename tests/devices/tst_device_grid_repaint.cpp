// A rebuild of the preview grid that changes nothing repaints nothing beside the tiles: in the
// real main window on twelve fake cameras, from a fresh start, after a click of the refresh button
// and after a trip to the main canvas and back, while every tile keeps painting its pictures, no
// paint event reaches a button of the window (the table's check boxes, the tool and title-bar
// buttons) and no layout pass reaches the main window.
#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

#include "app/mainwindow.h"
#include "console/orbelvideo.h"
#include "device_test_access.h"
#include "device_test_support.h"
#include "link/dbmanager.h"
#include "zv_test_main.h"

using namespace zvtest;
using Tile = OrbelVideoPreviewTestAccess;
using Window = DeviceTestAccess;

namespace {

constexpr int kCameras = 12;
constexpr int kWatchMs = 1000;

// Paint events reaching buttons and layout requests reaching one window, for the whole application.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QWidget *window)
        : m_window(window)
    { }
    QMap<QString, int> buttonPaints;
    int windowLayouts = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<QAbstractButton *>(watched))
            ++buttonPaints[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ')
                           + watched->objectName()];
        else if (event->type() == QEvent::LayoutRequest && watched == m_window)
            ++windowLayouts;
        return false;
    }
    void clear()
    {
        buttonPaints.clear();
        windowLayouts = 0;
    }

private:
    QWidget *m_window;
};

}   // namespace

class TestDeviceGridRepaint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rebuildRepaintsOnlyTheTiles_data();
    void rebuildRepaintsOnlyTheTiles();

private:
    OrbelVideoPreview *tile(int slot) const { return Window::tile(*m_window, slot); }
    // Every tile shows a picture (after a trip the tiles reopen from closed, slot by slot) and no
    // refresh or sync of the slots is under way or pending.
    bool gridSettled() const;
    quint64 paintedFrames() const;
    void refreshByClick();
    void tripToMainCanvasAndBack();

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<EventCounter> m_events;
    device *m_window = nullptr;
    OrbelVideo *m_console = nullptr;
};

void TestDeviceGridRepaint::initTestCase()
{
    QVERIFY(startFakeCameras(m_dir, m_cams, gridCameras(kCameras)));
    QVERIFY(freshStore());
    QVERIFY(DBManager::instance()->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1")));
    m_main = std::make_unique<MainWindow>();
    m_main->resize(1500, 900);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // A moment after it starts the window centres itself and takes the application's font, which
    // repaints all of it: the watches begin after that.
    QTRY_VERIFY(QApplication::font().fixedPitch());
    m_window = m_main->findChild<device *>();
    m_console = m_main->findChild<OrbelVideo *>();
    QVERIFY(m_window && m_console);
    m_events = std::make_unique<EventCounter>(m_main.get());
    qApp->installEventFilter(m_events.get());
}

void TestDeviceGridRepaint::cleanupTestCase()
{
    qApp->removeEventFilter(m_events.get());
    m_main.reset();
}

bool TestDeviceGridRepaint::gridSettled() const
{
    if (!Window::gridShows(*m_window) || Window::switchInProgress(*m_window) || Window::refreshWaitCursor(*m_window)
        || (Window::previewSyncTimer(*m_window) && Window::previewSyncTimer(*m_window)->isActive()))
        return false;
    for (int slot = 0; slot < kCameras; ++slot) {
        if (!Tile::showsPicture(*tile(slot)))
            return false;
    }
    return true;
}

quint64 TestDeviceGridRepaint::paintedFrames() const
{
    quint64 n = 0;
    for (int slot = 0; slot < kCameras; ++slot)
        n += Tile::paintedFrames(*tile(slot));
    return n;
}

// The table is rebuilt (its check boxes are new) and the tiles reopened; a click the refresh
// throttle swallows is repeated.
void TestDeviceGridRepaint::refreshByClick()
{
    auto *button = m_window->findChild<QToolButton *>(QStringLiteral("btnFreshDevice"));
    QVERIFY(button);
    const QPointer<QCheckBox> oldBox = m_window->checkboxAtRow(0);
    QVERIFY(oldBox);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (oldBox)
                button->click();
            return oldBox.isNull();
        }(),
        10000);
}

void TestDeviceGridRepaint::tripToMainCanvasAndBack()
{
    m_window->onPreviewZoomRequested(0);
    QTRY_VERIFY_WITH_TIMEOUT(!Window::gridShows(*m_window) && !Window::switchInProgress(*m_window)
                                 && m_console->isUvcHeldByExclusiveMainCanvas(m_console->m_currentDeviceId),
                             10000);
    emit m_console->previewGridRequested();
    QTRY_VERIFY_WITH_TIMEOUT(Window::gridShows(*m_window), 10000);
}

void TestDeviceGridRepaint::rebuildRepaintsOnlyTheTiles_data()
{
    QTest::addColumn<QString>("rebuild");
    QTest::newRow("fresh start") << QString();
    QTest::newRow("refresh click") << QStringLiteral("refresh");
    QTest::newRow("trip main canvas -> grid") << QStringLiteral("trip");
}

void TestDeviceGridRepaint::rebuildRepaintsOnlyTheTiles()
{
    QFETCH(QString, rebuild);
    QTRY_VERIFY_WITH_TIMEOUT(gridSettled(), 20000);
    if (rebuild == QLatin1String("refresh"))
        refreshByClick();
    else if (rebuild == QLatin1String("trip"))
        tripToMainCanvasAndBack();
    QTRY_VERIFY_WITH_TIMEOUT(gridSettled(), 20000);
    QVERIFY(nextLoopTurn());

    const quint64 framesBefore = paintedFrames();
    m_events->clear();
    QTest::qWait(kWatchMs);
    QVERIFY2(paintedFrames() - framesBefore >= kCameras, "the tiles stopped painting");
    QCOMPARE(m_events->buttonPaints, (QMap<QString, int>()));
    // A status text that changes (the rate, at most twice a second) may lay the window out again;
    // the tiles' pictures never do (they did 41 to 69 times a second).
    QVERIFY2(m_events->windowLayouts <= 2, qPrintable(QString::number(m_events->windowLayouts)));
}

ZV_TEST_MAIN(TestDeviceGridRepaint)
#include "tst_device_grid_repaint.moc"
