// The keyboard hook over a fake tap: one tap at a time, the owner forgotten when the console
// goes, the watchdog's repair and restart, the accessibility box, and the rules applied to the
// keys Qt delivers to the console's window.
#include "console/keyboard_hook.h"
#include "hook_client_test_support.h"
#include "platform/gui/keyboard_tap_fake.h"
#include "platform/gui/modalbox.h"
#include "zv_test_main.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QtTest>

namespace {

// Filled by captureMessage and emptied in init(), so a check sees only the messages of its own
// test or data row.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// Keeps each message for the checks and still hands it to the handler that was installed before,
// so the log output is not lost.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool anyMessageContains(const QString &text)
{
    for (const QString &message : std::as_const(g_messages))
        if (message.contains(text))
            return true;
    return false;
}

// The match is on the whole button text. If no button matches, nothing is clicked and the box is
// left without an answer.
void clickButton(QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons())
        if (button->text() == text)
            button->click();
}

}   // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so every
// row starts with a new fake tap. That is why the counts below (creates, releases, enables) can be
// compared with absolute numbers.
class TstKeyboardHook : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startTwiceKeepsOneTap();
    void stopWithoutHookDoesNothing();
    void ownerForgottenWhenConsoleGoes_data();
    void ownerForgottenWhenConsoleGoes();
    void keysOnTheConsoleWindow_data();
    void keysOnTheConsoleWindow();
    void keysOfOtherWindowsAndAfterStopPass();
    void watchdogReenablesDisabledTap();
    void disableDuringStopIsNotRepaired();
    void stopDuringStopIsIgnored();
    void watchdogRestart_data();
    void watchdogRestart();
    void untrustedStartShowsBox_data();
    void untrustedStartShowsBox();
    void secondBoxWhileOpenIsSkipped();
    void consoleGoneWhileBoxOpenEndsStart();
    void recheckButtonReports_data();
    void recheckButtonReports();

private:
    // Borrowed: init() hands ownership to the hook code and keeps this pointer to steer the fake
    // and read its counters. It is set anew for every row.
    FakeKeyboardTap *tap = nullptr;
};

void TstKeyboardHook::init()
{
    auto fake = std::make_unique<FakeKeyboardTap>();
    // The pointer has to be taken before the move below, which leaves the unique_ptr null.
    tap = fake.get();
    setKeyboardTapBackend(std::move(fake));
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(captureMessage);
}

void TstKeyboardHook::cleanup()
{
    // A failed check returns from its test at once, so this stop also covers a hook that the test
    // did not get to stop itself.
    stopSystemKeyboardHook();
    // The runners capture locals of a test by reference. Dropping the runner here keeps a later
    // box from calling into a test that has ended.
    setModalBoxRunner({});
    qInstallMessageHandler(g_previousHandler);
}

void TstKeyboardHook::startTwiceKeepsOneTap()
{
    RecordingHookClient console;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));

    startSystemKeyboardHook(&console);
    QCOMPARE(tap->creates, 1);
    QCOMPARE(tap->window, console.windowHandle());
    QVERIFY(tap->enabled);
    QVERIFY(keyboardHookTapActive());
    QVERIFY(keyboardHookWatchdogActive());
    QCOMPARE(keyboardHookOwner(), &console);

    // A second start replaces the tap. With creates at 2 and releases at 1, maxLive at 1 shows
    // that the old tap was released before the new one was made; two overlapping taps would give
    // 2.
    startSystemKeyboardHook(&console);
    QCOMPARE(tap->creates, 2);
    QCOMPARE(tap->releases, 1);
    QCOMPARE(tap->maxLive, 1);
    QVERIFY(keyboardHookWatchdogActive());

    stopSystemKeyboardHook();
    QCOMPARE(tap->live, 0);
    QVERIFY(!keyboardHookTapActive());
    QVERIFY(!keyboardHookWatchdogActive());
    QCOMPARE(keyboardHookOwner(), nullptr);
}

