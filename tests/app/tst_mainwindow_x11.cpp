// The main window under Xvfb with the fake camera and the device simulator, moved, maximized,
// resized and closed by real input from xdotool (XTEST), and its menu bar's keys typed on the
// console. Xvfb has no window manager: a move or a resize the program asks for is done at once, a
// maximize changes no geometry.
#include "app/customtitlebar.h"
#include "app/mainwindow.h"
#include "console/orbelvideo.h"
#include "console/keyboard_hook.h"
#include "platform/gui/keyboard_tap.h"
#include "devicesimulator.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "platform/core/serialportcatalog.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>

#include <memory>

using namespace zvtest;

namespace {

constexpr quint8 kLeftAlt = 0x04;   // the modifier bit of the target's left Alt

bool xdotool(const QString &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) == 0;
}

QString at(const QPoint &global)
{
    return QStringLiteral("%1 %2").arg(global.x()).arg(global.y());
}

// A drag in small steps, so that the window sees moves with the button held.
QString drag(int button, const QPoint &from, const QPoint &delta)
{
    QString steps = QStringLiteral("mousemove %1 mousedown %2").arg(at(from)).arg(button);
    for (int i = 1; i <= 5; ++i)
        steps += QStringLiteral(" sleep 0.02 mousemove ") + at(from + delta * i / 5);
    return steps + QStringLiteral(" sleep 0.05 mouseup %1").arg(button);
}

}   // namespace

