#pragma once
// A keyboard tap for tests: counts what the hook asks of it and fails on request.

#include "platform/gui/keyboard_tap.h"

#include <functional>

class FakeKeyboardTap : public KeyboardTapBackend
{
public:
    QString name() const override { return QStringLiteral("fake"); }
    bool isTrusted() const override { return trusted; }
    bool requestTrust() override;
    bool create(QWindow *window) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return live > 0 && enabled; }
    void release() override;

    // Behaviour.
    bool trusted = true;
    bool canCreate = true;
    bool canEnable = true;
    std::function<void()> onDisable;   // runs inside setEnabled(false)

    // Observations.
    int trustRequests = 0;
    int creates = 0;
    int releases = 0;
    int enables = 0;
    int live = 0;   // taps made and not released
    int maxLive = 0;
    bool enabled = false;
    QWindow *window = nullptr;
};
