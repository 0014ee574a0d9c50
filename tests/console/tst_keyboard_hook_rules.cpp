/*
 * Checks the key rules on plain values, with no window, tap or running hook. hookKeyEventFromQt()
 * turns a Qt key into the hook's own event, decideHookKeyEvent() judges one such event, and
 * routeHookKeyEvent() judges it with a record of the presses taken before. The first and the last
 * are tested row by row on single events. The route test chains conversion and routing over a run
 * of events that share one HookTakenPresses, so there the order of the steps matters.
 */
#include "console/keyboard_hook_rules.h"

#include <QtTest>

// Lets the type be a column of a test table, which addColumn and QFETCH need. HookSteps gets the
// same further down, once HookStep is defined.
Q_DECLARE_METATYPE(HookVerdict)
Q_DECLARE_METATYPE(HostKeyLayout)

namespace {

constexpr unsigned kFn = HOOK_MOD_FN;
constexpr unsigned kCtrl = HOOK_MOD_CONTROL;
constexpr unsigned kOpt = HOOK_MOD_OPTION;
constexpr unsigned kCmd = HOOK_MOD_COMMAND;
constexpr unsigned kShift = HOOK_MOD_SHIFT;
// Declared as int because a table cell must have exactly the type of its column. A bare Qt::Key
// would not match an int column, hence also the int(...) casts in the rows.
constexpr int kTab = Qt::Key_Tab;
constexpr int kSpace = Qt::Key_Space;
constexpr int kEsc = Qt::Key_Escape;

// One Qt key event of a run (on a PC keyboard) and what the hook is to do with it.
struct HookStep
{
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    bool pressed;
    bool autoRepeat;
    HookDecision expected;
    // Last and with a default, so that a step may leave it out; up() and repeat() do, and their
    // events count as in front.
    bool foreground = true;
};
using HookSteps = QList<HookStep>;

// Key and action are only fillers here, as the tests compare them for Forward alone.
constexpr HookDecision kPass{HookVerdict::Pass, 0, 0};
constexpr HookDecision kSwallow{HookVerdict::Swallow, 0, 0};
// Action 0 is a press and 1 a release, as in the tables below.
HookDecision fwd(int key, int action)
{
    return {HookVerdict::Forward, key, action};
}
HookStep down(int qtKey, Qt::KeyboardModifiers modifiers, HookDecision expected, bool foreground = true)
{
    return {qtKey, modifiers, true, false, expected, foreground};
}
HookStep up(int qtKey, Qt::KeyboardModifiers modifiers, HookDecision expected)
{
    return {qtKey, modifiers, false, false, expected};
}
// The X server's repeat of a held key: a release and a press, both marked as repeats.
HookSteps repeat(int qtKey, Qt::KeyboardModifiers modifiers, HookDecision upExpected, HookDecision downExpected)
{
    // The order matters: the release comes first, so a router that took it for the real one would
    // forget the press before the repeated press arrives.
    return {{qtKey, modifiers, false, true, upExpected}, {qtKey, modifiers, true, true, downExpected}};
}

}   // namespace

Q_DECLARE_METATYPE(HookSteps)

class TstKeyboardHookRules : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void route_data();
    void route();
    void fromQt_data();
    void fromQt();
};

