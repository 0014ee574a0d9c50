/*
 * Queues CH9329 frames for sending and decides what to do about lost, closing and free ports,
 * without touching a port itself. Frames are recognised by length and header alone. A full queue
 * still accepts a frame that releases something, so keys and buttons do not stay stuck on the
 * target. The queue remembers the last keyboard and mouse frames even after they are taken, and
 * builds its releases from them until clear() forgets them.
 */
#include "link/link_rules.h"

#include "link/ch9329.h"
#include "link/uart_manager.h"
#include "platform/core/usb_device.h"

#include <cstddef>

namespace {

// The header fills bytes 0 to 5, so the buttons follow at 6; the wheel at 11 is the last byte
// before the checksum at 12.
constexpr int kMouseButtonsAt = 6;
constexpr int kMouseWheelAt = 11;

// The length comes from the array type, because the headers contain a 0x00 byte at which a C
// string would end.
template<std::size_t N> QByteArray header(const unsigned char (&bytes)[N])
{
    return QByteArray(reinterpret_cast<const char *>(bytes), int(N));
}

const QByteArray kMouseHead = header(CH9329_MOUSE_HEADER);

// The buttons of an absolute-mouse frame, -1 for any other frame.
int mouseButtonsOf(const QByteArray &frame)
{
    // quint8 keeps the value in 0 to 255; a signed char could turn a byte such as 0xFF into -1,
    // the mark for no mouse frame.
    return frame.size() == CH9329_MOUSE_FRAME_LEN && frame.startsWith(kMouseHead) ? quint8(frame.at(kMouseButtonsAt))
                                                                                  : -1;
}

constexpr int kKeyboardModifiersAt = 5;
constexpr int kKeyboardKeysAt = 7;
constexpr int kKeyboardKeySlots = int(sizeof report_key_data);
const QByteArray kKeyboardHead = header(CH9329_KB_HEADER);

bool isKeyboardFrame(const QByteArray &frame)
{
    return frame.size() == CH9329_KB_FRAME_LEN && frame.startsWith(kKeyboardHead);
}

// Slots may have gaps, so empty ones are skipped: slots 4, 0, 5, 0, 0, 0 give the list 4, 5. The
// frame must have passed isKeyboardFrame, as no length is checked here.
QList<quint8> keysOf(const QByteArray &frame)
{
    QList<quint8> keys;
    for (int i = 0; i < kKeyboardKeySlots; ++i) {
        if (const auto key = quint8(frame.at(kKeyboardKeysAt + i)))
            keys.append(key);
    }
    return keys;
}

// The frame's checksum (its last byte) after a change.
QByteArray summed(QByteArray frame)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame.constData());
    frame[frame.size() - 1] = char(ch9329_proto_sum(bytes, unsigned(frame.size() - 1)));
    return frame;
}

// The keyboard frame holding only the modifiers and keys that it and the one before both hold.
QByteArray keyboardHoldingBoth(const QByteArray &frame, const QByteArray &before)
{
    // Modifiers are intersected bit by bit: 0x06 now and 0x03 before leave 0x02. Keys are packed
    // from the first slot: 5, 6 now and 4, 5 before leave 5.
    QByteArray both = frame;
    both[kKeyboardModifiersAt] = char(quint8(frame.at(kKeyboardModifiersAt)) & quint8(before.at(kKeyboardModifiersAt)));
    const QList<quint8> held = keysOf(before);
    int slot = 0;
    for (const quint8 key : keysOf(frame)) {
        if (held.contains(key))
            both[kKeyboardKeysAt + slot++] = char(key);
    }
    // The copy still carries the new frame's keys in the remaining slots; left there, they would
    // be sent as pressed.
    while (slot < kKeyboardKeySlots)
        both[kKeyboardKeysAt + slot++] = '\0';
    return summed(both);
}

// Expects the result of keyboardHoldingBoth: as that can only drop bits and keys, differing
// modifiers mean that one was released.
bool holdsLessKeys(const QByteArray &frame, const QByteArray &before)
{
    return frame.at(kKeyboardModifiersAt) != before.at(kKeyboardModifiersAt)
        || keysOf(frame).size() < keysOf(before).size();
}

bool holdsNothing(const QByteArray &keyboardFrame)
{
    return keyboardFrame.at(kKeyboardModifiersAt) == 0 && keysOf(keyboardFrame).isEmpty();
}

QByteArray withButtons(QByteArray mouseFrame, int buttons)
{
    mouseFrame[kMouseButtonsAt] = char(buttons);
    return summed(mouseFrame);
}

}   // namespace

// A frame that presses a button without wheel movement is a MouseMove here too, so push compares
// the buttons as well.
LinkFrameKind linkFrameKindOf(const QByteArray &frame)
{
    if (frame.size() == CH9329_MOUSE_FRAME_LEN && frame.startsWith(kMouseHead) && frame.at(kMouseWheelAt) == 0)
        return LinkFrameKind::MouseMove;
    return LinkFrameKind::Other;
}

// Before any frame of its kind only one that holds nothing lets go; empty: nothing is let go.
QByteArray LinkSendQueue::lettingGo(const QByteArray &frame, bool keyboard, int buttons) const
{
    if (keyboard) {
        if (m_lastKeyboard.isEmpty())
            return holdsNothing(frame) ? frame : QByteArray();
        const QByteArray both = keyboardHoldingBoth(frame, m_lastKeyboard);
        return holdsLessKeys(both, m_lastKeyboard) ? both : QByteArray();
    }
    if (buttons < 0)
        return QByteArray();
    if (m_lastButtons < 0)
        return buttons == 0 ? frame : QByteArray();
    // With 0x03 held and 0x05 wanted, both is 0x01: the frame releases 0x02 but withholds the new
    // press of 0x04. If both equals the held buttons nothing is released, and the frame is
    // refused.
    const int both = buttons & m_lastButtons;
    return both != m_lastButtons ? withButtons(frame, both) : QByteArray();
}

