#pragma once
// Busy processes that load the machine while a timing-dependent path is tested.
#include <QProcess>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <memory>
#include <vector>

namespace zvtest {

// One busy process per core (or as many as asked) while it lives; they end with the program, also
// when it is killed (a test past its time), instead of loading the machine for the tests after it.
class MachineLoad
{
public:
    explicit MachineLoad(int processes = QThread::idealThreadCount())
    {
        for (int i = 0; i < processes; ++i) {
            auto busy = std::make_unique<QProcess>();
            busy->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            busy->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (busy->waitForStarted(5000))
                m_busy.push_back(std::move(busy));
        }
    }
    ~MachineLoad()
    {
        for (auto &busy : m_busy) {
            busy->kill();
            busy->waitForFinished(5000);
        }
    }
    int processes() const { return int(m_busy.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_busy;
};

}   // namespace zvtest
