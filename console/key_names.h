#pragma once
// Names of keys in the program's key traces, shared by the console and the main window.

#include <QString>
#include <Qt>

// The held modifiers as "Shift+Control+Alt+Meta/Command" (only those held), or empty.
QString modifierNames(Qt::KeyboardModifiers modifiers);
