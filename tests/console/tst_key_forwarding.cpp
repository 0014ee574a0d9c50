// Key forwarding of the console to the simulated device: Qt key events, the input gate, the
// release of held keys when the console loses the input, the on-screen keyboard's texts, pasted
// text, the window's key capture, and what reaches the log.
#include <QtTest>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "input_test_support.h"
#include "platform/gui/key_layer_fake.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;
using States = QList<QPair<int, int>>;

// Scripts of key events, on-screen key texts and clipboard text go into a console widget, and the
// keyboard frames recorded by a simulated device on a serial link are compared with the expected
// ones. init() gives each test a focused console with an open link, and the tests then take away a
// condition such as the device id, the port or the focus. Frames are compared as pairs of modifier
// byte and first key slot. They arrive asynchronously, so tests wait for a count, and many then
// call inputArrived() before checking that nothing extra came.
Q_DECLARE_METATYPE(States)

namespace {

// A name missing from the table yields 0, the default of QHash::value(), and sendKeys() still
// sends an event with that key code.
int keyNamed(const QString &name)
{
    static const QHash<QString, int> keys{
        {QStringLiteral("Shift"), Qt::Key_Shift},   {QStringLiteral("Control"), Qt::Key_Control},
        {QStringLiteral("Alt"), Qt::Key_Alt},       {QStringLiteral("AltGr"), Qt::Key_AltGr},
        {QStringLiteral("Super"), Qt::Key_Super_L}, {QStringLiteral("A"), Qt::Key_A},
        {QStringLiteral("C"), Qt::Key_C},           {QStringLiteral("Q"), Qt::Key_Q},
        {QStringLiteral("Space"), Qt::Key_Space},   {QStringLiteral("Escape"), Qt::Key_Escape},
        {QStringLiteral("Delete"), Qt::Key_Delete}, {QStringLiteral("F5"), Qt::Key_F5},
    };
    return keys.value(name);
}

// AltGr falls to the default, so its events carry no modifier bit and the console must recognise
// the key code itself, as the row "altgr is alt" expects.
Qt::KeyboardModifier modifierOf(int key)
{
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Super_L: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

// Sends key events as X11 delivers them: "+K" press, "-K" release, "*K" auto-repeated press,
// "~K" auto-repeated release; the modifiers are those of the modifier keys held.
void sendKeys(QWidget *target, const QString &script)
{
    // Cleared on every call, so modifiers do not carry over from one script to the next: a script
    // of releases alone, such as "-A -Shift", sends its events without modifiers.
    static Qt::KeyboardModifiers held;
    held = {};
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar op = token.at(0);
        const int key = keyNamed(token.mid(1));
        const bool press = op == QLatin1Char('+') || op == QLatin1Char('*');
        const bool repeat = op == QLatin1Char('*') || op == QLatin1Char('~');
        // The modifier is added before its press is sent and dropped only after its release, so
        // both events carry it: in "+Shift +A -A -Shift" all four events have ShiftModifier.
        if (press)
            held |= modifierOf(key);
        // Only letters carry text, and it stays lower case under Shift, so a held Shift shows in
        // the modifiers alone.
        const QString text = (key >= Qt::Key_A && key <= Qt::Key_Z) ? QString(QChar(key)).toLower() : QString();
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, held, text, repeat);
        // sendEvent() delivers synchronously, so log lines written while the event is handled can
        // be checked as soon as sendKeys() returns.
        QCoreApplication::sendEvent(target, &event);
        if (!press)
            held &= ~modifierOf(key);
    }
}

}   // namespace

