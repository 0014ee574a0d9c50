#pragma once
// Whole frames written to an open serial port's descriptor from any thread, one frame at a time
// and in the order the writes come. The link makes one for a sender that must not wait on the GUI
// thread (the MPR test's pacer) and sends its own frames through it meanwhile, so nothing
// interleaves; it shuts the writer when the port closes. A frame the port took only part of is
// finished before anything else goes, so the device never reads half a frame.

#include <QByteArray>
#include <QString>

#include <mutex>

class SerialFrameWriter
{
public:
    // fd: the open port's descriptor; the writer keeps a copy of its own until shut.
    explicit SerialFrameWriter(int fd);
    ~SerialFrameWriter();
    SerialFrameWriter(const SerialFrameWriter &) = delete;
    SerialFrameWriter &operator=(const SerialFrameWriter &) = delete;

    enum class Outcome { Written, Full, Failed };

    // The frame, waiting while the port is full; false when the writer is shut, the port failed,
    // or it took no byte of the frame for kFullPortWaitMs (errorText() says which).
    bool write(const QByteArray &frame);
    // The frame without waiting: Written once the port took it, or a first part of it whose rest
    // goes before anything else; Full when the port has no room now, and the frame is not taken.
    // An empty frame only finishes one begun: Full while some of it is left.
    Outcome tryWrite(const QByteArray &frame);
    // The writer's copy of the port's descriptor, for a notifier of room in the port; -1 once shut.
    int descriptor() const;
    // Later writes fail; the descriptor's copy is closed. Returns the rest of a frame begun and not
    // finished, for the port to send first.
    QByteArray shut();
    bool isShut() const;
    // The last frame the writer took (wholly written, or begun and to be finished); empty: none.
    QByteArray lastTaken() const;
    QString errorText() const;

    static constexpr int kFullPortWaitMs = 200;

private:
    bool writeNow(QByteArray &data);
    bool writeWaiting(QByteArray &data);
    QByteArray shutLocked();

    mutable std::mutex m_mutex;
    int m_fd = -1;
    QByteArray m_unfinished;   // the rest of a frame the port took part of
    QByteArray m_lastTaken;
    QString m_error;
};