void TstKeyboardHook::stopWithoutHookDoesNothing()
{
    stopSystemKeyboardHook();
    QCOMPARE(tap->releases, 0);
    QVERIFY(g_messages.isEmpty());

    // A start that made no tap leaves its owner; a stop still changes nothing.
    RecordingHookClient console;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    tap->canCreate = false;
    startSystemKeyboardHook(&console);
    QVERIFY(!keyboardHookTapActive());
    QVERIFY(!keyboardHookWatchdogActive());
    // The failed start may have logged something, so the list is emptied to let the next check
    // judge the stop alone.
    g_messages.clear();
    stopSystemKeyboardHook();
    QVERIFY(g_messages.isEmpty());
    QCOMPARE(keyboardHookOwner(), &console);
}

void TstKeyboardHook::ownerForgottenWhenConsoleGoes_data()
{
    QTest::addColumn<bool>("tapMade");
    QTest::newRow("running hook") << true;
    QTest::newRow("start that made no tap") << false;
}

void TstKeyboardHook::ownerForgottenWhenConsoleGoes()
{
    QFETCH(bool, tapMade);
    auto *console = new RecordingHookClient;
    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console));
    tap->canCreate = tapMade;
    startSystemKeyboardHook(console);
    QCOMPARE(keyboardHookOwner(), console);

    // Nothing calls stop here: the hook has to notice the deletion by itself and drop owner, tap
    // and watchdog together.
    delete console;
    QCOMPARE(keyboardHookOwner(), nullptr);
    QVERIFY(!keyboardHookTapActive());
    QVERIFY(!keyboardHookWatchdogActive());
    QCOMPARE(tap->live, 0);

    // Keys to a window of the application no longer reach the freed console: that window gets them.
    RecordingHookClient other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QTest::keyClick(other.windowHandle(), Qt::Key_Space, Qt::ControlModifier);
    // Runs the watchdog's check by hand with no owner left. It must neither touch the freed
    // console nor make a tap again.
    monitorHookStatus();
    // keyClick with a modifier presses Ctrl, clicks Space and releases Ctrl. The expected list
    // names each key once, although each has both a press and a release.
    QCOMPARE(other.received, (KeyList{Qt::Key_Control, Qt::Key_Space}));
    QVERIFY(other.sent.isEmpty());
    QCOMPARE(keyboardHookOwner(), nullptr);
    QCOMPARE(tap->creates, 1);   // no hook made again for it
    QCOMPARE(tap->live, 0);
}

void TstKeyboardHook::keysOnTheConsoleWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("foreground");
    // What the console was told to send, as pairs of key and action, where action 0 is a press and
    // 1 a release. The next column lists the keys that still reached the window.
    QTest::addColumn<SentList>("sent");
    QTest::addColumn<KeyList>("received");
    using M = Qt::KeyboardModifiers;
    const int tab = Qt::Key_Tab;
    // Only Space is taken. The Ctrl press comes first and goes through to the window, so received
    // holds Control while sent holds the press and release of 0x20.
    QTest::newRow("ctrl+space forwarded") << int(Qt::Key_Space) << M(Qt::ControlModifier) << true
                                          << SentList{{0x20, 0}, {0x20, 1}} << KeyList{Qt::Key_Control};
    QTest::newRow("super+space swallowed")
        << int(Qt::Key_Space) << M(Qt::MetaModifier) << true << SentList{} << KeyList{Qt::Key_Meta};
    QTest::newRow("alt+tab swallowed") << tab << M(Qt::AltModifier) << true << SentList{} << KeyList{Qt::Key_Alt};
    QTest::newRow("tab forwarded in front") << tab << M() << true << SentList{{tab, 0}, {tab, 1}} << KeyList{};
    // Qt reports Shift+Tab as Key_Backtab. The console has to send it as a plain Tab, and the
    // Shift key itself still reaches the window.
    QTest::newRow("backtab forwarded as tab") << int(Qt::Key_Backtab) << M(Qt::ShiftModifier) << true
                                              << SentList{{tab, 0}, {tab, 1}} << KeyList{Qt::Key_Shift};
    // The same key as in the "in front" row, but with the console in the background nothing is
    // sent and the window gets the Tab.
    QTest::newRow("tab passes in background") << tab << M() << false << SentList{} << KeyList{tab};
    QTest::newRow("ctrl+tab passes") << tab << M(Qt::ControlModifier) << true << SentList{}
                                     << KeyList{Qt::Key_Control, tab};
    QTest::newRow("letter passes") << int(Qt::Key_A) << M() << true << SentList{} << KeyList{Qt::Key_A};
}

