// Keys and mouse end to end under Xvfb: real input from XTEST (xdotool without --window) into the
// console's window, through the console and the system keyboard hook, to the simulated device.
#include <QtTest>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

#include <xcb/xcb.h>

#include "console/keyboard_hook.h"
#include "env/machine_load.h"
#include "platform/gui/key_layer_x11.h"
#include "platform/gui/keyboard_tap.h"
#include "input_test_support.h"
#include "other_application.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;
using States = QList<QPair<int, int>>;

Q_DECLARE_METATYPE(States)

namespace {

bool xdotool(const QString &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) == 0;
}

// Runs xdotool while the console's thread is held, then holds it a little longer so that every
// X event of the run has been read before the console handles the first: they reach it together.
bool xdotoolBurst(const QString &args)
{
    const bool ok = xdotool(args);
    QThread::msleep(50);
    return ok;
}

// The display's keyboard layout changed for a while. The display is the test environment's, which
// the tests after this one use too, so its keyboard map is kept in a file and put back.
class KeyboardLayout
{
public:
    explicit KeyboardLayout(const QString &layout)
    {
        if (layout.isEmpty() || !m_dir.isValid())
            return;
        m_saved = m_dir.filePath(QStringLiteral("keymap.xkb"));
        m_ok = xkbcomp({display(), m_saved}) && QProcess::execute(QStringLiteral("setxkbmap"), {layout}) == 0;
    }
    ~KeyboardLayout()
    {
        if (!m_saved.isEmpty())
            xkbcomp({m_saved, display()});
    }
    bool ok() const { return m_saved.isEmpty() || m_ok; }

private:
    static QString display() { return qEnvironmentVariable("DISPLAY"); }
    static bool xkbcomp(const QStringList &args)
    {
        return QProcess::execute(QStringLiteral("xkbcomp"), QStringList{QStringLiteral("-w0")} + args) == 0;
    }

    QTemporaryDir m_dir;
    QString m_saved;
    bool m_ok = false;
};

QString at(const QPoint &global)
{
    return QStringLiteral("%1 %2").arg(global.x()).arg(global.y());
}

// A window of the test's own on the console's connection to the X server, whose property changes
// come back as notices in the order of everything else the server sends that connection.
class XFence : public QAbstractNativeEventFilter
{
public:
    XFence()
    {
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return;
        static constexpr char kAtom[] = "_ZV_TEST_FENCE";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof kAtom - 1, kAtom), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        if (!atom || !screen) {
            std::free(atom);
            return;
        }
        m_atom = atom->atom;
        std::free(atom);
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
        qApp->installNativeEventFilter(this);
    }
    ~XFence() override
    {
        if (!m_window)
            return;
        qApp->removeNativeEventFilter(this);
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    // Sends a change and returns once Qt has handled its notice and the turn of the loop that did.
    bool pass()
    {
        if (!m_window)
            return false;
        const quint64 fence = ++m_sent;
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atom, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        return QTest::qWaitFor([this, fence] { return m_answered >= fence; }, 5000);
    }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window != m_window || notify->atom != m_atom)
            return false;
        ++m_answered;
        return true;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_atom = 0;
    quint64 m_sent = 0;
    quint64 m_answered = 0;
};

bool nextLoopTurn()
{
    QTimer turn;
    turn.setSingleShot(true);
    QSignalSpy turned(&turn, &QTimer::timeout);
    turn.start(0);
    return turned.wait(1000);
}

}   // namespace

class TstInputE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysArrive_data();
    void keysArrive();
    void altTabKeepsTabFromBoth();
    void keysRefusedWhileAnotherWindowHasFocus();
    void nothingLeftPressedAfterFocusMovesAway();
    void keyLetGoThroughTheHookIsPressedAgain();
    void keysStayWithAnotherWidgetAfterTheProgramIsBack();
    void tenQuickMovesGiveOneFrame();
    void clicksAndWheelInOrder();
    void dragEndsWithButtonUp_data();
    void dragEndsWithButtonUp();
    void heldKeyIsOnePressUnderLoad_data();
    void heldKeyIsOnePressUnderLoad();
    void heldTabTakenByTheHookStaysDownUnderLoad();
    void fastDoubleTapIsTwoPresses();

