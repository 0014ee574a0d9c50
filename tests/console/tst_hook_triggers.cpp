// Every place where the console starts or stops the system keyboard hook, over a fake tap that
// counts what it is asked: focus, application state, window activation, minimise and restore,
// the switch to the preview grid and the watchdog. Never two taps at once, and the console's
// flag always says whether it wants the hook.
#include <QtTest>

#include <QGuiApplication>

#include "console/keyboard_hook.h"
#include "input_test_support.h"
#include "platform/gui/keyboard_tap_fake.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

// Each data row is a script of space-separated steps. triggers() feeds them one by one to run(),
// which either does something to the console or checks its state, and init() builds a new fake,
// window and console for every row.
class TstHookTriggers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void triggers_data();
    void triggers();

private:
    void run(const QString &step);

    std::unique_ptr<InputHost> host;
    // Shown only by the "deactivate" step, to take the activation away from the host.
    std::unique_ptr<QWidget> otherWindow;
    // Borrowed: init() hands the fake itself to the keyboard tap backend.
    FakeKeyboardTap *tap = nullptr;
    OrbelVideo *console = nullptr;
};

// Leaves the hook running with one tap made, so the scripts count from there: "creates=2" means
// one restart, "creates=1" none.
void TstHookTriggers::init()
{
    auto fake = std::make_unique<FakeKeyboardTap>();
    tap = fake.get();
    // Set before the window is shown, because the first focus-in already asks the backend for a
    // tap.
    setKeyboardTapBackend(std::move(fake));
    host = std::make_unique<InputHost>(QSize(640, 360));
    console = host->console;
    otherWindow = std::make_unique<QWidget>();
    otherWindow->resize(200, 100);
    host->show();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());
    // The first focus-in started the hook.
    QVERIFY(A::systemHookActive(*console));
    QCOMPARE(tap->creates, 1);
    QCOMPARE(tap->live, 1);
}

void TstHookTriggers::cleanup()
{
    otherWindow.reset();
    // Destroyed while the fake is still the backend, so a stop during destruction does not reach
    // another one.
    host.reset();
    setKeyboardTapBackend(nullptr);
    tap = nullptr;
}