class TstKeyForwarding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyEventsBecomeFrames_data();
    void keyEventsBecomeFrames();
    void keysNeedDeviceLinkAndInput_data();
    void keysNeedDeviceLinkAndInput();
    void keyPassReportsFailedWrite();
    void linkLossIsShownAtOnce();
    void keyEventsPassTheKeyLayer();
    void losingInputReleasesHeldKeys();
    void losingInputWithNothingHeldWritesNothing();
    void keysLetGoWhileTheLinkIsDownStayUp_data();
    void keysLetGoWhileTheLinkIsDownStayUp();
    void onScreenKeys_data();
    void onScreenKeys();
    void ctrlAltDelIsTimedSequence_data();
    void ctrlAltDelIsTimedSequence();
    void pastedTextIsTyped();
    void unsentKeyIsCapturedAtTheWindow();
    void escapeInFullScreen();
    void keysReachTheLogOnlyWhenAllowed_data();
    void keysReachTheLogOnlyWhenAllowed();

private:
    std::unique_ptr<InputHost> host;
    // Declared after host, so even without cleanup() it is destroyed before the console it was
    // started on.
    std::unique_ptr<LinkedDevice> device;
    // This pointer and the next are taken from host and are valid only from init() until cleanup()
    // resets it.
    QLineEdit *other = nullptr;
    OrbelVideo *console = nullptr;
};

void TstKeyForwarding::init()
{
    qunsetenv("ZAVRION_DEBUG_KEYS");
    // This state lives outside the fixture's objects, so rebuilding host and device would not
    // reset it between tests.
    ch9329_reset_state();
    host = std::make_unique<InputHost>();
    console = host->console;
    other = host->addSecondFocusTarget();
    host->show();
    // The window must be active before the console can take the keyboard focus, and both are
    // settled before the link starts, so each test begins with the input on the console.
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    device = std::make_unique<LinkedDevice>();
    QVERIFY(device->start(*console));
}

void TstKeyForwarding::cleanup()
{
    // The device goes first because it was started on the console that belongs to host.
    device.reset();
    host.reset();
    // Cleared here as well because a test that sets the variable may stop at a failed check, while
    // cleanup() still runs.
    qunsetenv("ZAVRION_DEBUG_KEYS");
}

void TstKeyForwarding::keyEventsBecomeFrames_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<States>("frames");   // (modifier byte, first key slot)
    QTest::newRow("letter") << "+A -A" << States{{0, 0x04}, {0, 0}};
    // Modifiers have a bit of their own and take no key slot: Shift gives (2, 0), A joins it as
    // (2, 4), and the two releases undo this in turn.
    QTest::newRow("shift then letter") << "+Shift +A -A -Shift" << States{{2, 0}, {2, 4}, {2, 0}, {0, 0}};
    QTest::newRow("ctrl+c is the target's ctrl") << "+Control +C -C -Control" << States{{1, 0}, {1, 6}, {1, 0}, {0, 0}};
    QTest::newRow("super is the gui key") << "+Super -Super" << States{{8, 0}, {0, 0}};
    QTest::newRow("alt") << "+Alt -Alt" << States{{4, 0}, {0, 0}};
    QTest::newRow("altgr is alt") << "+AltGr -AltGr" << States{{4, 0}, {0, 0}};
    QTest::newRow("ctrl+space") << "+Control +Space -Space -Control" << States{{1, 0}, {1, 0x2C}, {1, 0}, {0, 0}};
    // Five events make two frames: the three repeats in between change nothing on the target.
    QTest::newRow("held key sends one press") << "+A *A *A *A -A" << States{{0, 4}, {0, 0}};
    QTest::newRow("auto-repeated release not sent") << "+A ~A -A" << States{{0, 4}, {0, 0}};
}

void TstKeyForwarding::keyEventsBecomeFrames()
{
    QFETCH(QString, script);
    QFETCH(States, frames);
    sendKeys(console, script);
    // Waits for the expected number of frames only. inputArrived() on the next line comes before
    // the exact comparison, so that a surplus frame would be there to fail it.
    QVERIFY(waitForKeyboardFrames(device->sim, frames.size()));
    QVERIFY(inputArrived(*console, *device));
    QCOMPARE(keyStates(device->sim), frames);
    QVERIFY(device->sim.nothingPressed());
}

