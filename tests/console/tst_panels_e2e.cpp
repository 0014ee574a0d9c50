// The console's panels end to end under Xvfb: the fake camera, two device simulators standing for
// two ports (one described "ZV CDC") and real clicks from XTEST (xdotool). The Mouse Control panel
// shows under the tool panel, changes the link only when the user picks a port, and the on-screen
// keyboard types on the target while the console keeps the input.
#include <QtTest>
#include <QApplication>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include "console/mouse.h"
#include "console/newsoftkeyboard.h"
#include "console/paramcontroldialog.h"
#include "fakecamcontrol.h"
#include "input_test_support.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "open_sequence_support.h"
#include "simulatorthread.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;
using States = QList<QPair<int, int>>;

namespace {

const QString kCamera = QStringLiteral("ZV USB3 Video");
const QString kCameraPath = QStringLiteral("/dev/zvfake0");

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Notes that the pointer entered the widget: the X server has the window mapped where Qt put it.
class EnterSpy : public QObject
{
public:
    bool entered = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Enter)
            entered = true;
        return false;
    }
};

// A real click at the widget's point (its centre by default), once the pointer is over it: the
// point is taken again until the pointer's arrival shows that X and Qt agree where the widget is.
bool clickOn(QWidget *w, QPoint local = QPoint(-1, -1))
{
    if (!w)
        return false;
    EnterSpy spy;
    w->installEventFilter(&spy);
    QElapsedTimer clock;
    clock.start();
    while (!spy.entered && clock.elapsed() < 5000) {
        QCoreApplication::sendPostedEvents();
        const QPoint g = w->mapToGlobal(local.x() < 0 ? w->rect().center() : local);
        if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")})
            || !xdotool({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y())}))
            break;
        (void)QTest::qWaitFor([&] { return spy.entered; }, 300);
    }
    w->removeEventFilter(&spy);
    if (!spy.entered) {   // what stood in the way, for the failure's report
        QWidget *at = QApplication::widgetAt(w->mapToGlobal(w->rect().center()));
        qWarning() << "clickOn: no enter event on" << w << "visible" << w->isVisible() << "under its centre" << at
                   << "popup" << QApplication::activePopupWidget() << "grabber" << QWidget::mouseGrabber();
    }
    return spy.entered && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

States statesOf(const std::vector<KeyboardFrame> &frames)
{
    States states;
    for (const KeyboardFrame &f : frames)
        states << qMakePair(int(f.modifiers), int(f.keys.value(0)));
    return states;
}

QPushButton *buttonNamed(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

int panelBottom(QWidget *panel)
{
    return panel->mapToGlobal(QPoint(0, panel->height())).y();
}

}   // namespace

class TstPanelsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void mouseButtonShowsAndHidesThePanel();
    void pickingThePortOfTheSecondDevice();
    void untouchedPanelSendsNoGreeting();
    void keyboardTypesWhileTheConsoleKeepsTheInput();
    void settingsDialogUnderThePanel();

private:
    void openToolPanel();
    QPushButton *panelButton(const char *name) const { return console->findChild<QPushButton *>(QLatin1String(name)); }
    QComboBox *portBox() const
    {
        return A::mouseControl(*console)->findChild<QComboBox *>(QStringLiteral("comboBoxUart"));
    }
    QString itemOf(const DeviceSimulator &sim) const;
    // A frame written after the action: once it arrives, everything the action sent has arrived.
    bool sentinelArrived(DeviceSimulator &sim);

    QTemporaryDir dir;
    std::unique_ptr<FakeCamControl> cams;
    DeviceSimulator simA;
    DeviceSimulator simB;
    SimulatorThread target;   // the keyboard's target: its clock is not held by the console's thread
    std::unique_ptr<StatusMainWindow> host;
    OrbelVideo *console = nullptr;
    int databases = 0;
};

void TstPanelsE2e::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(dir.isValid());
    cams = std::make_unique<FakeCamControl>(dir.path());
    FakeCamera camera = FakeCamControl::captureDevice(kCamera, kCameraPath);
    camera.formats = {{QStringLiteral("YUYV"), {640, 480}, 30}};
    cams->setCameras({camera});
    QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::videoInputs().size() == 1, 10000);
    QVERIFY(simA.start());
    QVERIFY(simB.start());
    target.start();
    target.ready.acquire();
    QVERIFY(target.sim);
    listSerialPorts({{&simA, QStringLiteral("ZV CDC")},
                     {&simB, QStringLiteral("Other serial")},
                     {target.sim, QStringLiteral("Keyboard target")}});
    UartManager::instance()->preloadSerialPorts();
}

void TstPanelsE2e::cleanupTestCase()
{
    target.quit();
    target.wait();
}