void TstKeyboardHook::keysOnTheConsoleWindow()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, foreground);
    QFETCH(SentList, sent);
    QFETCH(KeyList, received);
    RecordingHookClient console;
    // The foreground state is a field of the test client, so the background row needs no real
    // change of focus.
    console.foreground = foreground;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    startSystemKeyboardHook(&console);

    QTest::keyClick(console.windowHandle(), Qt::Key(key), modifiers);
    QCOMPARE(console.sent, sent);
    QCOMPARE(console.received, received);
}

void TstKeyboardHook::keysOfOtherWindowsAndAfterStopPass()
{
    RecordingHookClient console;
    RecordingHookClient other;
    console.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    startSystemKeyboardHook(&console);

    // The same shortcut that is forwarded on the console's own window goes to the other window
    // untouched, even while the hook runs.
    QTest::keyClick(other.windowHandle(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(other.received, (KeyList{Qt::Key_Control, Qt::Key_Space}));
    QVERIFY(console.sent.isEmpty());

    stopSystemKeyboardHook();
    QTest::keyClick(console.windowHandle(), Qt::Key_Space, Qt::ControlModifier);
    // This list covers the whole test. Two entries mean that the earlier click on the other window
    // left nothing here and that the stopped hook no longer takes Space.
    QCOMPARE(console.received, (KeyList{Qt::Key_Control, Qt::Key_Space}));
    QVERIFY(console.sent.isEmpty());
}

void TstKeyboardHook::watchdogReenablesDisabledTap()
{
    RecordingHookClient console;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    startSystemKeyboardHook(&console);

    monitorHookStatus();   // enabled: nothing to do
    // The one enable comes from the start. A check on an enabled tap must not add another.
    QCOMPARE(tap->enables, 1);

    // Plays a tap that was switched off from outside. The repair enables the same tap again:
    // enables goes from 1 to 2, while releases stays at 0.
    tap->enabled = false;
    monitorHookStatus();
    QCOMPARE(tap->enables, 2);
    QVERIFY(tap->enabled);
    QCOMPARE(tap->releases, 0);
    QVERIFY(anyMessageContains(QStringLiteral("[钩子监控] 键盘钩子已成功重新启用")));
}

void TstKeyboardHook::disableDuringStopIsNotRepaired()
{
    RecordingHookClient console;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    startSystemKeyboardHook(&console);
    // Runs the watchdog's check from inside the stop. If it took the disabling for a fault, it
    // would enable the tap again and enables would rise to 2.
    tap->onDisable = [] { monitorHookStatus(); };
    stopSystemKeyboardHook();
    QCOMPARE(tap->enables, 1);
    QCOMPARE(tap->live, 0);
}

// The X11 backend syncs with the server while it disables, so a focus change may stop the hook
// from inside the stop.
void TstKeyboardHook::stopDuringStopIsIgnored()
{
    RecordingHookClient console;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    startSystemKeyboardHook(&console);
    int nested = 0;
    tap->onDisable = [&nested] {
        // Only the first disable asks for another stop, so the test cannot recurse without end. If
        // the inner stop went ahead, it would disable once more and nested would reach 2.
        if (nested++ == 0)
            stopSystemKeyboardHook();
    };
    stopSystemKeyboardHook();
    QCOMPARE(nested, 1);
    QCOMPARE(tap->releases, 1);
    QCOMPARE(tap->live, 0);
    // Qt logs this wording when an event is posted to a null object, which an outer stop could
    // cause if the inner one had already cleared what it goes on to use.
    QVERIFY(!anyMessageContains(QStringLiteral("null receiver")));
}

void TstKeyboardHook::watchdogRestart_data()
{
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<bool>("destroyed");
    // A restart needs all three: a console that still exists, still wants the hook and is in
    // front. Each of the other rows breaks just one of them.
    QTest::addColumn<bool>("restarted");
    QTest::newRow("wanted and in front") << true << true << false << true;
    QTest::newRow("no longer wanted") << false << true << false << false;
    QTest::newRow("in the background") << true << false << false << false;
    QTest::newRow("console gone") << true << true << true << false;
}

void TstKeyboardHook::watchdogRestart()
{
    QFETCH(bool, wanted);
    QFETCH(bool, foreground);
    QFETCH(bool, destroyed);
    QFETCH(bool, restarted);
    auto *console = new RecordingHookClient;
    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console));
    startSystemKeyboardHook(console);

    tap->enabled = false;
    // Set after the start, which has to enable the tap itself. The check now fails to enable it,
    // releases it, forgets the owner, ends the watchdog and plans a restart.
    tap->canEnable = false;
    QElapsedTimer clock;
    // Started before the check that plans the restart, so the measured time covers the whole
    // delay. The 990 ms limit further down leaves 10 ms for a timer that fires slightly early.
    clock.start();
    monitorHookStatus();
    QVERIFY(anyMessageContains(QStringLiteral("[钩子监控] 键盘钩子重新启用失败，可能需要重新创建")));
    QCOMPARE(tap->releases, 1);
    QCOMPARE(keyboardHookOwner(), nullptr);
    QVERIFY(!keyboardHookWatchdogActive());

    // The console's state is read when the restart is due, not when it was planned.
    console->wanted = wanted;
    console->foreground = foreground;
    // The console goes after the restart was planned, so the pending restart must cope with an
    // owner that has been deleted.
    if (destroyed)
        delete console;
    // The tap works again, so in the rows without a restart creates stays at 1 because of the
    // console's state and not because of the tap.
    tap->canEnable = true;
    if (restarted) {
        QTRY_COMPARE_WITH_TIMEOUT(tap->creates, 2, 3000);
        QVERIFY(clock.elapsed() >= 990);
        QCOMPARE(keyboardHookOwner(), console);
        QVERIFY(keyboardHookWatchdogActive());
        QCOMPARE(tap->maxLive, 1);
    } else {
        // The sentinel: a timer of the restart's delay, started after the restart was planned,
        // runs after it would have.
        bool due = false;
        QTimer::singleShot(1000, [&due] { due = true; });
        QTRY_VERIFY_WITH_TIMEOUT(due, 3000);
        QCOMPARE(tap->creates, 1);
        QVERIFY(!keyboardHookTapActive());
    }
    if (!destroyed)
        delete console;
}