void TstKeyForwarding::keysNeedDeviceLinkAndInput_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("log");
    QTest::newRow("no device") << "no device"
                               << "设备DID为空，无法发送按键数据";
    QTest::newRow("port closed") << "port closed"
                                 << "串口未连接，无法发送按键数据 - 设备UART管理器状态: false";
    // This message speaks of the key release, so it is the "-A" half of the script that produces
    // it.
    QTest::newRow("console without input") << "no input"
                                           << "[键盘事件] 应用在后台，跳过按键释放处理";
}

void TstKeyForwarding::keysNeedDeviceLinkAndInput()
{
    QFETCH(QString, condition);
    QFETCH(QString, log);
    if (condition == QLatin1String("no device"))
        A::currentDeviceId(*console).clear();
    else if (condition == QLatin1String("port closed"))
        device->uart->closeSerialPort();
    else
        A::appActiveAndFocused(*console) = false;
    // Capture starts after the condition is broken, so messages from closing the port cannot
    // satisfy the check.
    LogCapture logs;
    sendKeys(console, QStringLiteral("+A -A"));
    QVERIFY(logs.contains(log));
    // The on-screen keyboard's path is refused as well.
    console->handleKeyboardInput(QStringLiteral("A"));
    QCOMPARE(console->key_pass(Qt::Key_A, 0), false);
    // Had a refused key been queued, reopening the port would let it through and the final check
    // for no frames would fail.
    if (condition == QLatin1String("port closed"))   // open again for the sentinel: nothing was kept for it
        QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    QVERIFY(inputArrived(*console, *device));
    QVERIFY(device->sim.keyboardFrames().isEmpty());
}

void TstKeyForwarding::keyPassReportsFailedWrite()
{
    device->sim.hangUp();
    // No event loop has run since the hang-up, so the port still reports itself open. The key
    // therefore passes the port check and it is the write that fails; waiting here would turn this
    // into the closed-port case.
    QVERIFY(device->uart->serialPort && device->uart->serialPort->isOpen());
    LogCapture logs;
    QCOMPARE(console->key_pass(Qt::Key_A, 0), false);
    QVERIFY(logs.contains(QStringLiteral("[UART] 键盘数据发送失败")));
    QVERIFY(!logs.contains(QStringLiteral("按键发送成功")));
}

