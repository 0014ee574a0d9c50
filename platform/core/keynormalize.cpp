/*
 * Exchanges the Control and Meta roles in key codes and in modifier flags alike; both functions
 * must keep the same mapping, or a key and its own modifier would disagree.
 */
#include "platform/core/keynormalize.h"

int normalizeKeyForTarget(int qtKey, HostKeyLayout host)
{
    if (host == HostKeyLayout::MacOS)
        return qtKey;
    switch (qtKey) {
    case Qt::Key_Control: return Qt::Key_Meta;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::Key_Control;
    case Qt::Key_AltGr: return Qt::Key_Alt;   // the frame module knows only the left Alt
    default: return qtKey;
    }
}

Qt::KeyboardModifiers normalizeModifiersForTarget(Qt::KeyboardModifiers modifiers, HostKeyLayout host)
{
    if (host == HostKeyLayout::MacOS)
        return modifiers;
    // Both flags are cleared here and set again from the untouched input, so Control alone becomes
    // Meta and the two together stay as they are.
    Qt::KeyboardModifiers out = modifiers & ~(Qt::ControlModifier | Qt::MetaModifier);
    if (modifiers & Qt::ControlModifier)
        out |= Qt::MetaModifier;
    if (modifiers & Qt::MetaModifier)
        out |= Qt::ControlModifier;
    return out;
}
