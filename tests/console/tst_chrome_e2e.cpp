// The console's chrome end to end under Xvfb: the fake camera streams, the device simulator is the
// device's serial port, and real input comes from XTEST (xdotool). The tool switch and the panel,
// their drags kept across a resize and a new console, full screen in and out (by the button and
// by the window system), a recording across leaving full screen, the multi-window button, and the
// panel and the popups through minimise, restore, deactivation and activation. Built a second time
// with ZAVRION_GPU_VIDEO=1 and an NV12 camera: the chrome stays above the OpenGL picture.
#include <QtTest>

#include <QLabel>
#include <QMainWindow>
#include <QMediaDevices>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include "capture/mp4_tracks.h"
#include "capture/videogl_surface.h"
#include "console/newsoftkeyboard.h"
#include "console/orbelvideo.h"
#include "fakecamcontrol.h"
#include "input_test_support.h"
#include "other_application.h"
#include "link/dbmanager.h"
#include "open_sequence_support.h"
#include "orbelvideo_test_access.h"
#include "platform/core/appsettings.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "zv_test_main.h"

using A = OrbelVideoTestAccess;
using namespace zvtest;

namespace {

const QString kDevicePath = QStringLiteral("/dev/zvfake0");
const QRect kScreen(0, 0, 1920, 1080);
const QRect kConsolePlace(20, 10, 960, 540);   // the console inside the video area

bool xdotool(const QString &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) == 0;
}

QString at(const QPoint &global)
{
    return QStringLiteral("%1 %2").arg(global.x()).arg(global.y());
}

QString centreOf(const QWidget *w)
{
    return at(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)));
}

// A left-button drag from one global point to another in small steps, as a hand does.
[[maybe_unused]] bool dragWithMouse(const QPoint &from, const QPoint &to)
{
    QString steps = QStringLiteral("mousemove ") + at(from) + QStringLiteral(" mousedown 1");
    for (int i = 1; i <= 8; ++i)
        steps += QStringLiteral(" sleep 0.03 mousemove ") + at(from + (to - from) * i / 8);
    return xdotool(steps + QStringLiteral(" sleep 0.05 mouseup 1"));
}

[[maybe_unused]] QVariant storedValue(const QString &key)
{
    return openAppSettings()->value(QStringLiteral("OrbelVideo/") + key);
}

int centreX(const QWidget *w)
{
    return w->x() + w->width() / 2;
}

// The program's main window around the device window's video area, which holds the console.
class ChromeHost : public QMainWindow
{
public:
    ChromeHost()
    {
        auto *bar = new QStatusBar(this);
        setStatusBar(bar);
        section1 = new QLabel(QStringLiteral("..."), bar);
        section1->setObjectName(QStringLiteral("statusSection1"));
        section2 = new QLabel(QStringLiteral("..."), bar);
        section2->setObjectName(QStringLiteral("statusSection2"));
        bar->addWidget(section1);
        bar->addWidget(section2);
        videoWidget = new QWidget(this);
        videoWidget->setObjectName(QStringLiteral("videoWidget"));
        videoWidget->setFixedSize(1000, 560);
        setCentralWidget(videoWidget);
        console = new OrbelVideo(videoWidget);
        console->setGeometry(kConsolePlace);
    }
    OrbelVideo *console = nullptr;
    QWidget *videoWidget = nullptr;
    QLabel *section1 = nullptr;
    QLabel *section2 = nullptr;
};

}   // namespace

class TstChromeE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

#ifndef ZV_CHROME_GL
    void switchOpensPanelAndCancelClosesIt();
    void overlayTextLetsClicksThrough();
    void switchDragKeptAcrossResizeAndRestart();
    void gripDragKeptAcrossResize();
    void fullScreenInAndOutByTheButton();
    void fullScreenEndedByTheWindowSystem();
    void recordingSurvivesLeavingFullScreen();
    void snapshotButtonSavesThePicture();
    void multiWindowButton();
    void panelBackAfterMinimiseAndRestore();
    void panelBackAfterDeactivationAndActivation();
#else
    void chromeAboveTheOpenGlPicture();
#endif

