#pragma once
// With X11's detectable auto-repeat the X server repeats a held key as presses alone, with no
// release between them: a press of a key that is already down is its repeat. Keys are told apart by
// the window system's code of the physical key; a press without one (made by a program) is never a
// repeat. A key is down from its press to its release, or until forget(): its release may go to
// another window, and a key pressed again once the console has the input back is a new press.

#include "platform/core/key_release_holdback.h"

#include <QSet>

class KeyRepeatPresses
{
public:
    enum class Outcome {
        Deliver,   // the event goes out now
        Repeat,    // the press of a key already down: dropped
    };

    Outcome take(const HostKeyEvent &event);
    void forget() { m_down.clear(); }

private:
    QSet<quint32> m_down;
};
