// The main window as a user's desktop has it: under a real EWMH window manager (openbox) on the test
// environment's second display, with the fake camera and the device simulator, driven by real input
// from xdotool (XTEST). States are read back from the X server (xprop, xwininfo): maximise and
// restore by the title bar, minimise and restore, full screen in and out, popups and boxes closed by
// their button, their X and Escape with the keys still reaching the device, the panel and the popups
// above the picture, the window resized from its edges, the title bar's dots as the screen shows
// them after the About box, and the picture of a device of another shape filling the console.
#include "app/customtitlebar.h"
#include "app/frame_rules.h"
#include "app/mainwindow.h"
#include "console/keyboard_hook.h"
#include "console/mouse.h"
#include "console/newsoftkeyboard.h"
#include "console/orbelvideo.h"
#include "devices/device.h"
#include "devices/device_rules.h"
#include "devices/device_test_support.h"
#include "devicesimulator.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "console/orbelvideo_test_access.h"
#include "platform/core/serialportcatalog.h"
#include "platform/gui/keyboard_tap.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QToolButton>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <X11/Xlib.h>
#undef KeyPress
#undef KeyRelease

#include <cmath>
#include <functional>
#include <memory>

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

const QRect kScreen(0, 0, 1920, 1080);
constexpr quint8 kHidA = 0x04;

bool xdotool(const QString &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) == 0;
}

// xdotool while the event loop turns: for a drag that the program must see as it goes.
bool xdotoolLive(const QString &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    if (!p.waitForStarted(5000))
        return false;
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 30000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString at(const QPoint &global)
{
    return QStringLiteral("%1 %2").arg(global.x()).arg(global.y());
}

QString centreOf(const QWidget *w)
{
    return at(w->mapToGlobal(w->rect().center()));
}

bool clickAt(const QString &point, int count = 1)
{
    return xdotool(QStringLiteral("mousemove ") + point
                   + QStringLiteral(" sleep 0.05 click --repeat %1 --delay 80 1").arg(count));
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString hexId(const QWidget *w)
{
    return QStringLiteral("0x%1").arg(w->window()->winId(), 0, 16);
}

// The window's _NET_WM_STATE atoms, as the window manager set them.
QStringList netWmState(const QWidget *w)
{
    const QString out = run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), hexId(w), QStringLiteral("_NET_WM_STATE")});
    const int eq = out.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {};
    QStringList atoms = out.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &a : atoms)
        a = a.trimmed();
    return atoms;
}

bool maximisedOnServer(const QWidget *w)
{
    const QStringList s = netWmState(w);
    return s.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))
        && s.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// The window's place on the screen, from the X server.
QRect serverGeometry(const QWidget *w)
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hexId(w)});
    const auto field = [&out](const char *name) {
        const QRegularExpression re(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(out).captured(1).toInt();
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// Bottom to top, as the window manager stacks its clients.
QList<WId> stacking()
{
    const QString out = run(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> ids;
    const QRegularExpression re(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = re.globalMatch(out); it.hasNext();)
        ids << it.next().captured(0).toULongLong(nullptr, 16);
    return ids;
}

// What the window manager's X does: _NET_CLOSE_WINDOW to the root, which the manager turns into
// WM_DELETE_WINDOW.
void closeByWindowManager(QWidget *w)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *dpy = x11->display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w->window()->winId();
    e.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;   // a pager or the manager's own decoration
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
}

// Counts the Escape presses the application receives: the sentinel that a typed Escape was handled.
class EscapeCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && watched->isWidgetType())
            ++count;
        return false;
    }
};

// Runs action once a modal dialog shows and the window manager has mapped it; the caller's
// event loop (the dialog's exec) keeps turning meanwhile.
void whenModalShows(const std::function<void(QWidget *)> &action)
{
    auto *timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || QApplication::activeWindow() != modal)
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// How many pixels of each row of a widget's place stand out from the background, as the X server
// shows them (the screen is read, nothing is repainted for it).
QList<int> rowWidthsOnScreen(const QWidget *w, QRgb background)
{
    const QPoint corner = w->mapToGlobal(QPoint(0, 0));
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, corner.x(), corner.y(), w->width(), w->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QList<int> widths;
    for (int y = 0; y < image.height(); ++y) {
        int width = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int distance = qMax(qMax(qAbs(qRed(p) - qRed(background)), qAbs(qGreen(p) - qGreen(background))),
                                      qAbs(qBlue(p) - qBlue(background)));
            width += distance > 40 ? 1 : 0;
        }
        widths << width;
    }
    return widths;
}

