#pragma once
// X11 turns the auto-repeat of a held key into release and press pairs that carry one server time
// stamp, and Qt marks a pair as auto-repeated only when it already holds the press as it handles
// the release, which a loaded machine often does not. The rule holds a key release back until the
// next key event or until its caller knows that the press cannot come any more
// (platform/gui/key_layer_x11.h): a press of the same key with the same time stamp cancels both (a
// repeat); any other event lets the held release go first, so the order of keys is kept. Time
// stamps of 0 (events made by a program) never pair. No clock, no state but the held release.

#include <QString>
#include <QtCore/qnamespace.h>

#include <optional>

struct HostKeyEvent
{
    int key = 0;   // the Qt key code as delivered
    bool press = true;
    bool autoRepeat = false;   // Qt's own flag
    quint64 timestamp = 0;     // the window system's time of the event, in ms; 0 unknown
    quint32 scanCode = 0;      // the window system's code of the physical key; 0 unknown
    Qt::KeyboardModifiers modifiers;
    QString text;
};

class KeyReleaseHoldback
{
public:
    enum class Outcome {
        Deliver,   // the event goes out now
        Hold,      // the event is a release, held until the next event or expire()
        Repeat,    // the event is the press of a repeat: it and the held release are dropped
    };
    struct Step
    {
        std::optional<HostKeyEvent> heldFirst;   // the held release, to go out before the event
        Outcome outcome = Outcome::Deliver;
    };

    Step take(const HostKeyEvent &event);
    // The held release, once its wait is over; none when nothing is held.
    std::optional<HostKeyEvent> expire();
    bool holding() const { return m_held.has_value(); }

private:
    std::optional<HostKeyEvent> m_held;
};
