/*
 * Runs the process-wide keyboard hook on shared globals: the owner, an application event filter, a
 * watchdog timer and the presses already taken. A start checks permission, creates the platform
 * tap for the owner's window, installs the filter and starts the timer. The filter converts key
 * events of that window and asks keyboardEventCallback, which lets them pass, swallows them or
 * hands them to the owner's key_pass. A stop takes all of this down and clears the owner, so code
 * that wants to start again must remember the owner itself.
 */
#include "console/keyboard_hook.h"
#include "console/console_log.h"

#include "console/keyboard_hook_rules.h"
#include "platform/gui/keyboard_tap.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/settingspane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#define HOOK_DEBUG qCDebug(zvConsole).noquote()
#define HOOK_WARN qCWarning(zvConsole).noquote()

namespace {

constexpr int kWatchdogIntervalMs = 5000;
constexpr int kRestartDelayMs = 1000;

// Sees every event of the application before its receiver; acts on key events sent to the
// owner's window.
class KeyEventTap : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Not owned. It is set before the permission check, so it can be non-null while no tap exists; the
// client's destructor clears it.
KeyboardHookClient *g_keyboardHookOwner = nullptr;
KeyEventTap *g_eventTap = nullptr;      // present while the tap exists
QTimer *g_hookMonitorTimer = nullptr;   // no parent
// True while a stop is under way; it turns away nested stops and keeps the watchdog from
// re-enabling a tap that is being taken down.
bool g_hookStopping = false;
KeyboardHookClient *g_pendingRestartOwner = nullptr;   // the watchdog will start a new hook for it
HookTakenPresses g_takenPresses;                       // while the tap exists

std::unique_ptr<KeyboardTapBackend> &backendSlot()
{
    static std::unique_ptr<KeyboardTapBackend> backend;
    return backend;
}

QWindow *ownerWindow()
{
    QWidget *widget = g_keyboardHookOwner ? g_keyboardHookOwner->keyboardHookWidget() : nullptr;
    // windowHandle() is null until the widget's window has a native window; a start then fails,
    // and the filter matches nothing.
    return widget ? widget->window()->windowHandle() : nullptr;
}

bool KeyEventTap::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Qt delivers a key to the QWindow first and then to the focused widget. Matching the window
    // alone keeps one key from being handled twice.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()
        || watched != ownerWindow())
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    // The meanings are opposite: a filter returns true to stop an event, while the callback
    // returns false to swallow it.
    return !keyboardEventCallback(
        hookKeyEventFromQt(key->key(), key->modifiers(), type == QEvent::KeyPress, key->isAutoRepeat()));
}

const char *trustText(bool trusted)
{
    return trusted ? "已授权" : "未授权";
}

// Step of the start that needs permission; false ends the start.
bool ensureTrusted(KeyboardHookClient *owner)
{
    bool trusted = checkAccessibilityPermission();
    HOOK_DEBUG << "[底层键盘钩子] 辅助功能权限:" << trustText(trusted);
    if (!trusted) {
        HOOK_WARN << "[底层键盘钩子] 应用程序没有辅助功能权限，显示权限请求对话框";
        showAccessibilityPermissionDialog();
        // The box runs its own event loop, in which the owner may be destroyed or replaced. The
        // pointer is only compared here, not dereferenced.
        if (g_keyboardHookOwner != owner) {
            HOOK_DEBUG << "[底层键盘钩子] 控制台已不再使用键盘钩子，停止启动";
            return false;
        }
        trusted = checkAccessibilityPermission();
        HOOK_DEBUG << "[底层键盘钩子] 再次检查辅助功能权限:" << trustText(trusted);
        if (!trusted) {
            HOOK_DEBUG << "[底层键盘钩子] 用户未授权辅助功能权限，无法启动键盘钩子";
            return false;
        }
    }
    // The answer is only logged; permission was already confirmed above, so it does not change the
    // outcome.
    HOOK_DEBUG << "[底层键盘钩子] 带提示的权限检查结果:" << (requestAccessibilityPermission() ? "已授权" : "用户拒绝");
    return true;
}

void restartHookFor(KeyboardHookClient *owner)
{
    // This comparison must come before any use of owner: a client destroyed during the delay has
    // cleared the pending pointer, so the call ends here without touching it.
    if (g_pendingRestartOwner != owner)
        return;
    g_pendingRestartOwner = nullptr;
    // The console may have stopped wanting the hook, or lost the foreground, during the delay.
    if (!owner->keyboardHookWanted() || !owner->isAppReallyInForeground()) {
        HOOK_DEBUG << "[钩子监控] 控制台已不需要键盘钩子或应用不在前台，不再重新创建";
        return;
    }
    startSystemKeyboardHook(owner);
}

}   // namespace

KeyboardHookClient::~KeyboardHookClient()
{
    clearKeyboardHookOwner(this);
}