private:
    // Target position 0..4096 of a console point (960 x 540 console over 1920 x 1080).
    QList<int> frame(int buttons, const QPoint &local, int wheel = 0) const
    {
        return {buttons, absolute(local.x() * 2, 1920), absolute(local.y() * 2, 1080), wheel};
    }
    QString globalOf(const QPoint &local) const { return at(console->mapToGlobal(local)); }
    bool xInputHandled();
    States holdKey(const QString &key);
    bool inputArrived() { return xInputHandled() && zvtest::inputArrived(*console, *device); }

    std::unique_ptr<InputHost> host;
    std::unique_ptr<LinkedDevice> device;
    std::unique_ptr<XFence> fence;
    OrbelVideo *console = nullptr;
};

// The X sentinel. xdotool waits for the server before it exits, so the first notice comes behind
// every event of its input, and Qt hands those to its windows in the turn of the loop that handles
// the notice. A key release the key layer holds meanwhile waits for the answer to a fence it sent
// then; the second change, sent after that fence on the same connection, is answered after it, and
// the release goes on at the next turn, which a zero timer started after the second notice follows.
bool TstInputE2e::xInputHandled()
{
    return fence->pass() && fence->pass() && nextLoopTurn();
}

// The key held for 2 s through XTEST, then b typed as the sentinel: the key states the device read,
// up to the sentinel's release; none when the sentinel did not come or xdotool failed. Not run to
// its end first: a held key's repeats come apart only while the console's loop runs.
States TstInputE2e::holdKey(const QString &key)
{
    device->sim.clearRecords();
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
               QStringLiteral("keydown %1 sleep 2 keyup %1 key b").arg(key).split(QLatin1Char(' ')));
    const bool sentinel = QTest::qWaitFor(
        [&] {
            const States states = keyStates(device->sim);
            return states.size() >= 2 && states.at(states.size() - 2).second == 0x05 && states.last().second == 0;
        },
        5000);
    const bool ran = (tool.state() == QProcess::NotRunning || tool.waitForFinished(5000)) && tool.exitCode() == 0;
    return sentinel && ran ? keyStates(device->sim) : States();
}

void TstInputE2e::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

void TstInputE2e::init()
{
    ch9329_reset_state();
    fence = std::make_unique<XFence>();
    host = std::make_unique<InputHost>();
    console = host->console;
    host->move(40, 40);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    host->activateWindow();
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    QTRY_VERIFY(QGuiApplication::applicationState() == Qt::ApplicationActive);
    QVERIFY(keyboardHookTapActive());
    QVERIFY(keyboardTapBackend().isEnabled());
    QCOMPARE(console->getActualVideoDisplayRect(), QRect(0, 0, 960, 540));
    device = std::make_unique<LinkedDevice>();
    QVERIFY(device->start(*console));
}

void TstInputE2e::cleanup()
{
    xdotool(QStringLiteral("keyup alt keyup shift keyup ctrl mouseup 1"));
    device.reset();
    host.reset();
    fence.reset();
}

void TstInputE2e::keysArrive_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<States>("frames");    // (modifier byte, first key slot)
    QTest::addColumn<QString>("layout");   // the display's keyboard layout; empty: as it is
    QTest::newRow("typed word") << "type --delay 5 hello"
                                << States{{0, 0x0B}, {0, 0},    {0, 0x08}, {0, 0},    {0, 0x0F},
                                          {0, 0},    {0, 0x0F}, {0, 0},    {0, 0x12}, {0, 0}}
                                << QString();
    QTest::newRow("shift+letter") << "keydown shift key a keyup shift" << States{{2, 0}, {2, 0x04}, {2, 0}, {0, 0}}
                                  << QString();
    QTest::newRow("ctrl+c") << "keydown ctrl key c keyup ctrl" << States{{1, 0}, {1, 0x06}, {1, 0}, {0, 0}}
                            << QString();
    QTest::newRow("super") << "key super" << States{{8, 0}, {0, 0}} << QString();
    QTest::newRow("shift released first") << "key shift+a" << States{{2, 0}, {2, 0x04}, {0, 0x04}, {0, 0}} << QString();
    QTest::newRow("ctrl+space") << "keydown ctrl key space keyup ctrl" << States{{1, 0}, {1, 0x2C}, {1, 0}, {0, 0}}
                                << QString();
    QTest::newRow("tab") << "key Tab" << States{{0, 0x2B}, {0, 0}} << QString();
    // A modifier that goes down after the key does not keep the key's release from the target.
    QTest::newRow("tab, then alt") << "keydown Tab keydown alt keyup Tab keyup alt"
                                   << States{{0, 0x2B}, {4, 0x2B}, {4, 0}, {0, 0}} << QString();
    QTest::newRow("space, then super") << "keydown space keydown super keyup space keyup super"
                                       << States{{0, 0x2C}, {8, 0x2C}, {8, 0}, {0, 0}} << QString();
    // A German layout makes Shift+7 '/': the key's release lets go of what its press sent, though
    // Shift changed in between.
    const QString de = QStringLiteral("de");
    QTest::newRow("de: shift, 7, shift up first")
        << "keydown shift keydown 7 keyup shift keyup 7" << States{{2, 0}, {2, 0x38}, {0, 0x38}, {0, 0}} << de;
    QTest::newRow("de: 7, then shift") << "keydown 7 keydown shift keyup 7 keyup shift"
                                       << States{{0, 0x24}, {2, 0x24}, {2, 0}, {0, 0}} << de;
}