// A fresh database: the device has no row, so the console links the "ZV CDC" port (A).
void TstPanelsE2e::init()
{
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QVERIFY(db->initDatabase(dir.filePath(QStringLiteral("zv%1.db").arg(++databases))));
    UartManager::instance()->removeDeviceUartManager(deviceKeyOf(cameraIdNamed(kCamera)));
    simA.clearRecords();
    simB.clearRecords();
    host = std::make_unique<StatusMainWindow>();
    console = host->console;
    host->setGeometry(40, 40, 960, 600);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    QVERIFY(waitForStream(*console));
    QTRY_COMPARE_WITH_TIMEOUT(simA.helloCount(), 1, 5000);
    QVERIFY(console->isDeviceUartConnected());
    host->activateWindow();
    QTRY_VERIFY(console->hasFocus());
}

void TstPanelsE2e::cleanup()
{
    host.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!cams->isHeld(kCameraPath), 10000);
}

void TstPanelsE2e::openToolPanel()
{
    QVERIFY(clickOn(A::toolSwitch(*console)));
    QTRY_VERIFY(A::flowPanel(*console)->isVisible());
}

QString TstPanelsE2e::itemOf(const DeviceSimulator &sim) const
{
    for (int i = 0; i < portBox()->count(); ++i)
        if (portBox()->itemText(i).startsWith(sim.portPath() + QLatin1String(" (")))
            return portBox()->itemText(i);
    return QString();
}

bool TstPanelsE2e::sentinelArrived(DeviceSimulator &sim)
{
    const int before = int(sim.mouseFrames().size());
    return console->sendRawUartData(DevSimCodec::buildMouseFrame(0, 33, 44, 0)) && waitForMouseFrames(sim, before + 1);
}

void TstPanelsE2e::mouseButtonShowsAndHidesThePanel()
{
    openToolPanel();
    QWidget *panel = A::flowPanel(*console);
    QVERIFY(clickOn(panelButton("btnMouse")));
    QTRY_VERIFY(A::mouseControl(*console) && A::mouseControl(*console)->isVisible());
    mouse *control = A::mouseControl(*console);
    QVERIFY(!control->parentWidget());   // a window of its own
    const QPoint centre = console->mapToGlobal(QPoint(console->width() / 2, console->height() / 2));
    QTRY_COMPARE(control->pos(), QPoint(centre.x() - control->width() / 2, panelBottom(panel)));
    QCOMPARE(portBox()->currentText(), itemOf(simA));
    QVERIFY(clickOn(panelButton("btnMouse")));
    QTRY_VERIFY(!control->isVisible());
}

void TstPanelsE2e::pickingThePortOfTheSecondDevice()
{
    openToolPanel();
    QVERIFY(clickOn(panelButton("btnMouse")));
    QTRY_VERIFY(A::mouseControl(*console) && A::mouseControl(*console)->isVisible());
    mouse *control = A::mouseControl(*console);
    QComboBox *ports = portBox();
    QVERIFY(clickOn(ports));
    QTRY_VERIFY(ports->view()->isVisible());
    const int row = ports->findText(itemOf(simB));
    QVERIFY(row >= 0);
    QAbstractItemView *view = ports->view();
    QVERIFY(clickOn(view->viewport(), view->visualRect(ports->model()->index(row, 0)).center()));
    QTRY_COMPARE_WITH_TIMEOUT(simB.helloCount(), 1, 5000);
    const QString did = console->getCurrentDeviceDid();
    QCOMPARE(DBManager::instance()->getDeviceByDid(did).value(DeviceColumn::uartPort).toString(), simB.portPath());
    // Hidden and shown again: the status line says connected, and a refresh keeps the choice.
    QVERIFY(clickOn(panelButton("btnMouse")));
    QTRY_VERIFY(!control->isVisible());
    QVERIFY(clickOn(panelButton("btnMouse")));
    QTRY_VERIFY(control->isVisible());
    QCOMPARE(control->findChild<QLabel *>(QStringLiteral("uartStatusLabel"))->text(),
             simB.portPath() + QStringLiteral(": connected"));
    QVERIFY(clickOn(control->findChild<QToolButton *>()));
    QTRY_VERIFY(ports->isEnabled());
    QCOMPARE(ports->currentText(), itemOf(simB));
    // Closed by its own button: the link was changed already, no second greeting.
    QVERIFY(clickOn(buttonNamed(control, QStringLiteral("X"))));
    QTRY_VERIFY(!control->isVisible());
    QVERIFY(sentinelArrived(simB));
    QCOMPARE(simB.helloCount(), 1);
}