void TstKeyboardHook::untrustedStartShowsBox_data()
{
    QTest::addColumn<bool>("grantedMeanwhile");
    QTest::newRow("still not trusted") << false;
    QTest::newRow("trusted after the settings") << true;
}

void TstKeyboardHook::untrustedStartShowsBox()
{
    QFETCH(bool, grantedMeanwhile);
    RecordingHookClient console;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QStringList titles;
    bool guardWhileOpen = false;
    // The runner is called in place of showing the box and runs inside startSystemKeyboardHook(),
    // so the whole dialog is over when the start returns.
    setModalBoxRunner([&](QMessageBox &box) {
        titles << box.windowTitle();
        guardWhileOpen = console.dialogShown;
        // Changes the trust while the box is open. The start has to ask again once the box closes:
        // if granted it goes on and makes one tap, otherwise it logs the refusal and makes none.
        tap->trusted = grantedMeanwhile;
        clickButton(box, QStringLiteral("打开系统偏好设置"));
    });
    tap->trusted = false;

    startSystemKeyboardHook(&console);
    QCOMPARE(titles, QStringList{QStringLiteral("需要辅助功能权限")});
    QVERIFY(guardWhileOpen);
    QVERIFY(!console.dialogShown);
    QVERIFY(anyMessageContains(QStringLiteral("Privacy_Accessibility")));
    QCOMPARE(tap->creates, grantedMeanwhile ? 1 : 0);
    QCOMPARE(keyboardHookTapActive(), grantedMeanwhile);
    // The owner stays set in both rows, even when no tap was made.
    QCOMPARE(keyboardHookOwner(), &console);
    QCOMPARE(anyMessageContains(QStringLiteral("[底层键盘钩子] 用户未授权辅助功能权限，无法启动键盘钩子")),
             !grantedMeanwhile);
}