// Each row within 2 px of a circle's chord filling the square: a diamond, a square or a smaller
// dot is not.
bool isRound(const QList<int> &widths)
{
    const double r = widths.size() / 2.0;
    for (int y = 0; y < widths.size(); ++y) {
        const double dy = y + 0.5 - r;
        if (qAbs(widths.at(y) - 2.0 * std::sqrt(r * r - dy * dy)) > 2.0)
            return false;
    }
    return true;
}

QString rowsText(const QList<int> &widths)
{
    QStringList parts;
    for (int w : widths)
        parts << QString::number(w);
    return parts.join(QLatin1Char(' '));
}

QRgb screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0);
}

}   // namespace

class TestMainWindowWm : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    DeviceSimulator m_sim;
    std::unique_ptr<MainWindow> m_window;
    QRect m_normal;

    CustomTitleBar *titleBar() const { return m_window->findChild<CustomTitleBar *>(); }
    QPushButton *dot(const char *name) const { return titleBar()->findChild<QPushButton *>(QLatin1String(name)); }
    OrbelVideo *m_console = nullptr;   // a window of its own while full screen
    OrbelVideo *console() const { return m_console; }
    QPushButton *panelButton(const char *name) const
    {
        return A::flowPanel(*console())->findChild<QPushButton *>(QLatin1String(name));
    }
    void openPanel()
    {
        if (A::flowPanel(*console())->isVisible())
            return;
        QVERIFY(clickAt(centreOf(A::toolSwitch(*console()))));
        QTRY_VERIFY(A::flowPanel(*console())->isVisible());
    }
    // A click on the picture gives the console the focus (and the window the X focus).
    void focusConsole()
    {
        QVERIFY(clickAt(at(console()->mapToGlobal(QPoint(console()->width() / 2, console()->height() - 40)))));
        QTRY_VERIFY(console()->hasFocus());
    }
    // Closes a shown box by button (a click on it; "button" or "OK"), the window manager's X or
    // Escape.
    void closeBoxBy(QWidget *box, const QString &how, QAbstractButton *button)
    {
        if (how == QLatin1String("X"))
            closeByWindowManager(box);
        else if (how == QLatin1String("Escape"))
            xdotool(QStringLiteral("key Escape"));
        else
            clickAt(centreOf(button));
    }
    // A key typed with no window named goes where the X focus is; it must reach the device.
    void typedKeyReachesDevice()
    {
        m_sim.clearRecords();
        QVERIFY(xdotool(QStringLiteral("sleep 0.2 key a")));
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                for (const KeyboardFrame &f : m_sim.keyboardFrames())
                    if (f.keys.contains(kHidA))
                        return true;
                return false;
            }(),
            5000);
    }

    // The console boxed by the picture's shape and the picture, drawn by the frame window, on the
    // screen up to its four edges.
    void verifyPictureFillsTheConsole(const QSize &picture, quint32 color)
    {
        zvtest::verifyPictureBoxed(*console(), picture, color,
                                   [this](const QPoint &p) { return screenPixel(console()->mapToGlobal(p)); });
        QVERIFY(A::frameWindowShown(*console()));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                     .contains(QStringLiteral("window id")),
                 "no window manager on the display");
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
        QTRY_VERIFY(m_window->isActiveWindow());
        m_console = m_window->findChild<OrbelVideo *>();
        QVERIFY(m_console);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.helloCount(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(A::hasPicture(*console()), 10000);
        m_normal = serverGeometry(m_window.get());
        QCOMPARE(m_normal.size(), m_window->size());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        xdotool(QStringLiteral("mouseup 1"));
    }

    void maximiseAndRestore_data()
    {
        QTest::addColumn<bool>("byDoubleClick");
        QTest::newRow("the dot") << false;
        QTest::newRow("a double click on the title bar") << true;
    }
    void maximiseAndRestore()
    {
        QFETCH(bool, byDoubleClick);
        const auto toggle = [&] {
            return byDoubleClick ? clickAt(at(titleBar()->mapToGlobal(QPoint(700, 17))), 2)
                                 : clickAt(centreOf(dot("maximizeButton")));
        };
        QVERIFY(toggle());
        QTRY_VERIFY(maximisedOnServer(m_window.get()));
        QTRY_COMPARE(serverGeometry(m_window.get()), kScreen);
        QTRY_COMPARE(m_window->geometry(), kScreen);

        QVERIFY(toggle());
        QTRY_VERIFY(!maximisedOnServer(m_window.get()));
        QTRY_COMPARE(serverGeometry(m_window.get()), m_normal);
        QTRY_COMPARE(m_window->geometry(), m_normal);
    }

    void minimiseAndRestore()
    {
        QVERIFY(clickAt(centreOf(dot("minimizeButton"))));
        QTRY_VERIFY(netWmState(m_window.get()).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")));
        QTRY_VERIFY(m_window->isMinimized());

        QVERIFY(xdotool(QStringLiteral("windowactivate --sync ") + hexId(m_window.get())));
        QTRY_VERIFY(!netWmState(m_window.get()).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")));
        QTRY_VERIFY(!m_window->isMinimized());
        QTRY_VERIFY(console()->isVisible());
        QTRY_COMPARE(serverGeometry(m_window.get()), m_normal);
        focusConsole();
        typedKeyReachesDevice();
    }

    void fullScreenInAndOut()
    {
        const QRect place = console()->geometry();
        openPanel();
        QVERIFY(clickAt(centreOf(panelButton("btnFullscreen"))));
        QTRY_VERIFY(console()->isWindow());
        QTRY_VERIFY(netWmState(console()).contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
        QTRY_COMPARE(serverGeometry(console()), kScreen);
        // Above every other client, the main window included.
        QTRY_COMPARE(stacking().constLast(), console()->winId());
        typedKeyReachesDevice();

        openPanel();
        QVERIFY(clickAt(centreOf(panelButton("btnFullscreen"))));
        QTRY_VERIFY(!console()->isWindow());
        QTRY_COMPARE(console()->geometry(), place);
        QTRY_COMPARE(serverGeometry(m_window.get()), m_normal);
        // The button left the pointer behind: it loses its hover look, also after the pointer moves.
        QPushButton *button = panelButton("btnFullscreen");
        QTRY_VERIFY(button->isVisible());
        QVERIFY(!QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(QCursor::pos()));
        QVERIFY(xdotool(QStringLiteral("mousemove_relative 3 3")));
        QTRY_VERIFY(!button->testAttribute(Qt::WA_UnderMouse));
        QVERIFY(!button->underMouse());
        QTRY_VERIFY(!netWmState(m_window.get()).contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
        focusConsole();
        typedKeyReachesDevice();
    }

    // The popups are tool windows: each closed by its panel button, its X and Escape.
    void popupClosedKeysReachDevice_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("how");
        for (const char *button : {"btnMouse", "btnKeyboard"})
            for (const char *how : {"button", "X", "Escape"})
                QTest::newRow(qPrintable(QStringLiteral("%1 by %2").arg(QLatin1String(button), QLatin1String(how))))
                    << QString::fromLatin1(button) << QString::fromLatin1(how);
    }
    void popupClosedKeysReachDevice()
    {
        QFETCH(QString, button);
        QFETCH(QString, how);
        focusConsole();
        openPanel();
        QPushButton *opener = panelButton(qPrintable(button));
        QVERIFY(clickAt(centreOf(opener)));
        const auto shown = [&]() -> QWidget * {
            if (button == QLatin1String("btnMouse"))
                return A::mouseControl(*console());
            return A::softKeyboard(*console());
        };
        QTRY_VERIFY(shown());
        QWidget *popup = shown();
        QTRY_VERIFY(popup->isVisible() && popup->isWindow());
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // Centred on the console from its first show on.
        const int consoleCentreX = console()->mapToGlobal(console()->rect().center()).x();
        QTRY_VERIFY2(qAbs(popup->geometry().center().x() - consoleCentreX) <= 2,
                     qPrintable(QStringLiteral("popup centre x %1, console %2")
                                    .arg(popup->geometry().center().x())
                                    .arg(consoleCentreX)));
        // Above the main window and its picture.
        QTRY_VERIFY(stacking().indexOf(popup->winId()) > stacking().indexOf(m_window->winId()));

        if (how == QLatin1String("button")) {
            QVERIFY(clickAt(centreOf(opener)));
        } else if (how == QLatin1String("X")) {
            auto *x = popup->findChild<QPushButton *>();
            QVERIFY(x);
            QVERIFY(clickAt(centreOf(x)));
        } else {
            QVERIFY(xdotool(QStringLiteral("key Escape")));
        }
        if (how != QLatin1String("Escape"))
            QTRY_VERIFY(!popup->isVisible());
        // The on-screen keyboard never takes the focus, so Escape goes to the target as any key;
        // the Mouse Control panel takes it and has no Escape: both are then closed by their button.
        if (how == QLatin1String("Escape")) {
            QCoreApplication::processEvents();
            if (popup->isVisible()) {
                QVERIFY(clickAt(centreOf(opener)));
                QTRY_VERIFY(!popup->isVisible());
            }
        }
        typedKeyReachesDevice();
    }

    // The modal boxes: the parameters dialog and the device information box, closed by their
    // button, the window manager's X and Escape; afterwards the window has the focus back and keys
    // reach the device.
    void boxClosedKeysReachDevice_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("how");
        for (const char *opener : {"btnSettings", "btnInfo"})
            for (const char *how : {"button", "X", "Escape"})
                QTest::newRow(qPrintable(QStringLiteral("%1 by %2").arg(QLatin1String(opener), QLatin1String(how))))
                    << QString::fromLatin1(opener) << QString::fromLatin1(how);
    }
    void boxClosedKeysReachDevice()
    {
        QFETCH(QString, opener);
        QFETCH(QString, how);
        focusConsole();
        openPanel();
        bool closed = false;
        whenModalShows([&](QWidget *box) {
            QTRY_VERIFY(stacking().indexOf(box->winId()) > stacking().indexOf(m_window->winId()));
            if (how == QLatin1String("button")) {
                QAbstractButton *close = nullptr;
                if (auto *message = qobject_cast<QMessageBox *>(box)) {
                    QCOMPARE(message->windowTitle(), QStringLiteral("设备信息"));
                    close = message->button(QMessageBox::Ok);
                } else {
                    for (QPushButton *b : box->findChildren<QPushButton *>())
                        if (b->text() == QStringLiteral("关闭"))
                            close = b;
                }
                QVERIFY(close);
                closeBoxBy(box, how, close);
            } else {
                closeBoxBy(box, how, nullptr);
            }
            QTRY_VERIFY(!box->isVisible());
            closed = true;
        });
        QVERIFY(clickAt(centreOf(panelButton(opener.toLatin1().constData()))));
        QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
        QTRY_VERIFY(m_window->isActiveWindow());
        typedKeyReachesDevice();
    }

    // The About box, opened through the menu and closed by its OK, Escape and the window manager's
    // X: the title bar's three dots stay round on the screen, row by row as before the box.
    void aboutBoxLeavesTheDotsRound_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << QStringLiteral("OK");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("X") << QStringLiteral("X");
    }
    void aboutBoxLeavesTheDotsRound()
    {
        QFETCH(QString, how);
        const char *const names[] = {"closeButton", "minimizeButton", "maximizeButton"};
        QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(console())));
        QTRY_VERIFY(m_window->isActiveWindow());
        const QPoint barPoint = titleBar()->mapToGlobal(QPoint(titleBar()->width() / 2, 2));
        const QRgb background =
            QGuiApplication::primaryScreen()->grabWindow(0, barPoint.x(), barPoint.y(), 1, 1).toImage().pixel(0, 0);
        QList<QList<int>> before;
        for (const char *name : names) {
            QCOMPARE(dot(name)->size(), QSize(16, 16));
            before << rowWidthsOnScreen(dot(name), background);
            QVERIFY2(isRound(before.constLast()),
                     qPrintable(QLatin1String(name) + QStringLiteral(": ") + rowsText(before.constLast())));
        }

        bool closed = false;
        whenModalShows([&](QWidget *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("关于"));
            auto *buttons = box->findChild<QDialogButtonBox *>();
            QVERIFY(buttons && buttons->button(QDialogButtonBox::Ok));
            closeBoxBy(box, how, buttons->button(QDialogButtonBox::Ok));
            QTRY_VERIFY(!box->isVisible());
            closed = true;
        });
        auto *menuBar = m_window->findChild<QMenuBar *>();
        QVERIFY(menuBar && !menuBar->actions().isEmpty());
        QAction *appMenu = menuBar->actions().constFirst();
        QVERIFY(clickAt(at(menuBar->mapToGlobal(menuBar->actionGeometry(appMenu).center()))));
        QMenu *menu = appMenu->menu();
        QTRY_VERIFY(menu && menu->isVisible());
        QAction *about = menu->actions().constFirst();
        QCOMPARE(about->text(), QStringLiteral("关于"));
        QVERIFY(clickAt(at(menu->mapToGlobal(menu->actionGeometry(about).center()))));
        QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
        QTRY_VERIFY(m_window->isActiveWindow());

        QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(console())));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(dot(names[i])->size(), QSize(16, 16));
            QTRY_COMPARE(rowWidthsOnScreen(dot(names[i]), background), before.at(i));
        }
        focusConsole();
        typedKeyReachesDevice();
    }

    // A dot once hovered, then the About box opened by the menu item that lies over it and closed by
    // Escape with the pointer still there: once the pointer moves off, the dot loses its hover look.
    void aboutBoxLeavesNoDotHovered()
    {
        QPushButton *maximize = dot("maximizeButton");
        const QPoint centre = maximize->mapToGlobal(maximize->rect().center());
        const QPoint plain = maximize->mapToGlobal(QPoint(2, maximize->height() / 2));   // beside the glyph
        QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(console())));
        QTRY_VERIFY(!maximize->underMouse());
        const QRgb unhovered = screenPixel(plain);
        QVERIFY(xdotool(QStringLiteral("mousemove ") + at(centre)));
        QTRY_VERIFY(maximize->underMouse());
        QTRY_VERIFY(screenPixel(plain) != unhovered);
        QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(console())));
        QTRY_VERIFY(!maximize->underMouse());

        bool closed = false;
        whenModalShows([&](QWidget *box) {
            xdotool(QStringLiteral("key Escape"));
            QTRY_VERIFY(!box->isVisible());
            closed = true;
        });
        auto *menuBar = m_window->findChild<QMenuBar *>();
        QAction *appMenu = menuBar->actions().constFirst();
        QVERIFY(clickAt(at(menuBar->mapToGlobal(menuBar->actionGeometry(appMenu).center()))));
        QMenu *menu = appMenu->menu();
        QTRY_VERIFY(menu && menu->isVisible());
        QAction *about = menu->actions().constFirst();
        const QRect aboutPlace(menu->mapToGlobal(menu->actionGeometry(about).topLeft()),
                               menu->actionGeometry(about).size());
        QVERIFY2(aboutPlace.contains(centre), "the menu item no longer lies over the dot");
        QVERIFY(clickAt(at(centre)));
        QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
        QTRY_VERIFY(m_window->isActiveWindow());

        QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(console())));
        QTRY_VERIFY(!maximize->underMouse());
        QTRY_COMPARE(screenPixel(plain), unhovered);
        // and hovers again when the pointer comes back
        QVERIFY(xdotool(QStringLiteral("mousemove ") + at(centre)));
        QTRY_VERIFY(maximize->underMouse());
        QTRY_VERIFY(screenPixel(plain) != unhovered);
        QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(console())));
        QTRY_VERIFY(!maximize->underMouse());
    }