void TstKeyboardHookRules::decide_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<unsigned>("modifiers");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("autoRepeat");
    // Marks an event that is a modifier key itself going down or up, as in the "lone modifier
    // passes" row.
    QTest::addColumn<bool>("flagsChanged");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<HookVerdict>("verdict");
    QTest::addColumn<int>("sentKey");
    QTest::addColumn<int>("sentAction");
    const auto pass = HookVerdict::Pass;
    const auto swallow = HookVerdict::Swallow;
    const auto fwd = HookVerdict::Forward;
    QTest::newRow("fn+space down") << kSpace << kFn << true << false << false << true << fwd << 0x20 << 0;
    QTest::newRow("fn+space up") << kSpace << kFn << false << false << false << true << fwd << 0x20 << 1;
    QTest::newRow("fn+esc is the vertical bar") << kEsc << kFn << true << false << false << true << fwd << 0x7C << 0;
    // The release is mapped like the press, to 0x7C and not to Escape, and the background does not
    // change that.
    QTest::newRow("fn+esc up") << kEsc << kFn << false << false << false << false << fwd << 0x7C << 1;
    QTest::newRow("ctrl+space") << kSpace << kCtrl << true << false << false << true << fwd << 0x20 << 0;
    QTest::newRow("ctrl+space up") << kSpace << kCtrl << false << false << false << true << fwd << 0x20 << 1;
    // Ctrl+Space is forwarded from the background as well, unlike a plain Tab, which passes there.
    QTest::newRow("ctrl+space in background") << kSpace << kCtrl << true << false << false << false << fwd << 0x20 << 0;
    QTest::newRow("cmd+space swallowed") << kSpace << kCmd << true << false << false << true << swallow << 0 << 0;
    // Command alone would swallow Space. With Fn or Control held too, the forwarding rule wins, so
    // the order of the checks counts.
    QTest::newRow("fn before cmd") << kSpace << (kFn | kCmd) << true << false << false << true << fwd << 0x20 << 0;
    QTest::newRow("ctrl before cmd") << kSpace << (kCtrl | kCmd) << true << false << false << true << fwd << 0x20 << 0;
    QTest::newRow("option+tab swallowed") << kTab << kOpt << true << false << false << true << swallow << 0 << 0;
    QTest::newRow("cmd+option+tab swallowed")
        << kTab << (kCmd | kOpt) << true << false << false << true << swallow << 0 << 0;
    QTest::newRow("tab in front") << kTab << 0u << true << false << false << true << fwd << kTab << 0;
    QTest::newRow("tab up in front") << kTab << 0u << false << false << false << true << fwd << kTab << 1;
    // Shift and Fn leave the Tab rule as it is: in front, the key is sent as a plain Tab.
    QTest::newRow("shift+tab in front") << kTab << kShift << true << false << false << true << fwd << kTab << 0;
    QTest::newRow("fn+tab in front") << kTab << kFn << true << false << false << true << fwd << kTab << 0;
    QTest::newRow("tab in background") << kTab << 0u << true << false << false << false << pass << 0 << 0;
    // Command alone lets Tab pass. In the command and option row above, it is Option that gets it
    // swallowed.
    QTest::newRow("cmd+tab passes") << kTab << kCmd << true << false << false << true << pass << 0 << 0;
    QTest::newRow("ctrl+tab passes") << kTab << kCtrl << true << false << false << true << pass << 0 << 0;
    QTest::newRow("option+space passes") << kSpace << kOpt << true << false << false << true << pass << 0 << 0;
    QTest::newRow("plain space passes") << kSpace << 0u << true << false << false << true << pass << 0 << 0;
    QTest::newRow("plain escape passes") << kEsc << 0u << true << false << false << true << pass << 0 << 0;
    QTest::newRow("letter passes") << int(Qt::Key_A) << kCtrl << true << false << false << true << pass << 0 << 0;
    QTest::newRow("lone modifier passes")
        << int(Qt::Key_Control) << kCtrl << true << false << true << true << pass << 0 << 0;
    QTest::newRow("repeated key down forwarded")
        << kSpace << kCtrl << true << true << false << true << fwd << 0x20 << 0;
    // Of a held key only the repeated presses are sent. The repeated release is swallowed, so the
    // receiver sees one release, at the real end.
    QTest::newRow("repeated key up not sent") << kSpace << kCtrl << false << true << false << true << swallow << 0 << 0;
    QTest::newRow("repeated tab up not sent") << kTab << 0u << false << true << false << true << swallow << 0 << 0;
}

void TstKeyboardHookRules::decide()
{
    QFETCH(int, key);
    QFETCH(unsigned, modifiers);
    QFETCH(bool, pressed);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, flagsChanged);
    QFETCH(bool, foreground);
    QFETCH(HookVerdict, verdict);
    QFETCH(int, sentKey);
    QFETCH(int, sentAction);
    HookKeyEvent event;
    event.key = key;
    event.modifiers = modifiers;
    event.pressed = pressed;
    event.autoRepeat = autoRepeat;
    event.flagsChanged = flagsChanged;
    // The function is given only the event and the foreground state, so each row stands alone.
    // What depends on earlier presses is left to the route test.
    const HookDecision decision = decideHookKeyEvent(event, foreground);
    QCOMPARE(decision.verdict, verdict);
    if (verdict == HookVerdict::Forward) {
        QCOMPARE(decision.key, sentKey);
        QCOMPARE(decision.action, sentAction);
    }
}

