#pragma once
// Rules of the serial link that need no port: the queue of frames waiting while the device's
// input is full, when a lost port is opened again, and which port a device without one takes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What a frame is to the queue: a CH9329 absolute-mouse frame without a wheel step is a move that
// a newer move with the same buttons supersedes; anything else is kept as it is, in order.
enum class LinkFrameKind { Other, MouseMove };
LinkFrameKind linkFrameKindOf(const QByteArray &frame);

// Frames waiting for the port, first in, first out, up to a size in bytes. A mouse move replaces
// the last queued frame when that is a move with the same buttons that changed none (a press or
// release keeps its place); nothing else is dropped while there is room, and a frame that does
// not fit is refused. What it lets go of still goes, past the limit: a keyboard or mouse frame
// that holds less than the last one of its kind went in as that frame without what it presses, so
// that nothing stays held on the target.
class LinkSendQueue
{
public:
    static constexpr qsizetype kDefaultLimitBytes = 256 * 1024;

    enum class Push { Queued, Coalesced, Refused };

    explicit LinkSendQueue(qsizetype limitBytes = kDefaultLimitBytes)
        : m_limit(limitBytes)
    { }

    Push push(const QByteArray &frame);
    // Mouse frames went that the queue did not see: what the target's buttons hold is not known
    // now, and a frame that holds none goes even past the limit.
    void forgetButtons() { m_lastButtons = -1; }
    // The frames that let go of every key and button the frames taken since the last clear may
    // hold: a keyboard frame holding nothing, and buttons up where the mouse last was.
    QList<QByteArray> lettingGoOfAll() const;
    // Whether the last keyboard frame taken since the last clear holds a key or modifier, or the
    // last mouse frame a button.
    bool lastFramesHold() const;
    QByteArray takeFirst();
    const QByteArray &first() const { return m_frames.constFirst(); }
    bool isEmpty() const { return m_frames.isEmpty(); }
    int count() const { return int(m_frames.size()); }
    qsizetype bytes() const { return m_bytes; }
    void clear();

private:
    QByteArray lettingGo(const QByteArray &frame, bool keyboard, int buttons) const;
    void rememberLastOfKind(const QByteArray &frame);

    QList<QByteArray> m_frames;
    qsizetype m_bytes = 0;
    qsizetype m_limit;
    bool m_tailIsPureMove = false;
    int m_lastButtons = -1;      // of the last mouse frame that went; -1 none yet
    QByteArray m_lastKeyboard;   // the last keyboard frame that went; empty: none yet
    QByteArray m_lastMouse;      // the last mouse frame that went; empty: none yet
};

// What a close leaves unwritten of the bytes handed to the port since its buffer was last empty
// (in the order handed) when it still held `unwritten` of them: the rest of the one frame the
// device had begun to read, which must be finished before anything else can be read whole, and
// whether a frame other than the greeting was lost. Frames not begun are not owed: a press among
// them must not go out late.
struct UnsentAtClose
{
    QByteArray begunRest;
    bool framesLost = false;
};
UnsentAtClose unsentAtClose(const QList<QByteArray> &handed, qint64 unwritten, const QByteArray &greeting);

// The frame that lets go of the buttons an absolute-mouse frame holds, where it left the pointer;
// empty when it holds none or is no such frame.
QByteArray mouseButtonsLetGo(const QByteArray &frame);

// A link that lost its port (an error while open, not a close), or whose stored port was not
// listed when its camera opened, opens it once the port is listed; a port the user chose away
// from, or closed, is no longer lost.
struct LostPort
{
    QString name;   // empty: nothing lost
    int baudRate = 0;
};
bool shouldReopenLostPort(const LostPort &lost, bool portOpen, const QStringList &presentPortNames);

// The port a device with none stored takes: the pure name of the first listed port whose display
// text contains "ZV CDC" (any case) and that no other device holds, stored or open (takenPorts,
// pure names or display texts, compared ignoring case). Empty when every such port is taken or
// none is listed.
QString firstFreeZvCdcPort(const QStringList &portTexts, const QStringList &takenPorts);

// A port the link opens for a device on its own (its stored port when its camera opens, its lost
// port listed again, a "ZV CDC" port taken) is another device's when the port's USB device
// (usbDeviceOfSerialPort) and the camera's (the USB device its identity names) are both known and
// differ. Where either is not known (a pseudo-terminal, a camera without USB) it is not.
bool isPortOfAnotherUsbDevice(const QByteArray &portUsbDevice, const QByteArray &cameraIdentity);