// One step of a script. Checks: "flag=0|1", "live=0|1", "creates=N", "timer=0|1".
void TstHookTriggers::run(const QString &step)
{
    // A check reads the state at once, without waiting, so a script can also pin what holds before
    // a queued stop or a delayed start.
    if (step.contains(QLatin1Char('='))) {
        const QString name = step.section(QLatin1Char('='), 0, 0);
        const int value = step.section(QLatin1Char('='), 1).toInt();
        // No script expects -1, so a misspelt name fails its check.
        int actual = -1;
        if (name == QLatin1String("flag"))
            actual = A::systemHookActive(*console);
        else if (name == QLatin1String("live"))
            actual = tap->live;
        else if (name == QLatin1String("creates"))
            actual = tap->creates;
        else if (name == QLatin1String("timer"))
            actual = A::resolutionTimer(*console)->isActive();
        QVERIFY2(actual == value, qPrintable(QStringLiteral("%1 is %2").arg(step).arg(actual)));
    } else if (step == QLatin1String("focusIn") || step == QLatin1String("focusOut")) {
        // Sent straight to the console and handled before sendEvent returns. The real focus does
        // not move, which lets a script repeat focusIn.
        QFocusEvent event(step == QLatin1String("focusIn") ? QEvent::FocusIn : QEvent::FocusOut);
        QCoreApplication::sendEvent(console, &event);
    } else if (step == QLatin1String("appActive") || step == QLatin1String("appInactive")) {
        // Only the signal is raised; the application's real state stays as it was.
        emit qGuiApp->applicationStateChanged(step == QLatin1String("appActive") ? Qt::ApplicationActive
                                                                                 : Qt::ApplicationInactive);
    } else if (step == QLatin1String("deactivate")) {
        otherWindow->show();
        otherWindow->activateWindow();
        QTRY_VERIFY(!host->isActiveWindow());
    } else if (step == QLatin1String("activate")) {
        host->activateWindow();
        QTRY_VERIFY(host->isActiveWindow());
    } else if (step == QLatin1String("minimize")) {
        host->setWindowState(Qt::WindowMinimized);
    } else if (step == QLatin1String("restore")) {
        host->setWindowState(Qt::WindowNoState);
    } else if (step == QLatin1String("grid")) {
        console->stopKeyboardHookForLayoutSwitch();
    } else if (step == QLatin1String("startTimer")) {
        // Gives a later "timer=0" something to prove.
        A::resolutionTimer(*console)->start();
    } else if (step == QLatin1String("watchdogFails")) {
        // The tap reads as off and refuses to be enabled again; the watchdog's check is then
        // called directly instead of being waited for.
        tap->canEnable = false;
        tap->enabled = false;
        monitorHookStatus();
    } else if (step == QLatin1String("turn")) {
        // The zero timer fires only once the event loop runs, which gives a stop queued by an
        // earlier step its chance.
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        QTRY_VERIFY(ran);
    } else if (step.startsWith(QLatin1String("wait"))) {
        // "wait300" leaves "300" after the first four characters: 300 ms with the event loop
        // running.
        QTest::qWait(step.mid(4).toInt());
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

void TstHookTriggers::triggers_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("focus in twice starts once") << "focusIn focusIn flag=1 live=1 creates=1";
    QTest::newRow("focus out stops") << "focusOut flag=0 live=0";
    QTest::newRow("focus out and in again") << "focusOut focusIn flag=1 live=1 creates=2";
    QTest::newRow("application inactive stops now") << "startTimer appInactive flag=0 live=0 timer=0";
    // The two waits bracket the delay: nothing live at 300 ms, a tap by 700 ms.
    QTest::newRow("application active again starts after 500 ms")
        << "appInactive appActive flag=0 live=0 timer=1 wait300 live=0 wait400 flag=1 live=1 creates=2";
    // The focus starts the second tap at once; the wait outlasts the pending start, which must not
    // make a third.
    QTest::newRow("focus within the 500 ms starts once")
        << "appInactive appActive focusIn flag=1 creates=2 wait700 live=1 creates=2";
    QTest::newRow("inactive again within the 500 ms")
        << "appInactive appActive appInactive wait700 flag=0 live=0 creates=1";
    QTest::newRow("two inactive reports stop once") << "appInactive appInactive flag=0 live=0";
    QTest::newRow("window deactivated") << "deactivate flag=0 turn live=0";
    QTest::newRow("window activated again") << "deactivate turn activate flag=1 live=1 creates=2";
    QTest::newRow("minimise stops hook and resolution check") << "startTimer minimize flag=0 live=0 timer=0";
    QTest::newRow("restore starts them again") << "minimize restore flag=1 live=1 creates=2 timer=1";
    QTest::newRow("restore without the input starts nothing") << "minimize appInactive restore flag=0 live=0 timer=0";
    QTest::newRow("grid switch stops on the next turn") << "grid flag=0 live=1 turn live=0";
    QTest::newRow("grid switch without a hook does nothing") << "focusOut grid flag=0 turn live=0 creates=1";
    // The stop is still queued when the focus asks for the hook again; when it runs, it must leave
    // the new tap alone.
    QTest::newRow("a queued stop spares a hook wanted again") << "grid focusIn flag=1 turn flag=1 live=1 creates=2";
    QTest::newRow("watchdog makes a new tap") << "watchdogFails flag=1 live=0 wait1200 flag=1 live=1 creates=2";
}

void TstHookTriggers::triggers()
{
    QFETCH(QString, script);
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        run(step);
        // A failed check inside run() returns only from run(), so the script has to be ended here.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("at step ") + step));
        QVERIFY2(tap->maxLive <= 1, "two taps at once");
    }
    QCOMPARE(tap->maxLive, 1);
}

ZV_TEST_MAIN(TstHookTriggers)
#include "tst_hook_triggers.moc"
