#pragma once
// The key layer of X11. The layer asks the X server for detectable auto-repeat on Qt's connection,
// so that a held key repeats as presses alone: every event goes at once, the presses of a key
// already down dropped (platform/core/key_repeat_presses.h); the key releases the server sends the
// program are watched too, as a filter before the console may take one (the system keyboard hook
// takes the release of a key whose repeat it took). A server that refuses it (or a caller
// that asks for the other way) repeats keys as release and press pairs: then a key release is held
// until the X server has answered a request sent after it. The server makes the press of an
// auto-repeat together with its release, so by the answer (a PropertyNotify on a window of the
// layer's own) that press has been handled, and either cancelled the release or did not come. The
// release then goes on the next turn of the event loop, after the key events handled in the same
// turn. Should no answer come, it goes after kLongestHoldMs. Presses go at once.

#include "platform/core/key_repeat_presses.h"
#include "platform/gui/key_layer.h"

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <xcb/xcb.h>

class X11KeyRepeatLayer : public HostKeyLayer, public QAbstractNativeEventFilter
{
public:
    static constexpr int kLongestHoldMs = 50;

    enum class Repeats {
        Detected,   // asked of the server; held back when it refuses
        HeldBack,
    };

    explicit X11KeyRepeatLayer(Repeats repeats = Repeats::Detected);
    ~X11KeyRepeatLayer() override;
    QString name() const override;
    Result keyEvent(const HostKeyEvent &event) override;
    void forgetKeysDown() override { m_presses.forget(); }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool makeFenceWindow();
    Result heldBack(const HostKeyEvent &event);
    void sendFence();
    void expire();

    bool m_detected = false;
    KeyRepeatPresses m_presses;
    KeyReleaseHoldback m_rule;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_fenceWindow = 0;
    xcb_atom_t m_fenceAtom = 0;
    quint64 m_fencesSent = 0;
    quint64 m_fencesAnswered = 0;
    quint64 m_heldFence = 0;   // the fence whose answer lets the held release go
    QTimer m_longestHold;
    QTimer m_nextTurn;
};