// The peer hangs up: the status text follows the link at once, the loss is announced, and the first
// key refused while the link is down says so once.
void TstKeyForwarding::linkLossIsShownAtOnce()
{
    // Both calls come before the spies are created, so signals they cause are not counted.
    console->ensureUartInfoSignalConnected();
    console->updateWatermark();
    // Saved before the hang-up because the message checked below must name the lost port.
    const QString port = device->sim.portPath();
    QSignalSpy links(console, &OrbelVideo::uartStatusChanged);
    QSignalSpy messages(console, &OrbelVideo::statusBarMessageRequested);

    QElapsedTimer sinceHangUp;
    sinceHangUp.start();
    device->sim.hangUp();
    QVERIFY(links.wait(2000));
    // The wait above allows two seconds only to bound a failure; the signal itself must come
    // within 100 ms.
    QVERIFY2(sinceHangUp.elapsed() < 100, qPrintable(QString::number(sinceHangUp.elapsed())));
    QCOMPARE(links.at(0), (QVariantList{false, QStringLiteral("UART: disconnected")}));
    QCOMPARE(messages.count(), 1);
    QVERIFY2(messages.at(0).at(0).toString().startsWith(QStringLiteral("设备串口 %1 已丢失（").arg(port)),
             qPrintable(messages.at(0).at(0).toString()));

    sendKeys(console, QStringLiteral("+A -A +B -B"));
    // Four refused key events add one message: the count goes from 1 to 2, and the on-screen key
    // below leaves it there.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("设备串口未连接，按键未发送"));
    console->handleKeyboardInput(QStringLiteral("C"));   // the on-screen keyboard's path too
    QCOMPARE(messages.count(), 2);
    QCOMPARE(links.count(), 1);

    // Back: the text follows the reopened link at once.
    QVERIFY(device->sim.start());
    qputenv(SerialPortCatalog::kExtraPortsVariable, (device->sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
    QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    // Nothing waits between opening the port and this check, so the signal must be emitted during
    // openSerialPort().
    QCOMPARE(links.count(), 2);
    QCOMPARE(links.at(1), (QVariantList{true, device->sim.portPath() + QStringLiteral(": connected")}));
}

// Qt's key events go through the platform's key layer and what it delivers later is sent; the
// on-screen keyboard and fixed sequences do not wait for it.
void TstKeyForwarding::keyEventsPassTheKeyLayer()
{
    QCOMPARE(A::keyLayer(*console).name(), QStringLiteral("direct"));   // offscreen: nothing held back
    auto owned = std::make_unique<FakeKeyLayer>();
    // Ownership moves to the console on the next line; this plain pointer stays usable only while
    // the console keeps the layer.
    FakeKeyLayer *layer = owned.get();
    A::setKeyLayer(*console, std::move(owned));

    sendKeys(console, QStringLiteral("+A -A"));
    // The layer has seen press and release, but only the press leads to a frame now; the release
    // stays held until releaseHeld().
    QCOMPARE(layer->seen.size(), 2);
    QVERIFY(waitForKeyboardFrames(device->sim, 1));
    console->handleKeyboardInput(QStringLiteral("B"));   // the sentinel: on-screen keys go at once
    QVERIFY(waitForKeyboardFrames(device->sim, 3));
    QCOMPARE(keyStates(device->sim), (States{{0, 0x04}, {0, 0x04}, {0, 0x04}}));   // B joined A, then left
    // The first slot is 0x04 in all three frames, so B is visible only in the second slot of the
    // middle frame.
    QCOMPARE(device->sim.keyboardFrames().at(1).keys.value(1), quint8(0x05));
    // Still 2, which shows that the on-screen key did not pass through the layer.
    QCOMPARE(layer->seen.size(), 2);

    QCOMPARE(layer->releaseHeld(), 1);
    QVERIFY(waitForKeyboardFrames(device->sim, 4));
    QCOMPARE(keyStates(device->sim).last(), qMakePair(0, 0));
    QVERIFY(device->sim.nothingPressed());
}

void TstKeyForwarding::losingInputReleasesHeldKeys()
{
    // A press that went out and a release that came after the console lost the input.
    sendKeys(console, QStringLiteral("+Shift +A"));
    QVERIFY(waitForKeyboardFrames(device->sim, 2));
    QVERIFY(!device->sim.nothingPressed());
    other->setFocus();
    QTRY_VERIFY(!console->hasFocus());
    // One frame lifts both keys: Shift and A took two frames to go down, and the third is already
    // (0, 0).
    QVERIFY(waitForKeyboardFrames(device->sim, 3));
    QCOMPARE(keyStates(device->sim).last(), qMakePair(0, 0));
    QVERIFY(device->sim.nothingPressed());

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    QCoreApplication::sendEvent(console, &release);
    QVERIFY(inputArrived(*console, *device));
    // A was released with the focus, so its late release must not write a second time, although
    // the event still carries ShiftModifier.
    QCOMPARE(device->sim.keyboardFrames().size(), 3);

    // Focus back: a new key starts from nothing held.
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    sendKeys(console, QStringLiteral("+C -C"));
    QVERIFY(waitForKeyboardFrames(device->sim, 5));
    // Skips the three frames already checked. The modifier byte is 0 in (0, 6), so the earlier
    // Shift did not survive the loss of focus.
    QCOMPARE(keyStates(device->sim).mid(3), (States{{0, 6}, {0, 0}}));
}

void TstKeyForwarding::losingInputWithNothingHeldWritesNothing()
{
    sendKeys(console, QStringLiteral("+A -A"));
    QVERIFY(waitForKeyboardFrames(device->sim, 2));
    other->setFocus();
    QTRY_VERIFY(!console->hasFocus());
    // Losing the focus and the application going inactive are both tried; with no key down,
    // neither may add an all-up frame to the two already recorded.
    A::applicationStateChanged(*console, Qt::ApplicationInactive);
    QVERIFY(inputArrived(*console, *device));
    QCOMPARE(device->sim.keyboardFrames().size(), 2);
}

void TstKeyForwarding::keysLetGoWhileTheLinkIsDownStayUp_data()
{
    QTest::addColumn<bool>("keyEvents");
    QTest::newRow("key events") << true;
    QTest::newRow("the key path of the hook and the on-screen keyboard") << false;
}

// The port went away with keys down and came back (the device replugged): the keys let go
// meanwhile are not pressed again by the next frame, and back on the lost port's path (the new
// pseudo-terminal may get the old one's number) the target is first told that they are up.
void TstKeyForwarding::keysLetGoWhileTheLinkIsDownStayUp()
{
    QFETCH(bool, keyEvents);
    sendKeys(console, QStringLiteral("+Shift +A"));
    QVERIFY(waitForKeyboardFrames(device->sim, 2));
    const QString lostPath = device->sim.portPath();
    device->sim.hangUp();
    // The console must have noticed the loss first, so that the releases below meet a link known
    // to be down.
    QTRY_VERIFY(!console->isDeviceUartConnected());
    if (keyEvents) {
        sendKeys(console, QStringLiteral("-A -Shift"));
    } else {
        // The call returns false because nothing can be sent, yet the release must still be
        // remembered, or A would show up again beside C.
        QVERIFY(!console->key_pass(Qt::Key_A, KEY_ACTION_RELEASE));
        QVERIFY(!console->key_pass(Qt::Key_Shift, KEY_ACTION_RELEASE));
    }

    QVERIFY(device->sim.start());
    qputenv(SerialPortCatalog::kExtraPortsVariable, (device->sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
    QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    // Cleared after the reopen, so the frames of the first "+Shift +A" are not compared again.
    device->sim.clearRecords();
    sendKeys(console, QStringLiteral("+C -C"));
    // Two is the smaller of the possible counts; on the old path a third frame leads, so
    // inputArrived() must follow before the list is read.
    QVERIFY(waitForKeyboardFrames(device->sim, 2));
    QVERIFY(inputArrived(*console, *device));
    States frames = keyStates(device->sim);
    // The all-up frame is due only on the lost port's path. Taking it off leaves the same
    // expectation for both cases; a Shift still counted as held would give (2, 6) instead of (0,
    // 6).
    if (device->sim.portPath() == lostPath)
        QCOMPARE(frames.takeFirst(), (QPair<int, int>{0, 0}));
    QCOMPARE(frames, (States{{0, 6}, {0, 0}}));
    QVERIFY(device->sim.nothingPressed());
}

void TstKeyForwarding::onScreenKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<States>("frames");
    QTest::newRow("letter A types a") << "A" << States{{0, 0x04}, {0, 0}};
    // On-screen texts name a key, not a character: "!" and "A" come without Shift, unlike pasted
    // text, where "!" is typed as Shift+1.
    QTest::newRow("! types 1") << "!" << States{{0, 0x1E}, {0, 0}};
    QTest::newRow("line feed is Return") << "\n" << States{{0, 0x28}, {0, 0}};
    QTest::newRow("backspace character") << "\b" << States{{0, 0x2A}, {0, 0}};
    QTest::newRow("tab character") << "\t" << States{{0, 0x2B}, {0, 0}};
    QTest::newRow("Enter") << "Enter" << States{{0, 0x28}, {0, 0}};
    QTest::newRow("Space") << "Space" << States{{0, 0x2C}, {0, 0}};
    QTest::newRow("fn+esc is gui+escape") << "fn+esc" << States{{8, 0}, {8, 0x29}, {8, 0}, {0, 0}};
    QTest::newRow("F5 sends nothing") << "F5" << States{};
    QTest::newRow("UP_ARROW sends nothing") << "UP_ARROW" << States{};
    QTest::newRow("two characters send nothing") << "ab" << States{};
    QTest::newRow("empty text sends nothing") << "" << States{};
}

void TstKeyForwarding::onScreenKeys()
{
    QFETCH(QString, text);
    QFETCH(States, frames);
    LogCapture logs;
    console->handleKeyboardInput(text);
    QVERIFY(waitForKeyboardFrames(device->sim, frames.size()));
    // For rows with no frames the wait above is met at once, so this call carries the check that
    // nothing was sent.
    QVERIFY(inputArrived(*console, *device));
    QCOMPARE(keyStates(device->sim), frames);
    // The message for an unhandled key must appear exactly when the row expects no frames, so a
    // key that is sent may not log it.
    QCOMPARE(logs.contains(QStringLiteral("[Keyboard] 未处理的特殊键")), frames.isEmpty());
}

void TstKeyForwarding::ctrlAltDelIsTimedSequence_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("port open") << true;
    QTest::newRow("port closed") << false;
}

void TstKeyForwarding::ctrlAltDelIsTimedSequence()
{
    QFETCH(bool, portOpen);
    if (!portOpen)
        device->uart->closeSerialPort();
    LogCapture logs;
    QElapsedTimer clock;
    clock.start();
    console->handleKeyboardInput(QStringLiteral("ctrl+alt+del"));
    // Measured right after the call returns, so the sequence blocks its caller for at least 60 ms.
    QVERIFY(clock.elapsed() >= 60);
    QVERIFY(logs.contains(QStringLiteral("[Keyboard] ctrl+alt+del组合键发送完成")));
    if (!portOpen) {
        // With the port closed all six steps are still attempted, each logging its own failure,
        // and the completion message checked above appears too. It reports the end of the
        // sequence, not its arrival.
        QCOMPARE(logs.count(QStringLiteral("[UART] 串口未连接，无法发送键盘数据")), 6);
        return;
    }
    QVERIFY(waitForKeyboardFrames(device->sim, 6));
    // The modifier byte builds up as Control 1, then Control and Alt 1 + 4 = 5; Delete is pressed
    // and released under both, then Alt and Control go up in reverse order.
    QCOMPARE(keyStates(device->sim), (States{{1, 0}, {5, 0}, {5, 0x4C}, {5, 0}, {1, 0}, {0, 0}}));
}

void TstKeyForwarding::pastedTextIsTyped()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("aB!\n"));
    console->pasteTextAsKeyEvents();
    const States typed{{0, 0},                                  // Meta released first
                       {0, 0x04}, {0, 0},                       // a
                       {2, 0},    {2, 0x05}, {2, 0}, {0, 0},    // Shift+B
                       {2, 0},    {2, 0x1E}, {2, 0}, {0, 0},    // Shift+1
                       {2, 0},    {2, 0x28}, {2, 0}, {0, 0}};   // Shift+Return
    // Fifteen frames: one at the start, two for the plain letter and four for each of the three
    // characters typed with Shift.
    QVERIFY(waitForKeyboardFrames(device->sim, typed.size()));
    QCOMPARE(keyStates(device->sim), typed);

    QGuiApplication::clipboard()->clear();
    LogCapture logs;
    console->pasteTextAsKeyEvents();
    QVERIFY(logs.contains(QStringLiteral("[key_pass] 剪贴板为空，跳过粘贴")));
}

