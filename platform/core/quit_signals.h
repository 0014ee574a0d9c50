#pragma once
// The ends a desktop session asks of a program from outside: SIGTERM (shutdown, logout, a process
// manager), SIGHUP (the terminal it runs in closed) and SIGINT (Ctrl+C). While a QuitOnSignals
// lives, each of them quits the application's event loop, so the program ends as after its last
// window closed: a running recording is finished and kept, held keys are released on the device.
// A second signal after the first one ends the process at once, as it would without this watch.
// One instance at a time, made on the GUI thread after the application object.

#include <QObject>

class QSocketNotifier;

class QuitOnSignals : public QObject
{
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    bool isWatching() const { return m_notifier != nullptr; }

    // From a signal's arrival until this watch is destroyed, after the application's loop has ended
    // (not at aboutToQuit, which newer Qt sends before the loops end). Meanwhile every dialog and box
    // returns at once as if turned down: no answer it gives is the user's.
    static bool quitUnderWay();

private:
    void signalArrived();

    QSocketNotifier *m_notifier = nullptr;
};