private:
    void openHost();
    bool waitForCameraStream();
    QPushButton *button(const char *name) const
    {
        return A::flowPanel(*console())->findChild<QPushButton *>(QLatin1String(name));
    }
    OrbelVideo *console() const
    {
        return host->console;
    }
    void openPanelByClick();
    void screenshot(const QString &name);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_sim;
    std::unique_ptr<ChromeHost> host;
    QStringList m_boxes;
};

void TstChromeE2e::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kScreen);
    QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    // A capture device that pairs with no audio input: Qt 6.4's GStreamer backend now and then
    // stalls the picture for good when the session's sound joins a running stream on a loaded
    // machine, which these tests are not about.
    FakeCamera cam = FakeCamControl::captureDevice(QStringLiteral("ZV Capture"), kDevicePath);
#ifdef ZV_CHROME_GL
    cam.formats = {{QStringLiteral("NV12"), {1280, 720}, 30}};
#else
    cam.formats = {{QStringLiteral("MJPEG"), {1280, 720}, 30}};
#endif
    cam.moving = true;
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("zv.db"))));
    QVERIFY(m_sim.start());
    listSerialPorts({{&m_sim, QStringLiteral("ZV CDC")}});
    setModalBoxRunner([this](QMessageBox &box) {
        m_boxes << box.text();
        box.button(QMessageBox::Ok)->click();
    });
}

void TstChromeE2e::init()
{
    openAppSettings()->clear();
    m_boxes.clear();
    openHost();
}

void TstChromeE2e::openHost()
{
    host = std::make_unique<ChromeHost>();
    QSignalSpy started(host->console, &OrbelVideo::cameraStarted);
    host->move(40, 40);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    host->activateWindow();
    QTRY_VERIFY(QGuiApplication::applicationState() == Qt::ApplicationActive);
    QVERIFY(started.count() > 0 || started.wait(10000));
    QVERIFY(waitForCameraStream());
    QTRY_VERIFY_WITH_TIMEOUT(console()->isDeviceUartConnected(), 5000);
    QTRY_VERIFY(console()->hasFocus());
}

// A running stream; on the OpenGL path the first picture on the surface (the camera's stream
// there can stop after its first frame on a loaded machine, a defect of the frame path that the
// chrome does not depend on).
bool TstChromeE2e::waitForCameraStream()
{
#ifdef ZV_CHROME_GL
    return QTest::qWaitFor([this] { return A::glSurfaceShown(*console()); }, 10000);
#else
    return waitForStream(*console(), 10);
#endif
}

void TstChromeE2e::cleanup()
{
    xdotool(QStringLiteral("mouseup 1"));
    setSaveFileRunner({});
    host.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!m_cams->isHeld(kDevicePath), 5000);
    m_sim.clearRecords();
}

void TstChromeE2e::openPanelByClick()
{
    QPushButton *toolSwitch = A::toolSwitch(*console());
    QVERIFY(toolSwitch->isVisible());
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(toolSwitch) + QStringLiteral(" click 1")));
    QTRY_VERIFY(A::flowPanel(*console())->isVisible());
}

// Screenshots of the whole screen into ZV_SCREENSHOT_DIR when it is set; kept out of the tree.
void TstChromeE2e::screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("ZV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300);
    QProcess::execute(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QDir(dir).filePath(name + QStringLiteral(".png"))});
}

#ifndef ZV_CHROME_GL

void TstChromeE2e::switchOpensPanelAndCancelClosesIt()
{
    openPanelByClick();
    QWidget *panel = A::flowPanel(*console());
    QPushButton *toolSwitch = A::toolSwitch(*console());
    QVERIFY(toolSwitch->isHidden());
    QCOMPARE(panel->y(), 4);
    QVERIFY(qAbs(centreX(panel) - 480) <= 1);
    QVERIFY(console()->hasFocus());
    screenshot(QStringLiteral("panel-over-picture"));

    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnCancel")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(panel->isHidden());
    QVERIFY(toolSwitch->isVisible());
    QCOMPARE(toolSwitch->pos(), QPoint(464, 4));
    QVERIFY(!A::flowPanelVisible(*console()));
}

