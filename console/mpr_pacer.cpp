/*
 * Writes a repeating cycle of frames from a time-critical thread, paced by elapsed time. start()
 * resets the counters and moves a timer into a new thread; each timeout runs tick(), which gets
 * the number of frames due from MprFrames::tickAt and writes them in turn. Of the shared counters
 * only step is atomic, so restart() and ticks by hand belong outside start() and stop().
 */
#include "console/mpr_pacer.h"
#include "console/device_command_rules.h"

#include "link/serial_frame_writer.h"

#include <QThread>
#include <QTimer>

MprPacer::MprPacer(std::shared_ptr<SerialFrameWriter> writer)
    : writer(std::move(writer))
{ }

MprPacer::~MprPacer()
{
    stop();
}

void MprPacer::start()
{
    if (thread)
        return;
    restart();
    thread = new QThread;
    thread->setObjectName(QStringLiteral("zv-mpr-pacer"));
    timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(MprFrames::kIntervalMs);
    timer->moveToThread(thread);
    // The timer's slot runs on the pacer's thread; the pacer itself stays with its owner.
    connect(timer, &QTimer::timeout, timer, [this] {
        if (!tick())
            timer->stop();
    });
    connect(thread, &QThread::started, timer, [this] { timer->start(); });
    thread->start(QThread::TimeCriticalPriority);
}

int MprPacer::stop()
{
    if (thread) {
        // A QTimer may be stopped only from its own thread. The blocking call also waits out a
        // running tick, and it would deadlock if stop() were called on the pacer's thread.
        QMetaObject::invokeMethod(
            timer, [this] { timer->stop(); }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete timer;
        delete thread;
        timer = nullptr;
        thread = nullptr;
    }
    return step.load();
}

bool MprPacer::isRunning() const
{
    // Stays true after a failed write: that stops the timer, but the thread lives until stop().
    return thread != nullptr;
}

void MprPacer::restart()
{
    clock.start();
    counted = 0;
    step = 0;
    failed = false;
}

bool MprPacer::tick()
{
    if (failed)
        return false;
    const MprFrames::Tick due = MprFrames::tickAt(clock.elapsed(), counted);
    counted = due.counted;
    for (int i = 0; i < due.send; ++i) {
        if (!writer || !writer->write(MprFrames::frame(step))) {
            failed = true;
            emit writeFailed(writer ? writer->errorText() : QString());
            return false;
        }
        // Advances only after a successful write, so after a failure step still names the frame
        // that did not go out.
        step = (step + 1) % MprFrames::kCount;
    }
    return true;
}