private:
    // Left presses among the frames the device received since the last clearRecords().
    int devicePresses() const
    {
        int presses = 0;
        quint8 held = 0;
        for (const MouseFrame &f : m_sim.mouseFrames()) {
            if ((f.buttons & 0x01) && !(held & 0x01))
                ++presses;
            held = f.buttons;
        }
        return presses;
    }
    void answerStopBoxesWithOk()
    {
        setModalBoxRunner([this](QMessageBox &box) {
            ++m_stopBoxes;
            if (QAbstractButton *ok = box.button(QMessageBox::Ok))
                ok->click();
        });
        const QString dir = m_dir.path();
        setSaveFileRunner([dir, this](const SaveFileQuestion &) {
            return QStringLiteral("%1/recording-%2.mp4").arg(dir).arg(++m_recordings);
        });
    }
    void startRecording()
    {
        QPushButton *record = panelButton("btnRecord");
        QVERIFY(clickAt(centreOf(record)));
        QTRY_VERIFY_WITH_TIMEOUT(A::isRecording(*console()), 10000);
        auto *seconds = A::flowPanel(*console())->findChild<QLabel *>(QStringLiteral("recordElapsedLabel"));
        QTRY_VERIFY(seconds->isVisible());
        // Laid out when it appears: beside the button, inside the panel.
        const QRect label(seconds->mapTo(A::flowPanel(*console()), QPoint(0, 0)), seconds->size());
        const QRect button(record->mapTo(A::flowPanel(*console()), QPoint(0, 0)), record->size());
        QVERIFY2(!label.intersects(button),
                 qPrintable(QStringLiteral("label %1,%2 %3x%4 over the button")
                                .arg(label.x())
                                .arg(label.y())
                                .arg(label.width())
                                .arg(label.height())));
        QVERIFY(A::flowPanel(*console())->rect().contains(label));
    }
    int m_stopBoxes = 0;
    int m_recordings = 0;