// A release goes the way its press went, whatever modifiers went down or up in between.
void TstKeyboardHookRules::route_data()
{
    QTest::addColumn<HookSteps>("steps");
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers super = Qt::MetaModifier;
    const int altKey = Qt::Key_Alt;
    const int ctrlKey = Qt::Key_Control;
    const int superKey = Qt::Key_Super_L;
    // Judged alone, the release of Tab carries Alt and would be swallowed, leaving the receiver
    // with a Tab that never comes up. The recorded press makes it go out as action 1.
    QTest::newRow("tab, then alt, tab up") << HookSteps{down(kTab, none, fwd(kTab, 0)), down(altKey, alt, kPass),
                                                        up(kTab, alt, fwd(kTab, 1)), up(altKey, alt, kPass)};
    // The press of Space passed, so its release passes too, although Super+Space on its own is
    // swallowed.
    QTest::newRow("space, then super, space up") << HookSteps{down(kSpace, none, kPass), down(superKey, super, kPass),
                                                              up(kSpace, super, kPass), up(superKey, super, kPass)};
    // After Alt is up, the release of Tab looks like a plain one and would be forwarded without a
    // press before it. It is swallowed instead, and the fresh Tab that follows is forwarded, which
    // shows that the old record is gone.
    QTest::newRow("alt+tab, alt up first")
        << HookSteps{down(altKey, alt, kPass), down(kTab, alt, kSwallow),      up(altKey, alt, kPass),
                     up(kTab, none, kSwallow), down(kTab, none, fwd(kTab, 0)), up(kTab, none, fwd(kTab, 1))};
    QTest::newRow("super+space, super up first")
        << HookSteps{down(superKey, super, kPass), down(kSpace, super, kSwallow), up(superKey, super, kPass),
                     up(kSpace, none, kSwallow)};
    // The release comes without Ctrl and as a plain Space would pass. Its press was forwarded, so
    // the release has to be forwarded as well.
    QTest::newRow("ctrl+space, ctrl up first")
        << HookSteps{down(ctrlKey, ctrl, kPass), down(kSpace, ctrl, fwd(0x20, 0)), up(ctrlKey, ctrl, kPass),
                     up(kSpace, none, fwd(0x20, 1))};
    QTest::newRow("space, then ctrl, space up")
        << HookSteps{down(kSpace, none, kPass), down(ctrlKey, ctrl, kPass), up(kSpace, ctrl, kPass)};
    // The press passed in the background. Without regard to it, the release in front would be sent
    // as a lone action 1.
    QTest::newRow("tab in background, up in front") << HookSteps{down(kTab, none, kPass, false), up(kTab, none, kPass)};
    // The repeated release is swallowed but must not end the record. The repeated press then still
    // goes out although Alt is down, and the real release is sent at the end.
    QTest::newRow("held tab repeats under alt")
        << (HookSteps{down(kTab, none, fwd(kTab, 0)), down(altKey, alt, kPass)}
            + repeat(kTab, alt, kSwallow, fwd(kTab, 0)) + HookSteps{up(kTab, alt, fwd(kTab, 1))});
    // The same for a swallowed press: its repeats stay swallowed, and so does the release that
    // comes after Alt has gone up.
    QTest::newRow("held alt+tab repeats, alt up first")
        << (HookSteps{down(altKey, alt, kPass), down(kTab, alt, kSwallow)} + repeat(kTab, alt, kSwallow, kSwallow)
            + HookSteps{up(altKey, alt, kPass), up(kTab, none, kSwallow)});
}

