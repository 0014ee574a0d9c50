#include "platform/core/quit_signals.h"
#include "platform/core/platform_log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <utility>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGHUP, SIGINT};

// The handler may only write: the signal's number goes down a pipe to the event loop.
int g_signalPipe[2] = {-1, -1};
bool g_quitUnderWay = false;

void onQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void setDisposition(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

void closePipe()
{
    for (int &fd : g_signalPipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

}   // namespace

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(zvPlatform) << "[QuitOnSignals] 无法监听退出信号";
        return;
    }
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::signalArrived);
    for (const int signalNumber : kQuitSignals)
        setDisposition(signalNumber, onQuitSignal);
}

QuitOnSignals::~QuitOnSignals()
{
    g_quitUnderWay = false;
    if (!m_notifier)
        return;
    for (const int signalNumber : kQuitSignals)
        setDisposition(signalNumber, SIG_DFL);
    delete m_notifier;
    closePipe();
}

void QuitOnSignals::signalArrived()
{
    unsigned char byte = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1) {
        qCWarning(zvPlatform).noquote() << QStringLiteral("[QuitOnSignals] 收到信号 %1，正常退出").arg(int(byte));
    }
    for (const int signalNumber : kQuitSignals)
        setDisposition(signalNumber, SIG_DFL);
    // Not quit(): that closes the windows first, and the main window's close would ask a question
    // nobody is there to answer. The windows go after the loop, as they do when it ends.
    g_quitUnderWay = true;
    QCoreApplication::exit(0);
}

bool QuitOnSignals::quitUnderWay()
{
    return g_quitUnderWay;
}