void TstInputE2e::keysArrive()
{
    QFETCH(QString, keys);
    QFETCH(States, frames);
    QFETCH(QString, layout);
    const KeyboardLayout keyboard(layout);
    QVERIFY(keyboard.ok());
    QVERIFY(xInputHandled());   // the console has the new keyboard map
    QVERIFY(xdotool(keys));
    QVERIFY(waitForKeyboardFrames(device->sim, frames.size()));
    QVERIFY(inputArrived());
    QCOMPARE(keyStates(device->sim), frames);
    QVERIFY(device->sim.nothingPressed());
    QVERIFY(console->hasFocus());
}

// The hook keeps Alt+Tab from the desktop and does not send its Tab; Alt itself travels as a key.
void TstInputE2e::altTabKeepsTabFromBoth()
{
    QVERIFY(xdotool(QStringLiteral("keydown alt key Tab key Tab keyup alt")));
    QVERIFY(waitForKeyboardFrames(device->sim, 2));
    QVERIFY(inputArrived());
    QCOMPARE(keyStates(device->sim), (States{{4, 0}, {0, 0}}));
    QVERIFY(!anyKeyIs(device->sim, 0x2B));
    QVERIFY(console->hasFocus());
}

void TstInputE2e::keysRefusedWhileAnotherWindowHasFocus()
{
    // A window of the console's own application...
    QWidget window;
    auto *edit = new QLineEdit(&window);
    window.setGeometry(1100, 300, 300, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTRY_VERIFY(!console->hasFocus());
    QTRY_VERIFY(!keyboardHookTapActive());
    QVERIFY(xdotool(QStringLiteral("type --delay 5 abc")));
    QTRY_COMPARE(edit->text(), QStringLiteral("abc"));
    QVERIFY(inputArrived());
    QVERIFY(device->sim.keyboardFrames().isEmpty());

    // ...and of another application.
    OtherApplication other;
    QVERIFY(other.start(QStringLiteral("300x120+1400+50")));
    QVERIFY(xdotool(QStringLiteral("windowfocus --sync ") + other.windowId));
    QTRY_VERIFY(QGuiApplication::applicationState() != Qt::ApplicationActive);
    QVERIFY(xdotool(QStringLiteral("type --delay 5 xyz")));
    QVERIFY(inputArrived());
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    QVERIFY(device->sim.keyboardFrames().isEmpty());
}

// Alt went down on the target, then the focus went to another application (as Alt+Tab does
// under a window manager), with a mouse button held as well.
void TstInputE2e::nothingLeftPressedAfterFocusMovesAway()
{
    OtherApplication other;
    QVERIFY(other.start(QStringLiteral("300x120+1400+50")));
    host->activateWindow();
    QTRY_VERIFY(console->hasFocus());
    QTRY_VERIFY(keyboardHookTapActive());
    device->sim.clearRecords();

    QVERIFY(xdotool(QStringLiteral("mousemove ") + globalOf({300, 200})
                    + QStringLiteral(" keydown alt keydown shift keydown a mousedown 1")));
    QTRY_COMPARE(int(device->sim.heldModifiers()), 0x06);
    QTRY_COMPARE(int(device->sim.heldButtons()), 0x01);
    QVERIFY(anyKeyIs(device->sim, 0x04));

    QVERIFY(xdotool(QStringLiteral("windowfocus --sync ") + other.windowId));
    QTRY_VERIFY(!console->hasFocus());
    QTRY_VERIFY(device->sim.nothingPressed());
    QCOMPARE(int(device->sim.heldButtons()), 0);
    const int keyFrames = device->sim.keyboardFrames().size();

    QVERIFY(xdotool(QStringLiteral("keyup a keyup shift keyup alt mouseup 1")));
    QVERIFY(inputArrived());
    QCOMPARE(device->sim.keyboardFrames().size(), keyFrames);
    QVERIFY(device->sim.nothingPressed());
    QCOMPARE(int(device->sim.heldButtons()), 0);

    // A key let go elsewhere is up for the console too: pressed again here, it goes out.
    QVERIFY(xdotool(QStringLiteral("windowfocus --sync ") + QString::number(host->winId())));
    QTRY_VERIFY(console->hasFocus());
    device->sim.clearRecords();
    QVERIFY(xdotool(QStringLiteral("key a")));
    QVERIFY(inputArrived());
    QCOMPARE(keyStates(device->sim), (States{{0, 0x04}, {0, 0}}));
}

// Ctrl went down while Space was held: the hook takes Space's next repeat, Ctrl+Space, and so its
// release. Space is up for the console too: pressed again, it goes out.
void TstInputE2e::keyLetGoThroughTheHookIsPressedAgain()
{
    QCOMPARE(A::keyLayer(*console).name(), QStringLiteral("x11-detectable-repeat"));
    QVERIFY(xdotool(QStringLiteral("keydown space sleep 1 keydown ctrl sleep 1 keyup space keyup ctrl")));
    QVERIFY(inputArrived());
    QVERIFY(device->sim.nothingPressed());
    device->sim.clearRecords();

    QVERIFY(xdotool(QStringLiteral("key space")));
    QVERIFY(inputArrived());
    QCOMPARE(keyStates(device->sim), (States{{0, 0x2C}, {0, 0}}));
}

// The input was in another widget of the console's window when the user went to another
// application and came back: what is typed there stays there, none of it reaches the target.
void TstInputE2e::keysStayWithAnotherWidgetAfterTheProgramIsBack()
{
    QLineEdit *edit = host->addSecondFocusTarget();
    QTRY_VERIFY(console->isVisible() && edit->isVisible());   // the console takes the focus when shown
    QTRY_VERIFY(console->hasFocus());
    OtherApplication other;
    QVERIFY(other.start(QStringLiteral("300x120+1400+50")));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTRY_VERIFY(!keyboardHookTapActive());

    QVERIFY(xdotool(QStringLiteral("windowfocus --sync ") + other.windowId));
    QTRY_VERIFY(QGuiApplication::applicationState() != Qt::ApplicationActive);
    QVERIFY(xdotool(QStringLiteral("windowfocus --sync ") + QString::number(host->winId())));
    QTRY_VERIFY(QGuiApplication::applicationState() == Qt::ApplicationActive);
    QTRY_VERIFY(edit->hasFocus());
    QTest::qWait(1000);   // past the hook's resumption after an activation
    device->sim.clearRecords();

    QVERIFY(xdotool(QStringLiteral("keydown ctrl key space keyup ctrl key Tab")));
    QVERIFY(inputArrived());
    QVERIFY(!anyKeyIs(device->sim, 0x2C));
    QVERIFY(!anyKeyIs(device->sim, 0x2B));
    QVERIFY(device->sim.nothingPressed());
}

void TstInputE2e::tenQuickMovesGiveOneFrame()
{
    QVERIFY(xdotool(QStringLiteral("mousemove ") + globalOf({100, 100})));
    QVERIFY(waitForMouseFrames(device->sim, 1));
    QVERIFY(inputArrived());
    device->sim.clearRecords();

    QString moves;
    for (int i = 1; i <= 10; ++i)
        moves += QStringLiteral("mousemove ") + globalOf({100 + 7 * i, 100 + 3 * i}) + QLatin1Char(' ');
    QVERIFY(xdotoolBurst(moves));
    QVERIFY(waitForMouseFrames(device->sim, 1));
    QVERIFY(inputArrived());
    QCOMPARE(framesOf(device->sim), (Frames{frame(0, {170, 130})}));
}

void TstInputE2e::clicksAndWheelInOrder()
{
    const QPoint p(480, 270);
    QVERIFY(xdotool(QStringLiteral("mousemove ") + globalOf(p)));
    QVERIFY(waitForMouseFrames(device->sim, 1));
    QVERIFY(inputArrived());
    device->sim.clearRecords();

    QVERIFY(xdotool(QStringLiteral("click 1 sleep 0.3 click --repeat 2 --delay 60 1 sleep 0.3 click 4 click 5")));
    QVERIFY(waitForMouseFrames(device->sim, 8));
    QVERIFY(inputArrived());
    QCOMPARE(framesOf(device->sim),
             (Frames{frame(1, p), frame(0, p),                             // click
                     frame(1, p), frame(0, p), frame(1, p), frame(0, p),   // double click
                     frame(0, p, 0x01), frame(0, p, 0xFF)}));              // wheel away, towards
}

void TstInputE2e::dragEndsWithButtonUp_data()
{
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QPoint>("sentEnd");   // where the release reaches the target
    QTest::newRow("inside the picture") << QPoint(400, 300) << QPoint(400, 300);
    QTest::newRow("outside the picture") << QPoint(1100, 300) << QPoint(959, 300);
}

void TstInputE2e::dragEndsWithButtonUp()
{
    QFETCH(QPoint, end);
    QFETCH(QPoint, sentEnd);
    const QPoint start(200, 200);
    QVERIFY(xdotool(QStringLiteral("mousemove ") + globalOf(start)));
    QVERIFY(waitForMouseFrames(device->sim, 1));
    QVERIFY(inputArrived());
    device->sim.clearRecords();

    // Press, two moves and the release in one burst: the release meets a pending move.
    QVERIFY(xdotoolBurst(QStringLiteral("mousedown 1 mousemove ") + globalOf({300, 250}) + QStringLiteral(" mousemove ")
                         + globalOf(end) + QStringLiteral(" mouseup 1")));
    QTRY_VERIFY(!device->sim.mouseFrames().isEmpty() && device->sim.mouseFrames().last().buttons == 0);
    QVERIFY(inputArrived());
    const Frames frames = framesOf(device->sim);
    QCOMPARE(frames.first(), frame(1, start));
    QCOMPARE(frames.last(), frame(0, sentEnd));
    for (int i = 1; i + 1 < frames.size(); ++i)
        QCOMPARE(frames[i][0], 1);   // moves carry the held button, none after the release
    QCOMPARE(int(device->sim.heldButtons()), 0);
}

// The X server repeats a held key as presses alone once the key layer has asked for it, or else as
// release and press pairs, of which Qt marks some as repeats and some not under load. At the device
// every hold is one press and one release, either way.
void TstInputE2e::heldKeyIsOnePressUnderLoad_data()
{
    QTest::addColumn<bool>("heldBack");
    QTest::newRow("repeats as presses") << false;
    QTest::newRow("repeats as pairs, releases held back") << true;
}

void TstInputE2e::heldKeyIsOnePressUnderLoad()
{
    QFETCH(bool, heldBack);
    if (heldBack)
        A::setKeyLayer(*console, std::make_unique<X11KeyRepeatLayer>(X11KeyRepeatLayer::Repeats::HeldBack));
    QCOMPARE(A::keyLayer(*console).name(),
             heldBack ? QStringLiteral("x11-release-holdback") : QStringLiteral("x11-detectable-repeat"));
    const QString repeatDropped = QStringLiteral("[键盘事件] 自动重复的按键，不发送");
    LogCapture logs;
    MachineLoad load(15);
    QCOMPARE(load.processes(), 15);
    for (int hold = 0; hold < 20; ++hold)
        QCOMPARE(holdKey(QStringLiteral("a")), (States{{0, 0x04}, {0, 0}, {0, 0x05}, {0, 0}}));
    // The X server did repeat the held key: those pairs were dropped, not missing.
    QVERIFY2(logs.count(repeatDropped) >= 20 * 10, qPrintable(QString::number(logs.count(repeatDropped))));
}

// Tab goes to the target through the system keyboard hook, not the key layer: held, the target
// holds it down from its press to its release, with none let go between.
void TstInputE2e::heldTabTakenByTheHookStaysDownUnderLoad()
{
    QCOMPARE(A::keyLayer(*console).name(), QStringLiteral("x11-detectable-repeat"));
    MachineLoad load(15);
    QCOMPARE(load.processes(), 15);
    for (int hold = 0; hold < 5; ++hold) {
        States states = holdKey(QStringLiteral("Tab"));
        QVERIFY(states.size() >= 4);
        QCOMPARE(states.mid(states.size() - 3), (States{{0, 0}, {0, 0x05}, {0, 0}}));
        states.resize(states.size() - 3);
        QCOMPARE(States(states.size(), {0, 0x2B}), states);
    }
}

void TstInputE2e::fastDoubleTapIsTwoPresses()
{
    QVERIFY(xdotool(QStringLiteral("key --delay 30 a a key b")));
    QVERIFY(waitForKeyboardFrames(device->sim, 6));
    QCOMPARE(keyStates(device->sim), (States{{0, 0x04}, {0, 0}, {0, 0x04}, {0, 0}, {0, 0x05}, {0, 0}}));
}

ZV_TEST_MAIN(TstInputE2e)
#include "tst_input_e2e.moc"
