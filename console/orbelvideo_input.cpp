// Key forwarding: Qt key events, the on-screen keyboard's texts and pasted text become CH9329
// keyboard frames on the current device's link; the application-wide event filter hands the
// console the key events that reach its window. Key codes and typed text are logged only while
// key logging is switched on (link/keylog_policy.h).
#include "console/orbelvideo.h"
#include "console/console_log.h"
#include "console/key_names.h"

#include "link/ch9329.h"
#include "link/keylog_policy.h"
#include "link/uart_manager.h"
#include "platform/core/keynormalize.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QKeyEvent>
#include <QPushButton>
#include <QMetaEnum>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <iterator>

// Turns key input from several sources into keyboard frames for the current device. A Qt key
// event, direct or passed on by the event filter, goes through the host key layer, whose sink
// hands it to forwardKeyPress or forwardKeyRelease; these, the on-screen keyboard and the paste
// code end in sendKeyValue, which builds a frame with key_convert and sends it. Two pieces of
// state must stay in step: the frame module's record of the keys held on the target, and
// sentKeysByScanCode, which remembers what each press went out as. A release therefore has to
// update that state even when no link can carry it.
#define KEY_DEBUG qCDebug(zvConsole).noquote()

namespace {

// Pads with zeros on the left up to width and never cuts a longer number: hex(5, 2) gives "05",
// hex(65) gives "41". The cast to uint makes a negative value print as its 32-bit pattern.
QString hex(int value, int width = 0)
{
    return QString::number(uint(value), 16).rightJustified(width, QLatin1Char('0'));
}

const char *actionName(int action)
{
    return action == KEY_ACTION_PRESS ? "PRESS" : "RELEASE";
}

// " 键值:65 (0x41)" while key logging is on, else nothing.
QString keyValueText(int key)
{
    if (!zvKeyLoggingEnabled())
        return QString();
    return QStringLiteral(" 键值:%1 (0x%2)").arg(key).arg(hex(key));
}

// The system shortcut a press stands for (modifiers and key in the frame module's terms), or null.
const char *systemShortcutName(Qt::KeyboardModifiers modifiers, int key)
{
    // The first match wins, so with both Ctrl and Meta held, Space is reported as Ctrl+Space. The
    // tests look at single modifiers, not at the exact set, and extra modifiers do not prevent a
    // match.
    if ((modifiers & Qt::ControlModifier) && key == Qt::Key_Space)
        return "Ctrl+Space";
    if ((modifiers & Qt::MetaModifier) && key == Qt::Key_Space)
        return "Cmd+Space";
    if ((modifiers & Qt::AltModifier) && key == Qt::Key_Tab)
        return "Alt+Tab";
    // Tested on the key alone, so a bare press counts as a shortcut. captureApplicationKey
    // compares against this exact text, so both places must change together.
    if (key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        return "Windows/Cmd Key";
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier) && key == Qt::Key_Delete)
        return "Ctrl+Alt+Delete";
    return nullptr;
}

// The key ranges are tested before the shortcut flag. A press of Key_Meta is a shortcut by name
// but is labelled a modifier key, while Ctrl+Space falls through all the ranges and gets the
// shortcut label. Null means the log line carries no type at all.
const char *keyClassName(int key, bool shortcut)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return "功能键";
    if (key >= Qt::Key_Back && key <= 0x0100011D)
        return "多媒体键";
    if (key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Horn)
        return "Dead键";
    if ((key >= Qt::Key_Shift && key <= Qt::Key_Meta) || key == Qt::Key_AltGr)
        return "修饰键";
    return shortcut ? "系统快捷键" : nullptr;
}

