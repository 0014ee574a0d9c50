#pragma once
// With X11's detectable auto-repeat the X server repeats a held key as presses alone, with no
// release between them: a press of a key that is already down is its repeat. Keys are told apart by
// the window system's code of the physical key; a press without one (made by a program) is never a
// repeat. A key is down from its press to its release, or until forget(): its release may go to
// another window, and a key pressed again once the console has the input back is a new press.
// A release the window system sent that may never reach the console (a filter before it took it)
// is told by letGo(), often before the events ahead of it reach the console: a press of a key down
// is new when such a release came after the console's last press of the key and before this one.

#include "platform/core/key_release_holdback.h"

#include <QHash>
#include <QSet>

class KeyRepeatPresses
{
public:
    enum class Outcome {
        Deliver,   // the event goes out now
        Repeat,    // the press of a key already down: dropped
    };

    Outcome take(const HostKeyEvent &event);
    void letGo(quint32 scanCode, quint64 timestamp);
    void forget()
    {
        m_down.clear();
        m_letGo.clear();
    }

private:
    struct Releases
    {
        quint64 first = 0;   // the earliest since the console's last press of the key
        quint64 last = 0;
    };

    QSet<quint32> m_down;
    QHash<quint32, Releases> m_letGo;   // code: the releases told by letGo() not yet passed
};
