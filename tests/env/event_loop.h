// The GUI thread's event loop as the program runs it, for measurements of timing. QTest::qWait and
// qWaitFor sleep 10 ms between their rounds of events, which no user's console does: frames, sound
// and input would wait out the sleep.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace zvtest {

inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds, looked at every millisecond; false after ms.
inline bool runEventLoopUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= ms)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return done();
}

}   // namespace zvtest