// The overlay line lies over the picture; a click on it is the console's and reaches the device.
void TstChromeE2e::overlayTextLetsClicksThrough()
{
    QLabel *overlay = A::watermarkLabel(*console());
    overlay->setText(QStringLiteral("overlay"));
    overlay->show();
    QTRY_VERIFY(overlay->isVisible());
    // Left of the tool switch, which lies over the label's middle.
    const QPoint local(overlay->x() + 100, overlay->geometry().center().y());
    QVERIFY(xdotool(QStringLiteral("mousemove ") + at(console()->mapToGlobal(local))));
    // The move's last frame, at the point under the label, has come before the click's.
    QTRY_VERIFY(!A::movePending(*console()) && !framesOf(m_sim).isEmpty()
                && qAbs(framesOf(m_sim).last().at(1) - absolute(local.x(), 960)) <= 4);
    m_sim.clearRecords();
    QVERIFY(xdotool(QStringLiteral("click 1")));
    QVERIFY(waitForMouseFrames(m_sim, 2));
    const Frames frames = framesOf(m_sim);
    QCOMPARE(frames.at(0).at(0), 1);
    QCOMPARE(frames.at(1).at(0), 0);
    // The point of the picture under the label, x in 0..4096.
    QVERIFY(qAbs(frames.at(0).at(1) - absolute(local.x(), 960)) <= 4);
}

void TstChromeE2e::switchDragKeptAcrossResizeAndRestart()
{
    QPushButton *toolSwitch = A::toolSwitch(*console());
    // Grabbed at its centre (480, 20) and dragged to (256, 286) of the console: top-left (240, 270).
    const QPoint from = console()->mapToGlobal(QPoint(480, 20));
    QVERIFY(dragWithMouse(from, console()->mapToGlobal(QPoint(256, 286))));
    QTRY_COMPARE(toolSwitch->pos(), QPoint(240, 270));
    QTRY_COMPARE(storedValue(QStringLiteral("toolSwitchHasCustomPos")).toBool(), true);
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelX")).toDouble(), 0.25);
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelY")).toDouble(), 0.5);
    QVERIFY(!A::flowPanelVisible(*console()));
    QVERIFY(toolSwitch->isVisible());
    screenshot(QStringLiteral("switch-after-drag"));

    // Beyond the console's right edge: it stops there.
    QVERIFY(dragWithMouse(console()->mapToGlobal(QPoint(256, 286)), console()->mapToGlobal(QPoint(1200, 286))));
    QTRY_COMPARE(toolSwitch->pos(), QPoint(928, 270));
    QTRY_COMPARE(storedValue(QStringLiteral("toolSwitchRelX")).toDouble(), 928.0 / 960);

    console()->setGeometry(0, 0, 640, 480);
    QCOMPARE(toolSwitch->pos(), QPoint(608, 240));

    // A new console reads the anchor.
    host.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!m_cams->isHeld(kDevicePath), 5000);
    openHost();
    QCOMPARE(A::toolSwitch(*console())->pos(), QPoint(928, 270));
}

void TstChromeE2e::gripDragKeptAcrossResize()
{
    openPanelByClick();
    QWidget *panel = A::flowPanel(*console());
    auto *grip = panel->findChild<QWidget *>(QStringLiteral("flowDragHandle"));
    const QPoint opened = panel->pos();
    const QPoint from = grip->mapToGlobal(QPoint(9, 12));
    QVERIFY(dragWithMouse(from, from + QPoint(-200, 300)));
    QTRY_COMPARE(panel->pos(), opened + QPoint(-200, 300));
    QTRY_COMPARE(storedValue(QStringLiteral("toolSwitchHasCustomPos")).toBool(), true);
    QCOMPARE(storedValue(QStringLiteral("toolSwitchRelY")).toDouble(), 304.0 / 540);
    // Beyond the bottom edge: stopped at it.
    QVERIFY(dragWithMouse(grip->mapToGlobal(QPoint(9, 12)), grip->mapToGlobal(QPoint(9, 412))));
    QTRY_COMPARE(panel->y(), 540 - panel->height());
    QTRY_COMPARE(storedValue(QStringLiteral("toolSwitchRelY")).toDouble(), (540.0 - panel->height()) / 540);
    const double relX = storedValue(QStringLiteral("toolSwitchRelX")).toDouble();

    // A resize keeps the panel at the same fractions: its centre line on the switch's.
    console()->setGeometry(0, 0, 720, 405);
    QCOMPARE(panel->y(), 405 - panel->height());
    QVERIFY(qAbs(centreX(panel) - (int(relX * 720) + 16)) <= 1);

    // Hidden, the panel leaves the switch on its centre line.
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnCancel")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(panel->isHidden());
    QPushButton *toolSwitch = A::toolSwitch(*console());
    QVERIFY(qAbs(centreX(toolSwitch) - centreX(panel)) <= 1);
}