void TstKeyForwarding::unsentKeyIsCapturedAtTheWindow()
{
    A::currentDeviceId(*console).clear();
    {
        LogCapture logs;
        sendKeys(console, QStringLiteral("+A"));
        // Two log lines for one press: the console refuses the key, and the window's capture tries
        // it again with the same result. The host's own counter stays at 0, so the key goes no
        // further.
        QCOMPARE(logs.count(QStringLiteral("设备DID为空，无法发送按键数据")), 2);
        QCOMPARE(host->keyPresses, 0);
    }
    // Without the input the window's capture leaves the key to the window.
    A::appActiveAndFocused(*console) = false;
    // The first capture ended with its block, so this one sees only the second press.
    LogCapture logs;
    sendKeys(console, QStringLiteral("+A"));
    QVERIFY(logs.contains(QStringLiteral("[Window Key Capture] 应用不在前台，不处理按键事件")));
    // The device id is still empty here; only the lost input makes the difference, and the press
    // now reaches the host.
    QCOMPARE(host->keyPresses, 1);
}

void TstKeyForwarding::escapeInFullScreen()
{
    // Only the flag is set, and the window stays as it is, so the test covers the choice made for
    // Escape and not the switch to full screen.
    A::fullScreenActive(*console) = true;
    device->uart->closeSerialPort();
    {
        LogCapture logs;
        sendKeys(console, QStringLiteral("+Escape"));
        QVERIFY(logs.contains(QStringLiteral("  ESC in fullscreen: Passing to base class.")));
    }
    QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    LogCapture logs;
    sendKeys(console, QStringLiteral("+Escape -Escape"));
    QVERIFY(waitForKeyboardFrames(device->sim, 2));
    // With the link open, Escape belongs to the target even in full screen: it goes out as 0x29
    // and the branch for the base class is not taken.
    QVERIFY(!logs.contains(QStringLiteral("ESC in fullscreen")));
    QCOMPARE(keyStates(device->sim).mid(0, 2), (States{{0, 0x29}, {0, 0}}));
}

