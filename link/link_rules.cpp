#include "link/link_rules.h"

namespace {

constexpr int kMouseFrameSize = 13;
constexpr int kMouseButtonsAt = 6;
constexpr int kMouseWheelAt = 11;
const QByteArray kMouseHead = QByteArrayLiteral("\x57\xAB\x00\x04\x07\x02");

// The buttons of an absolute-mouse frame, -1 for any other frame.
int mouseButtonsOf(const QByteArray &frame)
{
    return frame.size() == kMouseFrameSize && frame.startsWith(kMouseHead) ? quint8(frame.at(kMouseButtonsAt)) : -1;
}

constexpr int kKeyboardFrameSize = 14;
constexpr int kKeyboardModifiersAt = 5;
constexpr int kKeyboardKeysAt = 7;
constexpr int kKeyboardKeySlots = 6;
const QByteArray kKeyboardHead = QByteArrayLiteral("\x57\xAB\x00\x02\x08");

bool isKeyboardFrame(const QByteArray &frame)
{
    return frame.size() == kKeyboardFrameSize && frame.startsWith(kKeyboardHead);
}

// What a keyboard frame holds down: its modifier bits and the keys in its slots.
struct HeldKeys
{
    quint8 modifiers = 0;
    QList<quint8> keys;
};

HeldKeys heldKeysOf(const QByteArray &frame)
{
    HeldKeys held{quint8(frame.at(kKeyboardModifiersAt)), {}};
    for (int i = 0; i < kKeyboardKeySlots; ++i) {
        if (const auto key = quint8(frame.at(kKeyboardKeysAt + i)))
            held.keys.append(key);
    }
    return held;
}

// Fewer keys down than the frame before, and none that it did not hold.
bool onlyLetsGoKeys(const HeldKeys &now, const HeldKeys &before)
{
    if ((now.modifiers & ~before.modifiers) != 0)
        return false;
    for (const quint8 key : now.keys) {
        if (!before.keys.contains(key))
            return false;
    }
    return now.modifiers != before.modifiers || now.keys.size() < before.keys.size();
}

// Before any frame of its kind, one that holds nothing down.
bool onlyLetsGoButtons(int now, int before)
{
    if (before < 0)
        return now == 0;
    return (now & ~before) == 0 && now != before;
}

}   // namespace

LinkFrameKind linkFrameKindOf(const QByteArray &frame)
{
    if (frame.size() == kMouseFrameSize && frame.startsWith(kMouseHead) && frame.at(kMouseWheelAt) == 0)
        return LinkFrameKind::MouseMove;
    return LinkFrameKind::Other;
}

bool LinkSendQueue::onlyLetsGo(const QByteArray &frame, bool keyboard, int buttons) const
{
    if (keyboard) {
        const HeldKeys now = heldKeysOf(frame);
        if (m_lastKeyboard.isEmpty())
            return now.modifiers == 0 && now.keys.isEmpty();
        return onlyLetsGoKeys(now, heldKeysOf(m_lastKeyboard));
    }
    return buttons >= 0 && onlyLetsGoButtons(buttons, m_lastButtons);
}

// Only a move that changed no button may go: a press or release stays where it was made.
LinkSendQueue::Push LinkSendQueue::push(const QByteArray &frame)
{
    const int buttons = mouseButtonsOf(frame);
    if (linkFrameKindOf(frame) == LinkFrameKind::MouseMove && m_tailIsPureMove
        && mouseButtonsOf(m_frames.constLast()) == buttons) {
        m_frames.last() = frame;
        return Push::Coalesced;
    }
    const bool keyboard = isKeyboardFrame(frame);
    if (m_bytes + frame.size() > m_limit && !onlyLetsGo(frame, keyboard, buttons))
        return Push::Refused;
    m_tailIsPureMove = linkFrameKindOf(frame) == LinkFrameKind::MouseMove && m_lastButtons == buttons;
    if (buttons >= 0)
        m_lastButtons = buttons;
    if (keyboard)
        m_lastKeyboard = frame;
    m_frames.append(frame);
    m_bytes += frame.size();
    return Push::Queued;
}

QByteArray LinkSendQueue::takeFirst()
{
    if (m_frames.isEmpty())
        return QByteArray();
    if (m_frames.size() == 1)
        m_tailIsPureMove = false;   // the port has it: it is no longer the queue's to replace
    QByteArray frame = m_frames.takeFirst();
    m_bytes -= frame.size();
    return frame;
}

void LinkSendQueue::clear()
{
    m_frames.clear();
    m_bytes = 0;
    m_tailIsPureMove = false;
    m_lastButtons = -1;
    m_lastKeyboard.clear();
}

bool shouldReopenLostPort(const LostPort &lost, bool portOpen, const QStringList &presentPortNames)
{
    if (lost.name.isEmpty() || portOpen)
        return false;
    const QString wanted = lost.name.trimmed().toUpper();
    for (const QString &name : presentPortNames) {
        if (name.trimmed().toUpper() == wanted)
            return true;
    }
    return false;
}
