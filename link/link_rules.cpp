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

}   // namespace

LinkFrameKind linkFrameKindOf(const QByteArray &frame)
{
    if (frame.size() == kMouseFrameSize && frame.startsWith(kMouseHead) && frame.at(kMouseWheelAt) == 0)
        return LinkFrameKind::MouseMove;
    return LinkFrameKind::Other;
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
    if (m_bytes + frame.size() > m_limit)
        return Push::Refused;
    m_tailIsPureMove = linkFrameKindOf(frame) == LinkFrameKind::MouseMove && m_lastButtons == buttons;
    if (buttons >= 0)
        m_lastButtons = buttons;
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