// The typed text is the last argument filled in, so a percent marker inside it is not replaced by
// a later value. The optional parts are appended afterwards for the same reason.
QString keyDescription(const char *verb, int key, const QString &text, Qt::KeyboardModifiers modifiers,
                       const char *shortcut)
{
    QString line = QStringLiteral("OrbelVideo Key %1: %2 (0x%3) Text: '%4'")
                       .arg(QLatin1String(verb))
                       .arg(key)
                       .arg(hex(key))
                       .arg(text);
    const QString names = modifierNames(modifiers);
    if (!names.isEmpty())
        line += QStringLiteral(" Modifiers: ") + names;
    if (shortcut)
        line += QStringLiteral(" [SYSTEM SHORTCUT: %1 - 已被拦截处理]").arg(QLatin1String(shortcut));
    if (const char *keyClass = keyClassName(key, shortcut))
        line += QStringLiteral(" 类型: ") + QString::fromUtf8(keyClass);
    return line;
}

// Either half of the frame state can hold something on its own, so a nonzero control value counts
// as held even when all the key slots are zero.
bool anyKeyHeldInFrameState()
{
    if (ch9329_kb_ctl_val != 0)
        return true;
    for (unsigned char slot : report_key_data) {
        if (slot != 0)
            return true;
    }
    return false;
}

}   // namespace

// ---- Qt key events ----