// Only a move that changed no button may go: a press or release stays where it was made.
LinkSendQueue::Push LinkSendQueue::push(const QByteArray &frame)
{
    int buttons = mouseButtonsOf(frame);
    // m_tailIsPureMove is true only while the queue has a last frame, so constLast() is valid
    // here.
    if (linkFrameKindOf(frame) == LinkFrameKind::MouseMove && m_tailIsPureMove
        && mouseButtonsOf(m_frames.constLast()) == buttons) {
        // Both frames have the same length, so m_bytes stays right and the limit needs no check.
        m_frames.last() = frame;
        rememberLastOfKind(frame);
        return Push::Coalesced;
    }
    QByteArray taken = frame;
    if (m_bytes + frame.size() > m_limit) {
        // A releasing frame is queued even though it takes m_bytes past m_limit.
        taken = lettingGo(frame, isKeyboardFrame(frame), buttons);
        if (taken.isEmpty())
            return Push::Refused;
        buttons = mouseButtonsOf(taken);
    }
    // Must come before rememberLastOfKind, which overwrites m_lastButtons; afterwards every move
    // would look pure. The first mouse frame after clear() compares with -1 and so is not pure.
    m_tailIsPureMove = linkFrameKindOf(taken) == LinkFrameKind::MouseMove && m_lastButtons == buttons;
    rememberLastOfKind(taken);
    m_frames.append(taken);
    m_bytes += taken.size();
    return Push::Queued;
}

void LinkSendQueue::rememberLastOfKind(const QByteArray &frame)
{
    if (const int buttons = mouseButtonsOf(frame); buttons >= 0) {
        m_lastButtons = buttons;
        m_lastMouse = frame;
    }
    if (isKeyboardFrame(frame))
        m_lastKeyboard = frame;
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
    m_lastMouse.clear();
}

QList<QByteArray> LinkSendQueue::lettingGoOfAll() const
{
    QList<QByteArray> frames;
    if (!m_lastKeyboard.isEmpty()) {
        QByteArray none = m_lastKeyboard;
        // Zeroes bytes 5 to 12, that is 14 - 1 - 5 = 8 bytes: the modifiers, the byte after them
        // and the six key slots.
        none.replace(kKeyboardModifiersAt, CH9329_KB_FRAME_LEN - 1 - kKeyboardModifiersAt,
                     QByteArray(CH9329_KB_FRAME_LEN - 1 - kKeyboardModifiersAt, '\0'));
        frames << summed(none);
    }
    if (!m_lastMouse.isEmpty()) {
        QByteArray still = m_lastMouse;
        // The release repeats the last position; a wheel value left in it would scroll again.
        still[kMouseWheelAt] = '\0';
        frames << withButtons(still, 0);
    }
    return frames;
}

bool LinkSendQueue::lastFramesHold() const
{
    // An empty m_lastMouse gives -1 buttons, which counts as holding nothing.
    return (!m_lastKeyboard.isEmpty() && !holdsNothing(m_lastKeyboard)) || mouseButtonsOf(m_lastMouse) > 0;
}

QByteArray mouseButtonsLetGo(const QByteArray &frame)
{
    return mouseButtonsOf(frame) > 0 ? withButtons(frame, 0) : QByteArray();
}

UnsentAtClose unsentAtClose(const QList<QByteArray> &handed, qint64 unwritten, const QByteArray &greeting)
{
    UnsentAtClose unsent;
    // Unwritten bytes are the tail of what was handed over, so the walk goes from the newest frame
    // back. With frames of 14 and 13 bytes and 20 unwritten, the 13 are wholly unsent and the last
    // 7 bytes of the first frame become begunRest. The greeting alone does not count as a lost
    // frame.
    for (auto it = handed.crbegin(); it != handed.crend() && unwritten > 0; ++it) {
        unsent.framesLost = unsent.framesLost || *it != greeting;
        if (unwritten < it->size()) {
            unsent.begunRest = it->right(unwritten);
            break;
        }
        unwritten -= it->size();
    }
    return unsent;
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

QString firstFreeZvCdcPort(const QStringList &portTexts, const QStringList &takenPorts)
{
    // Both lists are reduced to pure port names first, since the texts can hold more than the
    // name; the comparison ignores case.
    QStringList taken;
    for (const QString &port : takenPorts)
        taken << UartManager::purePortNameFromDisplayItem(port);
    for (const QString &text : portTexts) {
        const QString name = UartManager::purePortNameFromDisplayItem(text);
        if (text.contains(QLatin1String("ZV CDC"), Qt::CaseInsensitive) && !taken.contains(name, Qt::CaseInsensitive))
            return name;
    }
    return QString();
}

bool isPortOfAnotherUsbDevice(const QByteArray &portUsbDevice, const QByteArray &cameraIdentity)
{
    const QByteArray cameraUsbDevice = usbDeviceOfIdentity(cameraIdentity);
    // An unknown device on either side gives false: only two known, differing devices prove that
    // the port belongs elsewhere.
    return !portUsbDevice.isEmpty() && !cameraUsbDevice.isEmpty() && portUsbDevice != cameraUsbDevice;
}