void TstKeyboardHook::secondBoxWhileOpenIsSkipped()
{
    RecordingHookClient console;
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    int boxes = 0;
    setModalBoxRunner([&](QMessageBox &box) {
        // Asks for a second box while the first is open. The request has to return without
        // reaching this runner, so boxes stays at 1; a wrongly opened second box would count 2
        // without opening a third.
        if (++boxes == 1)
            showAccessibilityPermissionDialog();
        clickButton(box, QStringLiteral("稍后设置"));
    });
    tap->trusted = false;
    startSystemKeyboardHook(&console);
    QCOMPARE(boxes, 1);
    QVERIFY(anyMessageContains(QStringLiteral("辅助功能权限对话框已显示过，跳过重复显示")));
    // The skipped request must not leave the console marked as showing a dialog after the first
    // box has closed.
    QVERIFY(!console.dialogShown);
    QCOMPARE(tap->creates, 0);
}

void TstKeyboardHook::consoleGoneWhileBoxOpenEndsStart()
{
    auto *console = new RecordingHookClient;
    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console));
    setModalBoxRunner([&](QMessageBox &box) {
        delete console;
        // Trust is granted as well, so the lost console is the only thing that can keep creates at
        // 0. The start must check its owner again after the box before it uses it.
        tap->trusted = true;
        clickButton(box, QStringLiteral("稍后设置"));
    });
    tap->trusted = false;
    startSystemKeyboardHook(console);
    QCOMPARE(tap->creates, 0);
    QCOMPARE(keyboardHookOwner(), nullptr);
    QVERIFY(!keyboardHookWatchdogActive());
}

void TstKeyboardHook::recheckButtonReports_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("text");
    QTest::newRow("trusted") << true << QStringLiteral("权限已授予！请重启应用程序使权限生效。");
    QTest::newRow("not trusted") << false << QStringLiteral("权限尚未授予，请按照说明完成授权。");
}

void TstKeyboardHook::recheckButtonReports()
{
    QFETCH(bool, trusted);
    QFETCH(QString, text);
    QStringList titles;
    QString answer;
    // Called twice: first for the permission box, where it clicks the recheck button, then for the
    // result box, whose text it keeps. The number of titles tells the two calls apart.
    setModalBoxRunner([&](QMessageBox &box) {
        titles << box.windowTitle();
        if (titles.size() == 1)
            clickButton(box, QStringLiteral("重新检查权限"));
        else
            answer = box.text();
    });
    tap->trusted = trusted;
    // Called directly with no hook started, so the dialog has to work without a console behind it.
    showAccessibilityPermissionDialog();
    QCOMPARE(titles, (QStringList{QStringLiteral("需要辅助功能权限"), QStringLiteral("权限检查")}));
    QCOMPARE(answer, text);
}

ZV_TEST_MAIN(TstKeyboardHook)
#include "tst_keyboard_hook.moc"