void TstKeyForwarding::keysReachTheLogOnlyWhenAllowed_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("key logging off") << false;
    QTest::newRow("key logging on") << true;
}

void TstKeyForwarding::keysReachTheLogOnlyWhenAllowed()
{
    QFETCH(bool, allowed);
    // The console was built in init() with the variable unset, so the setting must be read later
    // than construction for the "on" row to pass.
    if (allowed)
        qputenv("ZAVRION_DEBUG_KEYS", "1");
    LogCapture logs;
    sendKeys(console, QStringLiteral("+Q -Q"));          // Q is 0x51, usage 0x14
    console->handleKeyboardInput(QStringLiteral("Z"));   // 0x5a
    console->handleKeyboardInput(QStringLiteral("UP_ARROW"));
    QGuiApplication::clipboard()->setText(QStringLiteral("Secret9"));
    console->pasteTextAsKeyEvents();
    // Q and Z give two frames each; the pasted text adds more, which this test does not count.
    QVERIFY(waitForKeyboardFrames(device->sim, 4));

    // The same key is searched for in several spellings, since different log lines print it
    // differently: Q appears as 0x51 and as key=81, its decimal form.
    const QStringList secrets{QStringLiteral("0x51"),     QStringLiteral("Text: 'q'"), QStringLiteral("0x5a"),
                              QStringLiteral("UP_ARROW"), QStringLiteral("Secret9"),   QStringLiteral("57 AB"),
                              QStringLiteral("key=81")};
    // The comparison works both ways: with logging off no entry may appear, and with it on each
    // must, so an entry that no longer matches the log's wording fails instead of passing
    // unnoticed.
    for (const QString &secret : secrets)
        QVERIFY2(logs.contains(secret) == allowed, qPrintable(secret));
    // The outcome is logged either way.
    QVERIFY(logs.contains(QStringLiteral("按键发送成功 - 按下")));
    // The length of "Secret9" is logged in both rows, while the text itself depends on the
    // setting.
    QVERIFY(logs.contains(QStringLiteral("[key_pass] 开始模拟粘贴文本，长度: 7")));
}

ZV_TEST_MAIN(TstKeyForwarding)
#include "tst_key_forwarding.moc"