void TstChromeE2e::fullScreenInAndOutByTheButton()
{
    const QString size = host->section1->text();
    QCOMPARE(size, QStringLiteral("1280x720"));
    openPanelByClick();
    QWidget *panel = A::flowPanel(*console());
    QSignalSpy started(console(), &OrbelVideo::cameraStarted);

    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnFullscreen")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(A::fullScreenActive(*console()));
    QVERIFY(console()->isWindow());
    QTRY_VERIFY(console()->isFullScreen());
    QTRY_COMPARE(console()->geometry(), kScreen);
    QCOMPARE(A::fullScreenSavedParent(*console()), host->videoWidget);
    QCOMPARE(A::fullScreenSavedGeometry(*console()), kConsolePlace);
    QVERIFY(panel->isVisible());
    QTRY_VERIFY(qAbs(centreX(panel) - 960) <= 1);
    QCOMPARE(panel->y(), 4);
    QTRY_VERIFY(console()->hasFocus());
    QVERIFY(waitForCameraStream());
    screenshot(QStringLiteral("full-screen-with-panel"));

    // Keys typed in full screen reach the target.
    m_sim.clearRecords();
    QVERIFY(xdotool(QStringLiteral("type --delay 20 ab")));
    QVERIFY(waitForKeyboardFrames(m_sim, 4));
    QCOMPARE(keyStates(m_sim), (QList<QPair<int, int>>{{0, 0x04}, {0, 0}, {0, 0x05}, {0, 0}}));
    QCOMPARE(started.count(), 0);

    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnFullscreen")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(!A::fullScreenActive(*console()));
    QTRY_COMPARE(console()->parentWidget(), host->videoWidget);
    QVERIFY(!console()->isWindow());
    QCOMPARE(console()->geometry(), kConsolePlace);
    QVERIFY(!A::fullScreenSavedParent(*console()));
    // The camera was closed and opened again.
    QVERIFY(started.count() == 1 || started.wait(10000));
    QVERIFY(waitForCameraStream());
    QTRY_VERIFY(panel->isVisible());
    QTRY_VERIFY(qAbs(centreX(panel) - 480) <= 1);
    QTRY_VERIFY(console()->hasFocus());
    QTRY_VERIFY_WITH_TIMEOUT(console()->isDeviceUartConnected(), 5000);
    m_sim.clearRecords();
    QVERIFY(xdotool(QStringLiteral("type --delay 20 c")));
    QVERIFY(waitForKeyboardFrames(m_sim, 2));
    QCOMPARE(keyStates(m_sim), (QList<QPair<int, int>>{{0, 0x06}, {0, 0}}));
    // The texts follow painted frames, written to the main window's status bar once the console
    // is back in it.
    QTRY_COMPARE(host->section1->text(), size);
    QTRY_VERIFY_WITH_TIMEOUT(paintedRateShown(host->section2->text(), 30), 10000);
}

// The window system ends full screen (here: the window's state property is changed from outside):
// the console goes back to its place as by the button.
void TstChromeE2e::fullScreenEndedByTheWindowSystem()
{
    openPanelByClick();
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnFullscreen")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(console()->isFullScreen());
    QTRY_COMPARE(console()->geometry(), kScreen);
    QVERIFY(waitForCameraStream());
    QSignalSpy started(console(), &OrbelVideo::cameraStarted);

    const QString window = QString::number(console()->winId());
    QCOMPARE(QProcess::execute(QStringLiteral("xprop"),
                               {QStringLiteral("-id"), window, QStringLiteral("-f"), QStringLiteral("_NET_WM_STATE"),
                                QStringLiteral("32a"), QStringLiteral("-set"), QStringLiteral("_NET_WM_STATE"),
                                QStringLiteral("_NET_WM_STATE_ABOVE")}),
             0);
    QTRY_VERIFY(!A::fullScreenActive(*console()));
    QTRY_COMPARE(console()->parentWidget(), host->videoWidget);
    QCOMPARE(console()->geometry(), kConsolePlace);
    QVERIFY(started.count() == 1 || started.wait(10000));
    QVERIFY(waitForCameraStream());
    QTRY_VERIFY(A::flowPanel(*console())->isVisible());

    // The button enters full screen again, not leaves it.
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnFullscreen")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(console()->isFullScreen());
    QTRY_COMPARE(console()->geometry(), kScreen);
    console()->toggleFullScreen();
    QTRY_COMPARE(console()->parentWidget(), host->videoWidget);
}