// Accepting the override makes Qt deliver the key to the console instead of trying a shortcut,
// and keeps it from the window, where the menu bar waits for Alt.
bool OrbelVideo::event(QEvent *event)
{
    // With any refusal the override is left to Qt, so the application's own shortcuts keep working
    // while keys cannot reach the target.
    if (event->type() == QEvent::ShortcutOverride && inputRefusal() == InputRefusal::None) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void OrbelVideo::keyPressEvent(QKeyEvent *event)
{
    // Checked before the key layer is asked, so the layer does not see presses that arrive while
    // the application is inactive.
    if (inputRefusal() == InputRefusal::Inactive) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The layer calls back into forwardKeyPress through its sink. Sent and Held both end the event
    // here; only NotSent goes on to the base class, which ignores the event so that it can travel
    // to the parent.
    switch (hostKeyLayer().keyEvent(hostKeyEventOf(*event))) {
    case HostKeyLayer::Result::Sent:
    case HostKeyLayer::Result::Held: return;
    case HostKeyLayer::Result::Repeat:
        // Taken here: handed on, it would come back through the window's event filter alone.
        KEY_DEBUG << "[键盘事件] 自动重复的按键，不发送";
        return;
    case HostKeyLayer::Result::NotSent: break;
    }
    QWidget::keyPressEvent(event);
}

void OrbelVideo::keyReleaseEvent(QKeyEvent *event)
{
    if (inputRefusal() == InputRefusal::Inactive) {
        KEY_DEBUG << "[键盘事件] 应用在后台，跳过按键释放处理";
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Unlike on a press, a Repeat result here is passed to the base class together with NotSent.
    switch (hostKeyLayer().keyEvent(hostKeyEventOf(*event))) {
    case HostKeyLayer::Result::Sent:
    case HostKeyLayer::Result::Held: return;
    case HostKeyLayer::Result::Repeat:
    case HostKeyLayer::Result::NotSent: break;
    }
    QWidget::keyReleaseEvent(event);
}

// The layer is made on first use, from the platform plugin's name, unless installKeyLayer has
// already put one in place.
HostKeyLayer &OrbelVideo::hostKeyLayer()
{
    if (!keyLayer)
        installKeyLayer(createHostKeyLayer(QGuiApplication::platformName()));
    return *keyLayer;
}

// Takes ownership and drops the layer used before. The layer must not be null, because the sink is
// set on it at once. The sink captures this, which holds as long as the layer stays a member of
// the console and is not shared beyond its life.
void OrbelVideo::installKeyLayer(std::unique_ptr<HostKeyLayer> layer)
{
    keyLayer = std::move(layer);
    keyLayer->setSink([this](const HostKeyEvent &event) { return forwardHostKey(event); });
}

bool OrbelVideo::forwardHostKey(const HostKeyEvent &event)
{
    // The answer goes back to the key layer. True means the console took the event and tried to
    // send it, not that the bytes reached the port.
    return event.press ? forwardKeyPress(event) : forwardKeyRelease(event);
}

bool OrbelVideo::forwardKeyPress(const HostKeyEvent &event)
{
    const InputRefusal refusal = inputRefusal();
    if (refusal == InputRefusal::Inactive)
        return false;
    // Key and modifiers are translated before anything else looks at them, because the shortcut
    // names, the stored key and the frame all use the translated values.
    const int key = normalizeKeyForTarget(event.key);
    const Qt::KeyboardModifiers modifiers = normalizeModifiersForTarget(event.modifiers);
    const char *shortcut = systemShortcutName(modifiers, key);
    if (zvKeyLoggingEnabled())
        KEY_DEBUG << keyDescription("Pressed", key, event.text, modifiers, shortcut)
                  << "- 焦点对象:" << QApplication::focusWidget();

    if (!event.autoRepeat) {
        // Any entry left for this scan code goes first, also when the press is then refused, so a
        // later release cannot pick up the key of an earlier press.
        sentKeysByScanCode.remove(event.scanCode);
        if (refusal == InputRefusal::NoDevice) {
            KEY_DEBUG << "设备DID为空，无法发送按键数据";
        } else if (refusal == InputRefusal::None) {
            // Scan code 0 stands for no scan code. Storing it would make all such keys share one
            // entry, and the release of one would let go of another.
            if (event.scanCode != 0)
                sentKeysByScanCode.insert(event.scanCode, key);
            const bool sent = key_pass(key, KEY_ACTION_PRESS);
            QString line = (sent ? QStringLiteral("按键发送成功 - 按下") : QStringLiteral("按键发送失败 - 按下"))
                + keyValueText(key);
            if (shortcut && zvKeyLoggingEnabled())
                line += QStringLiteral(" [系统快捷键 %1]").arg(QLatin1String(shortcut));
            KEY_DEBUG << line;
            // True even if the send failed: the press was meant for the target, so it must not act
            // on the local window as well.
            return true;
        } else {
            KEY_DEBUG << "串口未连接，无法发送按键数据 - 设备UART管理器状态:" << false;
            // Only a missing link gets a message in the status bar; a missing device is merely
            // logged.
            announceKeyRefusedWhileLinkDown();
        }
    }
    if (key == Qt::Key_Escape && fullScreenActive)
        KEY_DEBUG << "  ESC in fullscreen: Passing to base class.";
    return false;
}

bool OrbelVideo::forwardKeyRelease(const HostKeyEvent &event)
{
    const InputRefusal refusal = inputRefusal();
    // Leaves before releasedKeyOf, so the entry of the press stays in the map for as long as the
    // application is inactive.
    if (refusal == InputRefusal::Inactive) {
        KEY_DEBUG << "[键盘事件] 应用在后台，跳过按键释放处理";
        return false;
    }
    // Looked up before the refusal is examined, since the lookup also removes the entry, and
    // forgetReleasedKey below needs the key that actually went out.
    const int key = releasedKeyOf(event);
    const Qt::KeyboardModifiers modifiers = normalizeModifiersForTarget(event.modifiers);
    if (zvKeyLoggingEnabled())
        KEY_DEBUG << keyDescription("Released", key, event.text, modifiers, nullptr)
                  << "- 焦点对象:" << QApplication::focusWidget();

    if (!event.autoRepeat) {
        if (refusal == InputRefusal::None) {
            const bool sent = key_pass(key, KEY_ACTION_RELEASE);
            KEY_DEBUG << (sent ? QStringLiteral("按键发送成功 - 释放") : QStringLiteral("按键发送失败 - 释放"))
                    + keyValueText(key);
            // As with a press, a failed send still counts as taken.
            return true;
        }
        if (refusal == InputRefusal::NoDevice)
            KEY_DEBUG << "设备DID为空，无法发送按键数据";
        else
            KEY_DEBUG << "串口未连接，无法发送按键数据 - 设备UART管理器状态:" << false;
        // Reached with no device or no link. The release cannot be sent, but the frame state must
        // drop the key, or the next frame would press it again on the target.
        forgetReleasedKey(key);
    }
    if (zvKeyLoggingEnabled())
        KEY_DEBUG << QStringLiteral(
                         "[OrbelVideo::keyReleaseEvent] Key: %1 (0x%2), Text: '%3', AutoRepeat: %4, Fullscreen: %5")
                         .arg(key)
                         .arg(hex(key, 2))
                         .arg(event.text)
                         .arg(event.autoRepeat ? 1 : 0)
                         .arg(fullScreenActive ? 1 : 0);
    else
        KEY_DEBUG << QStringLiteral("[OrbelVideo::keyReleaseEvent] AutoRepeat: %1, Fullscreen: %2")
                         .arg(event.autoRepeat ? 1 : 0)
                         .arg(fullScreenActive ? 1 : 0);
    return false;
}

// The key value a release lets go of: the one its press went out as, whatever the layout makes
// of the key under the modifiers held now (on a German layout Shift+7 goes down as '/' and, with
// Shift let go first, comes up as '7'). A key without a scan code keeps Qt's code.
int OrbelVideo::releasedKeyOf(const HostKeyEvent &event)
{
    const auto sent = sentKeysByScanCode.find(event.scanCode);
    // No entry exists if the press was refused or if releaseHeldKeysOnTarget has emptied the map
    // since. The event's key is then normalized here, whereas a stored key was normalized at its
    // press and is returned as it is.
    if (event.scanCode == 0 || sent == sentKeysByScanCode.end())
        return normalizeKeyForTarget(event.key);
    const int key = sent.value();
    // An auto-repeat release is not the end of the press, so the entry stays for the real release
    // that follows.
    if (!event.autoRepeat)
        sentKeysByScanCode.erase(sent);
    return key;
}

// ---- the key path ----

bool OrbelVideo::key_pass(int key, int action)
{
    if (zvKeyLoggingEnabled())
        KEY_DEBUG << "[key_pass] 透传按键: key=" << key << ", action=" << actionName(action);
    // The failure line below names only the action, so it can be written with key logging off. The
    // key itself appears only in the guarded line above.
    const bool sent = sendKeyValue(key, action);
    if (!sent)
        KEY_DEBUG << "[key_pass] 按键未发送, action=" << actionName(action);
    return sent;
}

bool OrbelVideo::sendKeyEvent(int key, int action)
{
    return key_pass(key, action);
}

bool OrbelVideo::sendKeyValue(int key, int action)
{
    const bool logKeys = zvKeyLoggingEnabled();
    if (logKeys)
        KEY_DEBUG << "[DEBUG] sendKeyEvent called: keyVal=" << key << ", action=" << action;
    const InputRefusal refusal = inputRefusal();
    // A release refused for lack of a device or link still updates the frame state. The inactive
    // case is left out, so there the state keeps the key until something else clears it.
    if (refusal != InputRefusal::None && refusal != InputRefusal::Inactive && action == KEY_ACTION_RELEASE)
        forgetReleasedKey(key);
    switch (refusal) {
    case InputRefusal::None: break;
    case InputRefusal::NoDevice: KEY_DEBUG << "[UART] 设备DID为空，无法发送键盘数据"; return false;
    case InputRefusal::LinkDown:
        KEY_DEBUG << "[UART] 串口未连接，无法发送键盘数据";
        // The same once-only message as in forwardKeyPress, here for callers that come straight
        // in, such as the on-screen keyboard and pasting.
        announceKeyRefusedWhileLinkDown();
        return false;
    case InputRefusal::Inactive: KEY_DEBUG << "[UART] 应用在后台，跳过按键事件发送"; return false;
    }
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(getCurrentDeviceDid());
    unsigned char frame[CH9329_KB_FRAME_LEN] = {};
    // Besides filling the frame, key_convert updates the shared frame state, so calls must come in
    // the order the keys move. The change stands even if the send below fails, and the next frame
    // that goes out then carries it.
    const int rc = key_convert(uartProtocol, key, action, frame);
    // A negative result means no usable frame, and nothing is sent.
    if (rc < 0) {
        KEY_DEBUG << "[UART] 键值转换失败 -"
                  << (logKeys ? QStringLiteral("keyVal: %1 (0x%2)").arg(key).arg(hex(key)) : QString())
                  << "action:" << actionName(action) << "protocol:" << uartProtocol << "错误码:" << rc;
        return false;
    }
    // The length is given explicitly because a frame may contain zero bytes, which would otherwise
    // end the array early.
    const QByteArray bytes(reinterpret_cast<const char *>(frame), CH9329_KB_FRAME_LEN);
    if (logKeys) {
        KEY_DEBUG << QStringLiteral("[UART发送键值] key=%1(0x%2), %3, 协议=%4, 长度=%5")
                         .arg(key)
                         .arg(hex(key, 2))
                         .arg(action == KEY_ACTION_PRESS ? QStringLiteral("按下") : QStringLiteral("释放"))
                         .arg(QStringLiteral("CH9329"))
                         .arg(CH9329_KB_FRAME_LEN);
        // The frame bytes reveal the key as surely as its code does, so the dump sits behind the
        // key logging switch too.
        printHexData(bytes, QStringLiteral("[UART数据] "));
    }
    const bool ok = uart->sendData(bytes);
    if (!ok)
        KEY_DEBUG << "[UART] 键盘数据发送失败";
    return ok;
}

// A key let go while no link could carry its release is not down in the next frame that goes out
// (the frame state holds what the target is to hold).
void OrbelVideo::forgetReleasedKey(int key)
{
    // The frame is a throwaway buffer; only the effect of key_convert on the frame state is
    // wanted.
    unsigned char frame[CH9329_KB_FRAME_LEN] = {};
    key_convert(uartProtocol, key, KEY_ACTION_RELEASE, frame);
}

// Once per loss of the link: the log line alone leaves the user guessing why keys do nothing.
void OrbelVideo::announceKeyRefusedWhileLinkDown()
{
    if (linkDownKeyShown)
        return;
    // Cleared again when the link reports connected and when the console attaches to another
    // device's manager, so each of these allows one new message.
    linkDownKeyShown = true;
    emit statusBarMessageRequested(tr("设备串口未连接，按键未发送"));
}

// The cast through uchar keeps bytes from 0x80 up at two digits: a signed char of 0xAB would
// otherwise widen to FFFFFFAB. Each byte adds two digits and a space, and the last space is cut
// off, so the bytes 1 and 171 print as "01 AB".
void OrbelVideo::printHexData(const QByteArray &data, const QString &prefix)
{
    QString text;
    for (char byte : data)
        text += QStringLiteral("%1 ").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
    text.chop(1);
    KEY_DEBUG << prefix + text;
}

// Every key still down in the frame state goes up on the target, with the port open or not:
// the state is cleared either way, so the next frame that goes out carries the release.
void OrbelVideo::releaseHeldKeysOnTarget()
{
    // Emptied even if nothing is held in the frame state. A physical release arriving later finds
    // no entry and falls back to its own normalized key.
    sentKeysByScanCode.clear();
    // The member is tested directly, since hostKeyLayer() would create a layer only to clear it.
    if (keyLayer)
        keyLayer->forgetKeysDown();
    // Without this check each loss of focus would send a frame, even with nothing to let go.
    if (!anyKeyHeldInFrameState())
        return;
    // Both halves are zeroed before key_convert runs, so the frame it builds has no key down. Key
    // 0 is passed because no particular key is being released.
    ch9329_kb_ctl_val = 0;
    std::memset(report_key_data, 0, sizeof report_key_data);
    unsigned char frame[CH9329_KB_FRAME_LEN] = {};
    // The port is asked about only after the state is cleared, so a closed port skips the send but
    // not the clearing.
    if (key_convert(uartProtocol, 0, KEY_ACTION_RELEASE, frame) < 0 || !isDeviceUartConnected())
        return;
    const QString did = getCurrentDeviceDid();
    const bool ok = UartManager::instance()->getDeviceUartManager(did)->sendData(
        QByteArray(reinterpret_cast<const char *>(frame), CH9329_KB_FRAME_LEN));
    KEY_DEBUG << (ok ? "[键盘事件] 输入焦点离开，已释放目标机上按下的按键"
                     : "[键盘事件] 输入焦点离开，释放按键的数据发送失败");
}

void OrbelVideo::releaseHeldInputOnTarget()
{
    releaseHeldKeysOnTarget();
    releaseHeldMouseButtonsOnTarget();
}

// ---- on-screen keyboard and pasted text ----

void OrbelVideo::typeKey(int key)
{
    key_pass(key, KEY_ACTION_PRESS);
    key_pass(key, KEY_ACTION_RELEASE);
}

void OrbelVideo::handleKeyboardInput(const QString &character)
{
    const bool logKeys = zvKeyLoggingEnabled();
    if (logKeys)
        KEY_DEBUG << "[Keyboard] 接收到键盘输入:" << character;
    // A single UTF-16 unit is taken as a character; longer strings must match one of the names
    // below exactly, including case.
    if (character.size() == 1) {
        // The keyboard's Backspace and Tab keys emit their control characters.
        const int code = character.at(0).unicode();
        // Code 0x08 becomes Key_Backspace and 0x09 becomes Key_Tab. Any other code is used as the
        // key value itself: "7" goes out as 55, which is also Qt::Key_7.
        typeKey(code == 0x08 ? int(Qt::Key_Backspace) : code == 0x09 ? int(Qt::Key_Tab) : code);
    } else if (character == QLatin1String("Enter")) {
        typeKey(Qt::Key_Return);
    } else if (character == QLatin1String("Space")) {
        typeKey(Qt::Key_Space);
    } else if (character == QLatin1String("Backspace")) {
        typeKey(Qt::Key_Backspace);
    } else if (character == QLatin1String("Tab")) {
        typeKey(Qt::Key_Tab);
    } else if (character == QLatin1String("fn+esc")) {
        KEY_DEBUG << "[Keyboard] 处理fn+esc组合键";
        // Key_Control goes down first and comes up last, so Escape is both pressed and let go
        // while it is held.
        key_pass(Qt::Key_Control, KEY_ACTION_PRESS);
        key_pass(Qt::Key_Escape, KEY_ACTION_PRESS);
        key_pass(Qt::Key_Escape, KEY_ACTION_RELEASE);
        key_pass(Qt::Key_Control, KEY_ACTION_RELEASE);
    } else if (character == QLatin1String("ctrl+alt+del")) {
        sendCtrlAltDelSequence();
    } else if (logKeys) {
        // The name is written only while key logging is on; otherwise the line below records just
        // that something was not handled.
        KEY_DEBUG << "[Keyboard] 未处理的特殊键:" << character;
    } else {
        KEY_DEBUG << "[Keyboard] 未处理的特殊键";
    }
}

// Key_Meta is the target's left Ctrl in the frame module's terms.
void OrbelVideo::sendCtrlAltDelSequence()
{
    struct Step
    {
        const char *log;
        int key;
        int action;
        unsigned long sleepMs;
    };
    // Keys come up in the reverse order of going down, so Delete is pressed and released with both
    // modifiers held. The pauses give the target time to see each state; they add up to 60 ms,
    // during which the calling thread is blocked.
    static const Step steps[] = {
        {"[Keyboard] Step 1: Ctrl按下", Qt::Key_Meta, KEY_ACTION_PRESS, 10},
        {"[Keyboard] Step 2: Alt按下", Qt::Key_Alt, KEY_ACTION_PRESS, 10},
        {"[Keyboard] Step 3: Del按下", Qt::Key_Delete, KEY_ACTION_PRESS, 20},
        {"[Keyboard] Step 4: Del释放", Qt::Key_Delete, KEY_ACTION_RELEASE, 10},
        {"[Keyboard] Step 5: Alt释放", Qt::Key_Alt, KEY_ACTION_RELEASE, 10},
        {"[Keyboard] Step 6: Ctrl释放（全部clear）", Qt::Key_Meta, KEY_ACTION_RELEASE, 0},
    };
    KEY_DEBUG << "[Keyboard] 处理ctrl+alt+del组合键 - 开始发送按键序列";
    for (const Step &step : steps) {
        KEY_DEBUG << step.log;
        // The result is ignored on purpose of the sequence: stopping after a failed press would
        // skip the releases that clear the frame state.
        key_pass(step.key, step.action);
        if (step.sleepMs)
            QThread::msleep(step.sleepMs);
    }
    KEY_DEBUG << "[Keyboard] ctrl+alt+del组合键发送完成";
}

void OrbelVideo::pasteTextAsKeyEvents()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) {
        KEY_DEBUG << "[key_pass] 剪贴板为空，跳过粘贴";
        return;
    }
    const bool logKeys = zvKeyLoggingEnabled();
    if (logKeys)
        KEY_DEBUG << "[key_pass] 开始模拟粘贴文本，长度:" << text.size() << ", 内容预览:" << text.left(100);
    else
        KEY_DEBUG << "[key_pass] 开始模拟粘贴文本，长度:" << text.size();
    // Lets go of the target's left Ctrl first, because with it held the pasted letters would act
    // as shortcuts instead of text.
    sendKeyValue(Qt::Key_Meta, KEY_ACTION_RELEASE);
    // Works on UTF-16 units, so a character outside the basic plane comes through as two units,
    // each looked up separately.
    for (const QChar ch : text) {
        const int code = ch.unicode();
        int key = -1;
        bool shift = false;
        if (code >= 'a' && code <= 'z') {
            // Key values for letters are the capitals' codes: 'b' is 98 - 97 + 65 = 66, sent
            // without Shift, and 'B' is the same 66 with Shift.
            key = code - 'a' + 'A';
        } else if (code >= 'A' && code <= 'Z') {
            key = code;
            shift = true;
        } else if (const int base = get_shift_origin_val(code); base != -1) {
            // The lookup returned the key that gives this character together with Shift. It is
            // asked before common_val, so a character known to both is typed with Shift.
            key = base;
            shift = true;
        } else if ((code >= '0' && code <= '9')
                   || std::find(std::begin(common_val), std::end(common_val) - 1, code) != std::end(common_val) - 1) {
            // Digits and the characters in common_val are their own key values. The search leaves
            // out the table's last element, and that same position serves as the not-found result.
            key = code;
        }
        if (logKeys)
            KEY_DEBUG << "[key_pass] ====== stroke:" << ch << "key:" << key << "shift:" << shift
                      << "supported:" << (key != -1);
        // An unsupported character is dropped and the rest of the text still goes out.
        if (key == -1) {
            if (logKeys)
                KEY_DEBUG << "[key_pass] 不支持的字符:" << ch;
            continue;
        }
        // Shift travels in frames of its own around the key. Pasting "Ab" makes six calls: Shift
        // down, 65 down, 65 up, Shift up, 66 down, 66 up.
        if (shift)
            sendKeyValue(Qt::Key_Shift, KEY_ACTION_PRESS);
        if (logKeys)
            KEY_DEBUG << "[key_pass] send:" << key;
        sendKeyValue(key, KEY_ACTION_PRESS);
        // Each key comes up before the next character starts, so a doubled letter arrives as two
        // strokes.
        sendKeyValue(key, KEY_ACTION_RELEASE);
        if (shift)
            sendKeyValue(Qt::Key_Shift, KEY_ACTION_RELEASE);
    }
    KEY_DEBUG << "[key_pass] 粘贴文本模拟完成";
}

