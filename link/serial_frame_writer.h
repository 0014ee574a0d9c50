#pragma once
// Whole frames written to an open serial port's descriptor from any thread, one frame at a time
// and in the order the writes come. The link makes one for a sender that must not wait on the GUI
// thread (the MPR test's pacer) and sends its own frames through it meanwhile, so nothing
// interleaves; it shuts the writer when the port closes.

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

    // The whole frame, or false: the writer is shut, the port failed, or it took no byte for
    // kFullPortWaitMs (errorText() says which).
    bool write(const QByteArray &frame);
    // Later writes fail; the descriptor's copy is closed.
    void shut();
    bool isShut() const;
    QString errorText() const;

    static constexpr int kFullPortWaitMs = 200;

private:
    bool writeLocked(const QByteArray &frame);

    mutable std::mutex m_mutex;
    int m_fd = -1;
    QString m_error;
};