class TestMainWindowX11 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_sim;
    std::unique_ptr<MainWindow> m_window;

    CustomTitleBar *titleBar() const { return m_window->findChild<CustomTitleBar *>(); }
    // A spot of the title bar right of its dots.
    QPoint titleBarSpot() const { return titleBar()->mapToGlobal(QPoint(700, 17)); }
    QPoint emptyMenuBarSpot() const
    {
        QMenuBar *bar = m_window->menuBar();
        const QRect last = bar->actionGeometry(bar->actions().constLast());
        return bar->mapToGlobal(QPoint(last.right() + 300, bar->height() / 2));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_dir.isValid());
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        m_cams = std::make_unique<FakeCamControl>(m_dir.path());
        FakeCamera camera = FakeCamControl::captureDevice();
        camera.formats = {{QStringLiteral("YUYV"), {1280, 720}, 30}};
        camera.moving = true;
        m_cams->setCameras({camera});
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
        QVERIFY(m_sim.start());
        qputenv(SerialPortCatalog::kExtraPortsVariable, (m_sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
        QVERIFY(DBManager::instance()->initDatabase());

        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE(m_window->pos(), QPoint(210, 140));           // centred on the 1920 x 1080 screen
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.helloCount(), 1, 10000);   // the console linked the device
    }

    void cleanupTestCase()
    {
        m_window.reset();
        xdotool(QStringLiteral("mouseup 1 mouseup 3"));
    }

    void cleanup()
    {
        // A menu that a failed case opened.
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }

    void titleBarLeftDragMovesByTheDelta()
    {
        const QPoint start = m_window->pos();
        QVERIFY(xdotool(drag(1, titleBarSpot(), QPoint(-120, 70))));
        QTRY_COMPARE(m_window->pos(), start + QPoint(-120, 70));
    }

    // A left drag after the right one is the sentinel: the window ends where the left drag alone
    // takes it.
    void titleBarRightDragMovesNothing()
    {
        const QPoint start = m_window->pos();
        QVERIFY(xdotool(drag(3, titleBarSpot(), QPoint(150, 90))));
        QVERIFY(xdotool(drag(1, titleBarSpot(), QPoint(30, 20))));
        QTRY_COMPARE(m_window->pos(), start + QPoint(30, 20));
    }

    void menuBarEmptySpotDragMoves()
    {
        const QPoint start = m_window->pos();
        QVERIFY(xdotool(drag(1, emptyMenuBarSpot(), QPoint(90, -60))));
        QTRY_COMPARE(m_window->pos(), start + QPoint(90, -60));
    }

    // Without a window manager the window keeps its geometry; the state and the dot's text change.
    void menuBarDoubleClickTogglesMaximizeOpeningNoMenu()
    {
        QPushButton *dot = titleBar()->findChild<QPushButton *>(QStringLiteral("maximizeButton"));
        QVERIFY(xdotool(QStringLiteral("mousemove ") + at(emptyMenuBarSpot())
                        + QStringLiteral(" click --repeat 2 --delay 80 1")));
        QTRY_VERIFY(titleBar()->isMaximizedByBar());
        QCOMPARE(dot->text(), QStringLiteral("\u25AB"));
        QVERIFY(m_window->windowState() & Qt::WindowMaximized);
        QVERIFY(!QApplication::activePopupWidget());

        QVERIFY(xdotool(QStringLiteral("click --repeat 2 --delay 80 1")));
        QTRY_VERIFY(!titleBar()->isMaximizedByBar());
        QCOMPARE(dot->text(), QStringLiteral("\u25A1"));
        QVERIFY(!QApplication::activePopupWidget());
    }

    void gripResizesTheWindow()
    {
        auto *grip = m_window->statusBar()->findChild<QSizeGrip *>();
        QVERIFY(grip && grip->isVisible());
        const QSize start = m_window->size();
        QVERIFY(xdotool(drag(1, grip->mapToGlobal(grip->rect().center()), QPoint(60, 40))));
        QTRY_COMPARE(m_window->size(), start + QSize(60, 40));
    }

    // Keys typed on the console go to the target, the menu bar's mnemonics and Alt alone too: none
    // opens a menu of the program or hands the keys that follow to its menu bar.
    void menuKeysReachTheTarget_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("usage");   // the HID usage of the key that must reach the target
        QTest::addColumn<bool>("withAlt");
        QTest::newRow("Alt+D, the device menu's") << QStringLiteral("key alt+d") << 0x07 << true;
        QTest::newRow("Alt+T, the tools menu's") << QStringLiteral("key alt+t") << 0x17 << true;
        QTest::newRow("Alt alone, then A") << QStringLiteral("key alt sleep 0.2 key a") << 0x04 << false;
    }
    void menuKeysReachTheTarget()
    {
        QFETCH(QString, keys);
        QFETCH(int, usage);
        QFETCH(bool, withAlt);
        OrbelVideo *console = m_window->findChild<OrbelVideo *>();
        m_window->activateWindow();
        console->setFocus();
        QTRY_VERIFY(console->hasFocus());
        QTRY_VERIFY(keyboardTapBackend().isEnabled());
        m_sim.clearRecords();
        QVERIFY(xdotool(keys));
        const auto reached = [&] {
            for (const KeyboardFrame &f : m_sim.keyboardFrames())
                if (f.keys.contains(quint8(usage)) && bool(f.modifiers & kLeftAlt) == withAlt)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reached(), 5000);
        QTRY_VERIFY(m_sim.nothingPressed());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!m_window->menuBar()->activeAction());
        QVERIFY(console->hasFocus());
    }

    // The click lands while the console has the focus and holds the keyboard grab: the focus
    // moving to the dot ends the grab, and the click must still reach the dot whole.
    void closeDotCloses()
    {
        OrbelVideo *console = m_window->findChild<OrbelVideo *>();
        m_window->activateWindow();
        console->setFocus();
        QTRY_VERIFY(console->hasFocus());
        QTRY_VERIFY(keyboardTapBackend().isEnabled());
        QPushButton *dot = titleBar()->findChild<QPushButton *>(QStringLiteral("closeButton"));
        QVERIFY(xdotool(QStringLiteral("mousemove ") + at(dot->mapToGlobal(dot->rect().center()))
                        + QStringLiteral(" click 1")));
        QTRY_VERIFY(!m_window->isVisible());
    }
};

ZV_TEST_MAIN(TestMainWindowX11)
#include "tst_mainwindow_x11.moc"