// ---- application-wide event filter ----

bool OrbelVideo::eventFilter(QObject *watched, QEvent *event)
{
    // The tool button's events are offered to its handler first, and one it handles goes no
    // further.
    if (watched == btnToolSwitch && btnToolSwitch && handleToolSwitchEvent(event))
        return true;
    const QEvent::Type type = event->type();
    // This branch sees only events addressed to the application object itself, and acts on key
    // events only while keyCaptureEnabled is set.
    if (watched == QCoreApplication::instance()) {
        if (keyCaptureEnabled && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
            const QWidget *active = QApplication::activeWindow();
            // The active window must be the console's window or one whose direct parent is that
            // window. There is no active window while another application is in front, hence the
            // null test.
            if (active && (active == window() || active->parentWidget() == window())
                && captureApplicationKey(static_cast<QKeyEvent *>(event)))
                return true;
        }
    } else if (watched == window()) {
        switch (type) {
        case QEvent::KeyPress:
        // The result is returned as it is: false lets the window handle the key, true ends it
        // here.
        case QEvent::KeyRelease: return captureWindowKey(static_cast<QKeyEvent *>(event));
        case QEvent::Move:
        case QEvent::Resize:
            KEY_DEBUG << "[OrbelVideo::eventFilter] Window event:"
                      << QMetaEnum::fromType<QEvent::Type>().valueToKey(type) << "- handled by direct events";
            break;
        // Qt tells only the window itself of these; an embedded console follows its window.
        case QEvent::ActivationChange:
            // If the console is itself the top-level window, window() is the console and the
            // change is not handled from the filter.
            if (watched != this)
                handleWindowActivationChange();
            break;
        case QEvent::WindowStateChange:
            if (watched != this)
                handleWindowStateChange(static_cast<const QWindowStateChangeEvent *>(event));
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool OrbelVideo::captureWindowKey(QKeyEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if (zvKeyLoggingEnabled())
        KEY_DEBUG << QStringLiteral("[Window Key Capture] %1: Key=%2(0x%3)")
                         .arg(press ? QStringLiteral("Press") : QStringLiteral("Release"))
                         .arg(event->key())
                         .arg(hex(event->key(), 2));
    // Checked here as well as in the handlers, so that a key for the window is not consumed while
    // the application is in the background.
    if (!isAppReallyInForeground()) {
        KEY_DEBUG << "[Window Key Capture] 应用不在前台，不处理按键事件";
        return false;
    }
    // Without focus on the console the key belongs to some other widget of the window and is left
    // alone.
    if (!hasFocus())
        return false;
    // The handler is called directly rather than through a new event, so the key does not pass the
    // event filter again.
    if (press)
        keyPressEvent(event);
    else
        keyReleaseEvent(event);
    return true;
}

bool OrbelVideo::captureApplicationKey(QKeyEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if (zvKeyLoggingEnabled())
        KEY_DEBUG << QStringLiteral("[Global Key Capture] %1: Key=%2(0x%3), Modifiers=%4, Text='%5'")
                         .arg(press ? QStringLiteral("Press") : QStringLiteral("Release"))
                         .arg(event->key())
                         .arg(hex(event->key(), 2))
                         .arg(event->modifiers().toInt())
                         .arg(event->text());
    // Uses the same normalized values as forwardKeyPress, so both agree on what counts as a
    // shortcut.
    const char *shortcut = systemShortcutName(normalizeModifiersForTarget(event->modifiers()),
                                              normalizeKeyForTarget(event->key()));
    // Ordinary keys are not taken and continue on their normal way.
    if (!shortcut)
        return false;
    if (qstrcmp(shortcut, "Windows/Cmd Key") == 0)
        KEY_DEBUG << "[Global Key Capture] 检测到 Windows/Cmd 键";
    else
        KEY_DEBUG << QStringLiteral("[Global Key Capture] 检测到 %1 系统快捷键").arg(QLatin1String(shortcut));
    KEY_DEBUG << "[Global Key Capture] 拦截系统快捷键并转发给 OrbelVideo 处理";
    // Focus moves to the console because the rest of the combination may not match again: once
    // Ctrl is let go, the release of Space is no longer Ctrl+Space and is delivered to whichever
    // widget has focus.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    if (press)
        keyPressEvent(event);
    else
        keyReleaseEvent(event);
    return true;
}