void startSystemKeyboardHook(KeyboardHookClient *owner)
{
    if (!owner)
        return;
    HOOK_DEBUG << "[底层键盘钩子] 启动系统级键盘钩子, 方式:" << keyboardTapBackend().name();
    // Set ahead of ensureTrusted, which compares against it after the dialog, and of the dialog
    // itself, which uses this owner's guard.
    g_keyboardHookOwner = owner;
    if (!ensureTrusted(owner))
        return;

    // One hook at a time: an earlier one (a start that met a watchdog restart or a second
    // trigger) is taken down before the new one is made.
    if (g_eventTap || g_hookMonitorTimer) {
        HOOK_DEBUG << "[底层键盘钩子] 已有键盘钩子，先停止旧钩子";
        stopSystemKeyboardHook();
        // The stop has just cleared the owner, and ownerWindow() below depends on it.
        g_keyboardHookOwner = owner;
    }

    KeyboardTapBackend &backend = keyboardTapBackend();
    QWindow *window = ownerWindow();
    if (!window || !backend.create(window)) {
        HOOK_WARN << "[底层键盘钩子] 创建事件监听器失败，可能是权限不足或系统限制";
        HOOK_WARN << "[底层键盘钩子] 建议：请确保在系统偏好设置中授予辅助功能权限";
        return;
    }
    g_eventTap = new KeyEventTap;
    // A filter on the application object sees events before the receivers' own filters and
    // handlers do.
    QCoreApplication::instance()->installEventFilter(g_eventTap);
    backend.setEnabled(true);
    HOOK_DEBUG << "[底层键盘钩子] 事件监听器启用状态:" << (backend.isEnabled() ? "已启用" : "未启用");

    if (!g_hookMonitorTimer) {
        g_hookMonitorTimer = new QTimer;
        g_hookMonitorTimer->setInterval(kWatchdogIntervalMs);
        QObject::connect(g_hookMonitorTimer, &QTimer::timeout, &monitorHookStatus);
        g_hookMonitorTimer->start();
        HOOK_DEBUG << "[底层键盘钩子] 钩子状态监控定时器已启动, 间隔" << kWatchdogIntervalMs << "ms";
    }
    HOOK_DEBUG << "[底层键盘钩子] 系统级键盘钩子启动成功";
    HOOK_DEBUG << "[底层键盘钩子] 处理的组合键: Fn+Space, Fn+Esc, Ctrl+Space, Cmd+Space, Option+Tab, Tab";
}

void stopSystemKeyboardHook()
{
    // Disabling the backend may process events whose handlers stop the hook again.
    if (g_hookStopping || (!g_eventTap && !g_hookMonitorTimer))
        return;
    g_hookStopping = true;
    if (g_hookMonitorTimer) {
        g_hookMonitorTimer->stop();
        delete g_hookMonitorTimer;
        g_hookMonitorTimer = nullptr;
        HOOK_DEBUG << "[底层键盘钩子] 钩子状态监控定时器已停止";
    }
    if (g_eventTap) {
        HOOK_DEBUG << "[底层键盘钩子] 正在停止系统级键盘钩子";
        KeyboardTapBackend &backend = keyboardTapBackend();
        backend.setEnabled(false);
        // Out of the filter list at once; deleted later, as this may run inside its own filter.
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(g_eventTap);
        g_eventTap->deleteLater();
        g_eventTap = nullptr;
        g_takenPresses.clear();   // their releases no longer pass the hook
        backend.release();
        HOOK_DEBUG << "[底层键盘钩子] 系统级键盘钩子已停止";
    }
    g_keyboardHookOwner = nullptr;
    g_hookStopping = false;
}

void clearKeyboardHookOwner(KeyboardHookClient *client)
{
    if (!client)
        return;
    if (g_pendingRestartOwner == client)
        g_pendingRestartOwner = nullptr;
    if (g_keyboardHookOwner != client)
        return;
    stopSystemKeyboardHook();
    // Needed besides the stop, which returns early when there is neither tap nor timer and would
    // leave the pointer to a client that is going away.
    g_keyboardHookOwner = nullptr;
}

bool keyboardEventCallback(const HookKeyEvent &event)
{
    if (!g_keyboardHookOwner)
        return true;
    // The routing records a taken press in g_takenPresses, so its release is treated the same way
    // even if the foreground state has changed in between.
    const HookDecision decision = routeHookKeyEvent(event, g_keyboardHookOwner->isAppReallyInForeground(),
                                                    g_takenPresses);
    switch (decision.verdict) {
    case HookVerdict::Pass: return true;
    case HookVerdict::Swallow: return false;
    case HookVerdict::Forward:
        if (g_keyboardHookOwner)
            g_keyboardHookOwner->key_pass(decision.key, decision.action);
        return false;
    }
    return true;
}