private slots:
    // Every press inside the open panel is the panel's: a grid of clicks over it, off its buttons,
    // sends nothing to the device, idle and while recording (the seconds label included).
    void panelTakesEveryPress_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::newRow("idle") << false;
        QTest::newRow("recording") << true;
    }
    void panelTakesEveryPress()
    {
        QFETCH(bool, recording);
        answerStopBoxesWithOk();
        focusConsole();
        openPanel();
        QWidget *panel = A::flowPanel(*console());
        // Over the picture's middle, where a press that got through would reach the target.
        const QPoint handle = panel->findChild<QWidget *>(QStringLiteral("flowDragHandle"))->mapToGlobal(QPoint(9, 12));
        const QPoint middle = console()->mapToGlobal(console()->rect().center());
        if (qAbs(handle.y() - middle.y()) > 40) {
            QString drag = QStringLiteral("mousemove %1 mousedown 1").arg(at(handle));
            for (int i = 1; i <= 8; ++i)
                drag += QStringLiteral(" sleep 0.03 mousemove ")
                    + at(handle + QPoint(0, (middle.y() - handle.y()) * i / 8));
            QVERIFY(xdotool(drag + QStringLiteral(" sleep 0.05 mouseup 1")));
            QTRY_VERIFY(qAbs(panel->mapToGlobal(QPoint(9, 12)).y() - middle.y()) < 40);
        }
        if (recording)
            startRecording();
        QList<QRect> buttons;
        for (QPushButton *b : panel->findChildren<QPushButton *>())
            if (b->isVisible())
                buttons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size()).adjusted(-1, -1, 1, 1);
        const QRect area(panel->mapToGlobal(QPoint(0, 0)), panel->size());
        QString steps;
        int points = 0;
        for (int y = area.top(); y <= area.bottom(); y += 3)
            for (int x = area.left(); x <= area.right(); x += 4) {
                const QPoint p(x, y);
                if (std::any_of(buttons.cbegin(), buttons.cend(), [&p](const QRect &r) { return r.contains(p); }))
                    continue;
                steps += QStringLiteral(" mousemove %1 click 1").arg(at(p));
                ++points;
            }
        QVERIFY(points > 50);
        m_sim.clearRecords();
        QVERIFY(xdotool(steps.mid(1)));
        // The sentinel: one click on the picture, far from the panel.
        QVERIFY(clickAt(at(console()->mapToGlobal(QPoint(console()->width() / 2, console()->height() - 30)))));
        QTRY_VERIFY(devicePresses() >= 1);
        QCOMPARE(devicePresses(), 1);
        QCOMPARE(A::isRecording(*console()), recording);
        if (recording) {
            QVERIFY(clickAt(centreOf(panelButton("btnRecord"))));
            QTRY_VERIFY_WITH_TIMEOUT(!A::isRecording(*console()), 15000);
        }
        setModalBoxRunner({});
    }

    // A click anywhere on the record button stops the recording, its lower half included.
    void recordButtonStopsFromEveryPoint()
    {
        answerStopBoxesWithOk();
        focusConsole();
        openPanel();
        QPushButton *record = panelButton("btnRecord");
        const QList<QPoint> points = {{3, 3},
                                      {record->width() - 4, 3},
                                      {3, record->height() - 4},
                                      {record->width() / 2, record->height() - 3},
                                      {record->width() - 4, record->height() - 4}};
        for (const QPoint &p : points) {
            startRecording();
            const int boxes = m_stopBoxes;
            QVERIFY(clickAt(at(record->mapToGlobal(p))));
            QTRY_COMPARE(m_stopBoxes, boxes + 1);
            QTRY_VERIFY_WITH_TIMEOUT(!A::isRecording(*console()), 15000);
        }
        setModalBoxRunner({});
    }

    // Each edge and corner: the cursor follows the band, and a drag resizes by the dragged amount
    // (the window manager does it); the minimum size holds.
    void edgesResizeTheWindow_data()
    {
        QTest::addColumn<int>("edges");
        QTest::addColumn<QPoint>("delta");
        QTest::newRow("right") << int(Qt::RightEdge) << QPoint(60, 0);
        QTest::newRow("left") << int(Qt::LeftEdge) << QPoint(-50, 0);
        QTest::newRow("bottom") << int(Qt::BottomEdge) << QPoint(0, 45);
        QTest::newRow("top") << int(Qt::TopEdge) << QPoint(0, -35);
        QTest::newRow("top left") << int(Qt::TopEdge | Qt::LeftEdge) << QPoint(-30, -25);
        QTest::newRow("top right") << int(Qt::TopEdge | Qt::RightEdge) << QPoint(40, -20);
        QTest::newRow("bottom left") << int(Qt::BottomEdge | Qt::LeftEdge) << QPoint(-25, 30);
        QTest::newRow("bottom right") << int(Qt::BottomEdge | Qt::RightEdge) << QPoint(35, 40);
        QTest::newRow("right, inward past the minimum") << int(Qt::RightEdge) << QPoint(-1500, 0);
        QTest::newRow("bottom, inward past the minimum") << int(Qt::BottomEdge) << QPoint(0, -900);
    }
    void edgesResizeTheWindow()
    {
        QFETCH(int, edges);
        QFETCH(QPoint, delta);
        const Qt::Edges e(edges);
        m_window->setGeometry(m_normal);
        QTRY_COMPARE(serverGeometry(m_window.get()), m_normal);
        const QRect start = m_window->geometry();
        const int x = e & Qt::LeftEdge ? 2 : e & Qt::RightEdge ? start.width() - 2 : start.width() / 2 + 100;
        const int y = e & Qt::TopEdge ? 2 : e & Qt::BottomEdge ? start.height() - 2 : start.height() / 2;
        focusConsole();
        QTRY_VERIFY(keyboardTapBackend().isEnabled());   // the console's keyboard grab, which the resize must get past
        const QPoint from = m_window->mapToGlobal(QPoint(x, y));
        QVERIFY(xdotool(QStringLiteral("mousemove %1 sleep 0.05 mousemove %2").arg(at(from + QPoint(0, 1)), at(from))));
        QTRY_VERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), cursorForEdges(e));

        // The window manager takes the pointer once the program has asked it to: the drag waits.
        QString steps = QStringLiteral("mousedown 1 sleep 0.3");
        for (int i = 1; i <= 8; ++i)
            steps += QStringLiteral(" sleep 0.03 mousemove ") + at(from + delta * i / 8);
        QVERIFY(xdotoolLive(steps + QStringLiteral(" sleep 0.1 mouseup 1")));
        QRect expected = start;
        if (e & Qt::LeftEdge)
            expected.setLeft(qMin(start.left() + delta.x(), start.right() + 1 - m_window->minimumWidth()));
        if (e & Qt::RightEdge)
            expected.setRight(qMax(start.right() + delta.x(), start.left() + m_window->minimumWidth() - 1));
        if (e & Qt::TopEdge)
            expected.setTop(qMin(start.top() + delta.y(), start.bottom() + 1 - m_window->minimumHeight()));
        if (e & Qt::BottomEdge)
            expected.setBottom(qMax(start.bottom() + delta.y(), start.top() + m_window->minimumHeight() - 1));
        QTRY_COMPARE(serverGeometry(m_window.get()), expected);
        QTRY_COMPARE(m_window->geometry(), expected);
        QVERIFY(m_window->width() >= m_window->minimumWidth() && m_window->height() >= m_window->minimumHeight());

        // Out of the band the cursor is the widgets' own again.
        QVERIFY(xdotool(QStringLiteral("mousemove ") + centreOf(console())));
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
        QTRY_VERIFY(keyboardTapBackend().isEnabled());
        m_window->setGeometry(m_normal);
        QTRY_COMPARE(serverGeometry(m_window.get()), m_normal);
    }

    // Opened from the device menu with the tool panel collapsed, the device settings dialog sits
    // centred on the console.
    void deviceSettingsCentredOnTheConsole()
    {
        focusConsole();
        if (A::flowPanel(*console())->isVisible()) {
            QVERIFY(clickAt(centreOf(panelButton("btnCancel"))));
            QTRY_VERIFY(!A::flowPanel(*console())->isVisible());
        }
        m_window->rebuildDeviceMenu();
        QAction *settings = nullptr;
        for (QMenu *menu : m_window->findChildren<QMenu *>())
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("设备设置\u2026"))
                    settings = a;
        QVERIFY(settings);
        QPoint centre;
        bool closed = false;
        whenModalShows([&](QWidget *box) {
            centre = box->frameGeometry().center();   // placed by its frame, the manager's title bar included
            box->close();
            closed = true;
        });
        QTimer::singleShot(0, settings, &QAction::trigger);
        QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
        const QPoint consoleCentre = console()->mapToGlobal(console()->rect().center());
        QVERIFY2(qAbs(centre.x() - consoleCentre.x()) <= 2 && qAbs(centre.y() - consoleCentre.y()) <= 15,
                 qPrintable(QStringLiteral("dialog centre %1,%2, console centre %3,%4")
                                .arg(centre.x())
                                .arg(centre.y())
                                .arg(consoleCentre.x())
                                .arg(consoleCentre.y())));
    }

    // A device of another picture shape opened from the device window: the console is boxed by
    // that shape and the frame window draws the picture to the box's edges; back on the first
    // device, its shape again.
    void nextDeviceFillsTheConsoleByItsShape()
    {
        auto *window = m_window->findChild<device *>();
        auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("devicesTableWidget"));
        QVERIFY(window && table && console()->isVisible());
        const FakeCamera first = m_cams->cameras().constFirst();
        FakeCamera other = FakeCamControl::captureDevice(QStringLiteral("USB Video"), QStringLiteral("/dev/zvfake1"));
        other.formats = {{QStringLiteral("MJPEG"), {1024, 768}, 30}};
        other.color = 0xe03030;
        m_cams->addCamera(other);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 10000);
        const auto rowOf = [table](const QString &name) { return zvtest::rowOfDescription(*table, name); };
        window->activateRowLikeDoubleClick(rowOf(other.name));
        verifyPictureFillsTheConsole(other.formats.constFirst().size, other.color);
        // Back on the first device and its link whatever was found: the tests that follow need them.
        const bool checking = !QTest::currentTestFailed();
        const QByteArray firstId = cameraNamed(first.name).id();
        const bool back = QTest::qWaitFor(
            [&] {
                if (!console()->isUvcOpenOnMainCanvas(firstId))
                    window->activateRowLikeDoubleClick(rowOf(first.name));   // refused while a switch runs
                return console()->isUvcOpenOnMainCanvas(firstId);
            },
            10000);
        if (checking)
            verifyPictureFillsTheConsole(first.formats.constFirst().size, first.color);
        m_cams->removeCamera(other.path);
        QVERIFY(back);
        QVERIFY(QTest::qWaitFor([&] { return table->rowCount() == 1 && console()->isDeviceUartConnected(); }, 10000));
    }

    // The device window and the tools page are pages of the main window: Escape with the focus in
    // them leaves them shown.
    void escapeLeavesThePagesShown_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("device table") << QStringLiteral("table");
        QTest::newRow("log table") << QStringLiteral("log table");
        QTest::newRow("a row's check box") << QStringLiteral("check box");   // last: it changes the video area
    }
    void escapeLeavesThePagesShown()
    {
        QFETCH(QString, where);
        QWidget *page = nullptr;
        QWidget *target = nullptr;
        if (where == QLatin1String("log table")) {
            auto *toolBtn = m_window->findChild<QToolButton *>(QStringLiteral("toolBtn"));
            QVERIFY(toolBtn);
            QVERIFY(clickAt(centreOf(toolBtn)));
            QTRY_VERIFY((page = m_window->findChild<QDialog *>(QStringLiteral("tools"))) && page->isVisible());
            target = page->findChild<QTableWidget *>();
            QVERIFY(target);
            target = static_cast<QTableWidget *>(target)->viewport();
        } else {
            auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("devicesTableWidget"));
            QVERIFY(table);
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
            if (!table->isVisible()) {
                auto *deviceBtn = m_window->findChild<QToolButton *>(QStringLiteral("deviceBtn"));
                QVERIFY(clickAt(centreOf(deviceBtn)));
            }
            QTRY_VERIFY(table->isVisible());
            QTRY_VERIFY(table->rowCount() >= 1);
            page = table->window() == m_window.get() ? table->parentWidget() : nullptr;
            while (page && !qobject_cast<QDialog *>(page))
                page = page->parentWidget();
            QVERIFY(page);
            target = table->viewport();
            if (where == QLatin1String("check box")) {
                const QList<QCheckBox *> boxes = table->findChildren<QCheckBox *>();
                QVERIFY(!boxes.isEmpty());
                target = boxes.constFirst();
            }
        }
        QVERIFY(clickAt(at(target->mapToGlobal(QPoint(target->width() / 2, qMin(10, target->height() / 2))))));
        if (where == QLatin1String("check box")) {   // once more: the row's choice is as it was
            QVERIFY(clickAt(centreOf(target)));
        }
        QTRY_VERIFY(QApplication::focusWidget() && !qobject_cast<OrbelVideo *>(QApplication::focusWidget()));
        EscapeCounter counter;
        qApp->installEventFilter(&counter);
        QVERIFY(xdotool(QStringLiteral("key Escape")));
        QTRY_VERIFY(counter.count >= 1);
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&counter);
        QVERIFY(page->isVisible());
        if (where == QLatin1String("log table")) {
            auto *deviceBtn = m_window->findChild<QToolButton *>(QStringLiteral("deviceBtn"));
            QVERIFY(clickAt(centreOf(deviceBtn)));
            QTRY_VERIFY(console()->isVisible());
        }
    }
};

ZV_TEST_MAIN(TestMainWindowWm)
#include "tst_mainwindow_wm.moc"