// A recording keeps running across leaving full screen and is saved whole.
void TstChromeE2e::recordingSurvivesLeavingFullScreen()
{
    const QString target = m_dir.filePath(QStringLiteral("across-full-screen.mp4"));
    setSaveFileRunner([target](const SaveFileQuestion &) { return target; });
    openPanelByClick();
    QSignalSpy status(console(), &OrbelVideo::statusBarMessageRequested);
    QSignalSpy closed(console(), &OrbelVideo::cameraClosed);
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnRecord")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(A::isRecording(*console()));
    // 45 frames of the 30 fps camera: at least 1.5 s of the recording, and frames of the camera
    // that stays open.
    const auto framesPass = [this] {
        const int from = A::frameSerial(*console());
        return QTest::qWaitFor([this, from] { return A::frameSerial(*console()) >= from + 45; }, 20000);
    };
    QVERIFY(framesPass());

    LogCapture log;
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnFullscreen")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(console()->isFullScreen());
    QVERIFY(framesPass());
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnFullscreen")) + QStringLiteral(" click 1")));
    QTRY_COMPARE(console()->parentWidget(), host->videoWidget);
    QVERIFY(A::isRecording(*console()));
    QVERIFY(framesPass());
    QCOMPARE(closed.count(), 0);
    QVERIFY(
        log.contains(QStringLiteral("[OrbelVideo::handleFullScreenExit] 录制进行中：保留相机与录制，不重新打开相机")));

    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnRecord")) + QStringLiteral(" click 1")));
    QTRY_VERIFY_WITH_TIMEOUT(status.contains({QStringLiteral("视频已保存")}), 15000);
    const Mp4Tracks facts = readMp4TracksFromFile(target);
    QVERIFY(facts.hasMdat);
    QVERIFY2(facts.durationS >= 4.0, qPrintable(QString::number(facts.durationS)));
}

void TstChromeE2e::snapshotButtonSavesThePicture()
{
    const QString target = m_dir.filePath(QStringLiteral("snapshot.png"));
    setSaveFileRunner([target](const SaveFileQuestion &) { return target; });
    openPanelByClick();
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnSnap")) + QStringLiteral(" click 1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_boxes.contains(QStringLiteral("图片已保存")), 5000);
    QCOMPARE(QImage(target).size(), QSize(1280, 720));
}

void TstChromeE2e::multiWindowButton()
{
    openPanelByClick();
    QSignalSpy grid(console(), &OrbelVideo::previewGridRequested);
    A::multiSameDisplay(*console()) = true;
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnMultiWindow")) + QStringLiteral(" click 1")));
    QTRY_COMPARE(grid.count(), 1);
    QVERIFY(console()->isVisible());

    A::multiSameDisplay(*console()) = false;
    QVERIFY(xdotool(QStringLiteral("click 1")));
    QTRY_VERIFY(console()->isHidden());
    QCOMPARE(grid.count(), 1);
    console()->showVideoDisplay();
    QTRY_VERIFY(console()->isVisible());
}

void TstChromeE2e::panelBackAfterMinimiseAndRestore()
{
    openPanelByClick();
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnKeyboard")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(A::softKeyboard(*console()) && A::softKeyboard(*console())->isVisible());
    QWidget *keyboard = A::softKeyboard(*console());

    host->showMinimized();
    QTRY_VERIFY(host->isMinimized());
    QTRY_VERIFY(keyboard->isHidden());
    host->showNormal();
    QTRY_VERIFY(!host->isMinimized());
    QTRY_VERIFY(A::flowPanel(*console())->isVisible());
    QVERIFY(A::toolSwitch(*console())->isHidden());
    QVERIFY(qAbs(centreX(A::flowPanel(*console())) - 480) <= 1);
}

