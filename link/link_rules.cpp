#include "link/link_rules.h"

namespace {

constexpr int kMouseFrameSize = 13;
constexpr int kMouseButtonsAt = 6;
constexpr int kMouseWheelAt = 11;
const QByteArray kMouseHead = QByteArrayLiteral("\x57\xAB\x00\x04\x07\x02");

bool sameButtons(const QByteArray &a, const QByteArray &b)
{
    return a.at(kMouseButtonsAt) == b.at(kMouseButtonsAt);
}

}   // namespace

LinkFrameKind linkFrameKindOf(const QByteArray &frame)
{
    if (frame.size() == kMouseFrameSize && frame.startsWith(kMouseHead) && frame.at(kMouseWheelAt) == 0)
        return LinkFrameKind::MouseMove;
    return LinkFrameKind::Other;
}

LinkSendQueue::Push LinkSendQueue::push(const QByteArray &frame)
{
    if (!m_frames.isEmpty() && linkFrameKindOf(frame) == LinkFrameKind::MouseMove
        && linkFrameKindOf(m_frames.constLast()) == LinkFrameKind::MouseMove
        && sameButtons(m_frames.constLast(), frame)) {
        m_frames.last() = frame;
        return Push::Coalesced;
    }
    if (m_bytes + frame.size() > m_limit)
        return Push::Refused;
    m_frames.append(frame);
    m_bytes += frame.size();
    return Push::Queued;
}

QByteArray LinkSendQueue::takeFirst()
{
    if (m_frames.isEmpty())
        return QByteArray();
    QByteArray frame = m_frames.takeFirst();
    m_bytes -= frame.size();
    return frame;
}

void LinkSendQueue::clear()
{
    m_frames.clear();
    m_bytes = 0;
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