void monitorHookStatus()
{
    KeyboardTapBackend &backend = keyboardTapBackend();
    // The watchdog acts only on a tap that exists, is not being stopped and reports itself
    // disabled.
    if (!g_eventTap || g_hookStopping || backend.isEnabled())
        return;
    HOOK_WARN << "[钩子监控] 检测到键盘钩子已被系统禁用，尝试重新启用...";
    backend.setEnabled(true);
    if (backend.isEnabled()) {
        HOOK_DEBUG << "[钩子监控] 键盘钩子已成功重新启用";
        return;
    }
    HOOK_WARN << "[钩子监控] 键盘钩子重新启用失败，可能需要重新创建";
    // Owner and widget are fetched before the stop, which sets g_keyboardHookOwner to null.
    KeyboardHookClient *owner = g_keyboardHookOwner;
    if (!owner)
        return;
    QWidget *context = owner->keyboardHookWidget();
    stopSystemKeyboardHook();
    if (!context)
        return;
    g_pendingRestartOwner = owner;
    // Using the widget as context cancels the call if the widget is destroyed first;
    // g_pendingRestartOwner covers a client that was cleared while its widget lives on.
    QTimer::singleShot(kRestartDelayMs, context, [owner] { restartHookFor(owner); });
}

void showAccessibilityPermissionDialog()
{
    if (g_keyboardHookOwner) {
        bool &shown = g_keyboardHookOwner->accessibilityDialogGuard();
        if (shown) {
            HOOK_DEBUG << "[showAccessibilityPermissionDialog] 辅助功能权限对话框已显示过，跳过重复显示";
            return;
        }
        // Set before the box opens, because its event loop can lead to another start, which would
        // otherwise open a second box.
        shown = true;
    }
    HOOK_DEBUG << "[showAccessibilityPermissionDialog] 显示辅助功能权限对话框";

    QMessageBox box;
    box.setWindowTitle(QStringLiteral("需要辅助功能权限"));
    box.setIcon(QMessageBox::Information);
    box.setText(QStringLiteral("为了捕获 Ctrl+Space 等系统快捷键，应用需要辅助功能权限。"));
    box.setInformativeText(QStringLiteral(
        "请按照以下步骤授权：\n\n1. 点击下方的「打开系统偏好设置」按钮\n2. 在「隐私与安全性」→「辅助功能」中\n"
        "3. 点击左下角的锁图标解锁设置\n4. 勾选本应用程序以授予权限\n5. 重启应用程序使权限生效\n\n"
        "注意：这是 macOS 系统的安全要求，我们不会滥用此权限。"));
    QPushButton *openButton = box.addButton(QStringLiteral("打开系统偏好设置"), QMessageBox::ActionRole);
    QPushButton *recheckButton = box.addButton(QStringLiteral("重新检查权限"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("稍后设置"), QMessageBox::RejectRole);
    box.setDefaultButton(openButton);
    runModalBox(box);

    const QAbstractButton *clicked = box.clickedButton();
    if (clicked == openButton) {
        openSystemSettingsPane(QString::fromLatin1(kAccessibilityPrivacyPane));
    } else if (clicked == recheckButton) {
        const bool trusted = checkAccessibilityPermission();
        QMessageBox result(trusted ? QMessageBox::Information : QMessageBox::Warning, QStringLiteral("权限检查"),
                           trusted ? QStringLiteral("权限已授予！请重启应用程序使权限生效。")
                                   : QStringLiteral("权限尚未授予，请按照说明完成授权。"),
                           QMessageBox::Ok);
        runModalBox(result);
    }
    // The owner may have changed (or gone) while the box was open.
    if (g_keyboardHookOwner)
        g_keyboardHookOwner->accessibilityDialogGuard() = false;
}

bool checkAccessibilityPermission()
{
    return keyboardTapBackend().isTrusted();
}

bool requestAccessibilityPermission()
{
    return keyboardTapBackend().requestTrust();
}

KeyboardHookClient *keyboardHookOwner()
{
    return g_keyboardHookOwner;
}

bool keyboardHookTapActive()
{
    return g_eventTap != nullptr;
}

bool keyboardHookWatchdogActive()
{
    return g_hookMonitorTimer != nullptr;
}

KeyboardTapBackend &keyboardTapBackend()
{
    std::unique_ptr<KeyboardTapBackend> &backend = backendSlot();
    if (!backend)
        backend = createKeyboardTapBackend(QGuiApplication::platformName());
    // The reference holds until setKeyboardTapBackend replaces the object, so callers should fetch
    // it anew rather than store it.
    return *backend;
}

void setKeyboardTapBackend(std::unique_ptr<KeyboardTapBackend> backend)
{
    // The stop disables and releases the tap through the current backend, so it has to run before
    // that backend is destroyed. Passing null makes the next keyboardTapBackend() call create the
    // platform's own again.
    stopSystemKeyboardHook();
    backendSlot() = std::move(backend);
}