void TstChromeE2e::panelBackAfterDeactivationAndActivation()
{
    openPanelByClick();
    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnKeyboard")) + QStringLiteral(" click 1")));
    QTRY_VERIFY(A::softKeyboard(*console()) && A::softKeyboard(*console())->isVisible());
    QWidget *keyboard = A::softKeyboard(*console());

    OtherApplication other;
    QVERIFY(other.start(QStringLiteral("300x120+1400+800")));
    QVERIFY(xdotool(QStringLiteral("windowfocus --sync ") + other.windowId));
    QTRY_VERIFY(QGuiApplication::applicationState() != Qt::ApplicationActive);
    QTRY_VERIFY(keyboard->isHidden());
    QWidget *panel = A::flowPanel(*console());
    QVERIFY(panel->isVisible());
    // Something hid the panel meanwhile: activation brings it back.
    panel->hide();

    QVERIFY(xdotool(QStringLiteral("windowfocus --sync ") + QString::number(host->winId())));
    QTRY_VERIFY(QGuiApplication::applicationState() == Qt::ApplicationActive);
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(qAbs(centreX(panel) - 480) <= 1);
}

#else

// The panel's grip dots, the switch's arrow and the overlay are on the screen over the OpenGL
// picture, in place and in full screen.
void TstChromeE2e::chromeAboveTheOpenGlPicture()
{
    QTRY_VERIFY(A::glSurfaceShown(*console()));
    VideoGlSurface *surface = A::glSurface(*console());
    QVERIFY(surface && surface->isVisible());
    QLabel *overlay = A::watermarkLabel(*console());
    overlay->setText(QStringLiteral("overlay"));
    overlay->show();
    // Above the surface among the console's children (the surface of the moment: a reopened
    // camera makes a new one).
    const auto above = [this](QWidget *w) {
        const QObjectList children = console()->children();
        const int surfaceIndex = children.indexOf(A::glSurface(*console()));
        return surfaceIndex >= 0 && children.indexOf(w) > surfaceIndex;
    };
    QVERIFY(above(A::toolSwitch(*console())));
    QVERIFY(above(overlay));
    openPanelByClick();
    QWidget *panel = A::flowPanel(*console());
    QVERIFY(above(panel));

    // The grip's middle dot column: light grey over the dark grip, whatever the picture is.
    const auto gripDotIsOnScreen = [panel] {
        auto *grip = panel->findChild<QWidget *>(QStringLiteral("flowDragHandle"));
        const int cx = (grip->width() - 2 - 11) / 2, cy = (grip->height() - 1 - 21) / 2;
        const QPoint dot = grip->mapToGlobal(QPoint(cx + 3, cy + 11));
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, dot.x(), dot.y(), 1, 1).toImage();
        const QColor c = shot.pixelColor(0, 0);
        return c.red() > 180 && c.green() > 180 && c.blue() > 180;
    };
    QTRY_VERIFY(gripDotIsOnScreen());
    QTRY_VERIFY(A::glSurfaceShown(*console()));

    QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(button("btnFullscreen")) + QStringLiteral(" click 1")));
    QTRY_COMPARE(console()->geometry(), kScreen);
    QVERIFY(waitForCameraStream());
    QTRY_VERIFY(A::glSurfaceShown(*console()));
    QTRY_COMPARE(A::glSurface(*console())->geometry(), QRect(QPoint(0, 0), kScreen.size()));
    QVERIFY(above(panel));
    QVERIFY(above(overlay));
    QTRY_VERIFY(qAbs(centreX(panel) - 960) <= 1);
    QTRY_VERIFY(gripDotIsOnScreen());
    screenshot(QStringLiteral("full-screen-gl"));
    console()->toggleFullScreen();
    QTRY_COMPARE(console()->parentWidget(), host->videoWidget);
    QVERIFY(waitForCameraStream());
    QTRY_VERIFY(A::glSurfaceShown(*console()));
    QVERIFY(above(panel));
    QTRY_VERIFY(gripDotIsOnScreen());
}

#endif

ZV_TEST_MAIN(TstChromeE2e)
#include "tst_chrome_e2e.moc"
