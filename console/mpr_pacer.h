#pragma once
// The MPR test's frames in turn, press, release, press2, release2, at their pace by the clock,
// written through the link's frame writer. Started, the pacer ticks on a thread of its own, so
// the GUI thread's work (the video) never delays a frame; a tick can also be run by hand on the
// caller's thread.

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <memory>

class QThread;
class QTimer;
class SerialFrameWriter;

class MprPacer : public QObject
{
    Q_OBJECT
public:
    explicit MprPacer(std::shared_ptr<SerialFrameWriter> writer);
    ~MprPacer() override;

    // From the first frame, on the pacer's own thread.
    void start();
    // Waits for a running tick to end and stops the ticks; returns the index of the next frame.
    int stop();
    bool isRunning() const;

    // The clock and the count from the first frame, for ticks run by hand.
    void restart();
    // Writes the frames due by the clock; false (and writeFailed) when one could not be written.
    bool tick();
    int nextStep() const { return step.load(); }

signals:
    void writeFailed(const QString &error);

private:
    std::shared_ptr<SerialFrameWriter> writer;
    QThread *thread = nullptr;
    QTimer *timer = nullptr;   // lives in thread
    QElapsedTimer clock;
    qint64 counted = 0;
    std::atomic<int> step{0};
    bool failed = false;
};
