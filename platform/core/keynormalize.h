#pragma once
// Qt key codes in the terms of the CH9329 frame module, which reads them as Qt reports them on
// macOS: Key_Control is the GUI key (Command, Windows), Key_Meta the Control key, Key_Alt the
// Alt (Option) key. Elsewhere Qt reports Ctrl as Key_Control and the Super keys as
// Key_Super_L/Key_Super_R (or Key_Meta) with MetaModifier, so key events from Qt are turned into
// the macOS codes where they enter the console. Codes from the on-screen keyboard and fixed key
// sequences are already in the frame module's terms and are not passed through here.

#include <QtCore/qnamespace.h>
#include <QtCore/qsystemdetection.h>

enum class HostKeyLayout { MacOS, Other };

#if defined(Q_OS_MACOS)
inline constexpr HostKeyLayout kHostKeyLayout = HostKeyLayout::MacOS;
#else
inline constexpr HostKeyLayout kHostKeyLayout = HostKeyLayout::Other;
#endif

// Identity on macOS. Elsewhere: Control -> Meta; Meta, Super_L, Super_R -> Control; AltGr -> Alt.
int normalizeKeyForTarget(int qtKey, HostKeyLayout host = kHostKeyLayout);
// Identity on macOS. Elsewhere ControlModifier and MetaModifier change places.
Qt::KeyboardModifiers normalizeModifiersForTarget(Qt::KeyboardModifiers modifiers, HostKeyLayout host = kHostKeyLayout);