void TstPanelsE2e::untouchedPanelSendsNoGreeting()
{
    openToolPanel();
    QVERIFY(clickOn(panelButton("btnMouse")));
    QTRY_VERIFY(A::mouseControl(*console) && A::mouseControl(*console)->isVisible());
    QVERIFY(clickOn(buttonNamed(A::mouseControl(*console), QStringLiteral("X"))));
    QTRY_VERIFY(!A::mouseControl(*console)->isVisible());
    QVERIFY(sentinelArrived(simA));
    QCOMPARE(simA.helloCount(), 1);
    QCOMPARE(simB.helloCount(), 0);
}

// The target here is a simulator on a thread of its own, so that its clock sees when each frame
// left the console.
// The device's clock when a button receives a mouse release.
class ReleaseStamp : public QObject
{
public:
    ReleaseStamp(QWidget *button, const DeviceSimulator &device)
        : m_device(device)
    {
        button->installEventFilter(this);
    }
    qint64 ns = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ns = m_device.clockNs();
        return false;
    }

private:
    const DeviceSimulator &m_device;
};

void TstPanelsE2e::keyboardTypesWhileTheConsoleKeepsTheInput()
{
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console->getCurrentDeviceDid());
    QVERIFY(uart->openSerialPort(target.sim->portPath(), DEFAULT_BAUD_RATE));

    openToolPanel();
    QVERIFY(clickOn(console->findChild<QPushButton *>(QStringLiteral("btnKeyboard"))));
    QTRY_VERIFY(A::softKeyboard(*console) && A::softKeyboard(*console)->isVisible());
    NewSoftKeyboard *keyboard = A::softKeyboard(*console);
    const QPoint centre = console->mapToGlobal(QPoint(console->width() / 2, console->height() / 2));
    QTRY_COMPARE(keyboard->pos(), QPoint(centre.x() - keyboard->width() / 2, panelBottom(A::flowPanel(*console))));
    QTRY_VERIFY(console->hasFocus());

    struct Key
    {
        const char *text;
        int usage;
    };
    const Key keys[] = {{"Q", 0x14}, {"Enter", 0x28}, {"Space", 0x2C}, {"Backspace", 0x2A}, {"Tab", 0x2B}};
    int frames = 0;
    for (const Key &k : keys) {
        QVERIFY(clickOn(buttonNamed(keyboard, QString::fromLatin1(k.text))));
        frames += 2;
        QVERIFY2(QTest::qWaitFor([&] { return target.keyFrames.load() >= frames; }, 3000), k.text);
        QCOMPARE(statesOf(target.keyboard()).mid(frames - 2), (States{{0, k.usage}, {0, 0}}));
        QVERIFY(console->hasFocus());
        QCOMPARE(QGuiApplication::focusWindow(), host->windowHandle());
    }

    // The sequence is written while the button handles its release: from that moment to the
    // last frame at the device, on the device's clock, the pauses are all inside.
    QPushButton *button = buttonNamed(keyboard, QStringLiteral("CTRL+ALT+DEL"));
    ReleaseStamp released(button, *target.sim);
    QVERIFY(clickOn(button));
    QVERIFY(QTest::qWaitFor([&] { return target.keyFrames.load() >= frames + 6; }, 3000));
    const std::vector<KeyboardFrame> all = target.keyboard();
    const std::vector<KeyboardFrame> six(all.begin() + frames, all.end());
    QCOMPARE(statesOf(six), (States{{0x01, 0}, {0x05, 0}, {0x05, 0x4C}, {0x05, 0}, {0x01, 0}, {0, 0}}));
    QVERIFY(released.ns > 0);
    QVERIFY2(six.back().receivedNs - released.ns >= 60 * 1000000LL,
             qPrintable(QString::number((six.back().receivedNs - released.ns) / 1e6)));
    QVERIFY(console->hasFocus());
    QCOMPARE(int(six.back().modifiers), 0);
    QCOMPARE(six.back().keys, QList<quint8>(6, 0));   // nothing left pressed

    QVERIFY(clickOn(console->findChild<QPushButton *>(QStringLiteral("btnKeyboard"))));
    QTRY_VERIFY(!keyboard->isVisible());
    uart->closeSerialPort();
}

void TstPanelsE2e::settingsDialogUnderThePanel()
{
    openToolPanel();
    QWidget *panel = A::flowPanel(*console);
    const QPoint anchor = panel->mapToGlobal(QPoint(panel->width() / 2, panel->height()));
    QPoint shownAt;
    bool seen = false;
    QTimer probe;   // runs inside the dialog's modal loop
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<ParamControlDialog *>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        shownAt = dialog->pos();
        QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    });
    probe.start();
    QVERIFY(clickOn(panelButton("btnSettings")));
    QTRY_VERIFY(seen);
    QCOMPARE(shownAt, QPoint(anchor.x() - 260, anchor.y()));
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

ZV_TEST_MAIN(TstPanelsE2e)
#include "tst_panels_e2e.moc"