void TstKeyboardHookRules::route()
{
    QFETCH(HookSteps, steps);
    // One record for the whole row. Each call reads and updates it, so the steps must run in
    // order, and a new row starts with an empty one.
    HookTakenPresses taken;
    for (int i = 0; i < steps.size(); ++i) {
        const HookStep &step = steps.at(i);
        const HookKeyEvent event = hookKeyEventFromQt(step.qtKey, step.modifiers, step.pressed, step.autoRepeat,
                                                      HostKeyLayout::Other);
        const HookDecision decision = routeHookKeyEvent(event, step.foreground, taken);
        // Names the failing step by its index, counted from 0, since one row holds many checks.
        const QByteArray where = "step " + QByteArray::number(i);
        QVERIFY2(decision.verdict == step.expected.verdict, where.constData());
        if (decision.verdict == HookVerdict::Forward) {
            QVERIFY2(decision.key == step.expected.key, where.constData());
            QVERIFY2(decision.action == step.expected.action, where.constData());
        }
    }
    // Each press that was forwarded or swallowed must be settled by its real release. An entry
    // left behind would decide a later release of that key wrongly.
    QVERIFY(taken.empty());
}

void TstKeyboardHookRules::fromQt_data()
{
    QTest::addColumn<HostKeyLayout>("host");
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<Qt::KeyboardModifiers>("qtModifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<unsigned>("modifiers");
    QTest::addColumn<bool>("flagsChanged");
    // The host decides how Ctrl and Meta are read: on a PC they become Control and Command, on
    // macOS the other way round. Alt becomes Option.
    const HostKeyLayout pc = HostKeyLayout::Other;
    const HostKeyLayout mac = HostKeyLayout::MacOS;
    using M = Qt::KeyboardModifiers;
    QTest::newRow("pc ctrl+space") << pc << kSpace << M(Qt::ControlModifier) << kSpace << kCtrl << false;
    QTest::newRow("pc super+space") << pc << kSpace << M(Qt::MetaModifier) << kSpace << kCmd << false;
    QTest::newRow("pc alt+tab") << pc << kTab << M(Qt::AltModifier) << kTab << kOpt << false;
    // Backtab becomes Tab, so the rules need to know only one key; the Shift modifier is kept.
    QTest::newRow("pc backtab is tab") << pc << int(Qt::Key_Backtab) << M(Qt::ShiftModifier) << kTab << kShift << false;
    QTest::newRow("pc ctrl key alone") << pc << int(Qt::Key_Control) << M(Qt::ControlModifier) << int(Qt::Key_Control)
                                       << kCtrl << true;
    QTest::newRow("pc super key alone") << pc << int(Qt::Key_Super_L) << M(Qt::MetaModifier) << int(Qt::Key_Super_L)
                                        << kCmd << true;
    // AltGr counts as a modifier key although Qt reports no modifier with it here, so the flag
    // must come from the key and not from the modifiers.
    QTest::newRow("pc altgr alone") << pc << int(Qt::Key_AltGr) << M() << int(Qt::Key_AltGr) << 0u << true;
    QTest::newRow("pc keypad flag ignored")
        << pc << int(Qt::Key_Enter) << M(Qt::KeypadModifier) << int(Qt::Key_Enter) << 0u << false;
    // On macOS, Qt by default reports the Command key as ControlModifier and the Control key as
    // MetaModifier, so these two rows mirror the PC ones.
    QTest::newRow("mac command+space") << mac << kSpace << M(Qt::ControlModifier) << kSpace << kCmd << false;
    QTest::newRow("mac control+space") << mac << kSpace << M(Qt::MetaModifier) << kSpace << kCtrl << false;
}

void TstKeyboardHookRules::fromQt()
{
    QFETCH(HostKeyLayout, host);
    QFETCH(int, qtKey);
    QFETCH(Qt::KeyboardModifiers, qtModifiers);
    QFETCH(int, key);
    QFETCH(unsigned, modifiers);
    QFETCH(bool, flagsChanged);
    // Pressed and autoRepeat are given opposite values, so a mix-up of the two would fail the last
    // two checks.
    const HookKeyEvent event = hookKeyEventFromQt(qtKey, qtModifiers, false, true, host);
    QCOMPARE(event.key, key);
    QCOMPARE(event.modifiers, modifiers);
    QCOMPARE(event.flagsChanged, flagsChanged);
    QVERIFY(!event.pressed);
    QVERIFY(event.autoRepeat);
}

// No application object is made, as the rules need neither a window nor an event loop.
QTEST_APPLESS_MAIN(TstKeyboardHookRules)
#include "tst_keyboard_hook_rules.moc"
