// The update download of an honest 1 GiB file at loopback speed, the sender on a thread of its own
// so that the download sets the pace: its time, the process's memory above its start (VmRSS) and
// the GUI thread's worst lateness against a 10 ms timer, over three rounds. Goals: memory within
// 100 MB of the start, lateness within 100 ms. The idle GUI thread's lateness on the same machine
// is printed first as the floor.
#include "app/downloaddialog.h"
#include "platform/gui/modalbox.h"

#include "bulkserver.h"
#include "env/process_memory.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qint64 kBytes = qint64(1) << 30;
constexpr int kRounds = 3;
constexpr qint64 kMemoryGoal = 100 * 1000 * 1000;
constexpr qint64 kLatenessGoalMs = 100;

struct Round
{
    bool verified = false;
    qint64 ms = 0;
    qint64 memoryAbove = 0;
    qint64 worstLatenessMs = 0;
};

Round runRound(const QString &folder, const QString &md5)
{
    zvtest::BulkHttpServer server(kBytes, kBytes);
    Round round;
    if (!server.start())
        return round;
    AppVersionManifest manifest;
    manifest.VersionNo = QStringLiteral("9.9.9");
    manifest.FileName = QStringLiteral("pkg.bin");
    manifest.md5 = md5;
    manifest.Url = server.url();
    manifest.valid = true;
    DownloadDialog dialog(nullptr, manifest, folder);
    auto *reveal = dialog.findChild<QPushButton *>(QStringLiteral("revealButton"));

    const qint64 start = zvtest::residentBytes();
    qint64 peak = start;
    QElapsedTimer sinceTick;
    QTimer ping;
    ping.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ping, &QTimer::timeout, &dialog, [&] {
        round.worstLatenessMs = qMax(round.worstLatenessMs, sinceTick.restart() - 10);
        peak = qMax(peak, zvtest::residentBytes());
        if (reveal->isVisible()) {
            round.verified = true;
            dialog.accept();
        }
    });
    QElapsedTimer clock;
    QTimer::singleShot(0, &dialog, [&] {
        clock.start();
        sinceTick.start();
        ping.start(10);
    });
    dialog.exec();
    round.ms = clock.elapsed();
    round.memoryAbove = peak - start;
    QFile::remove(folder + QStringLiteral("/pkg.bin"));
    return round;
}

// The floor: the same timer's worst lateness over ms with nothing else to do, on this machine now.
qint64 idleLatenessMs(int ms)
{
    qint64 worst = 0;
    QElapsedTimer sinceTick;
    QTimer ping;
    ping.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ping, &QTimer::timeout, [&] { worst = qMax(worst, sinceTick.restart() - 10); });
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    sinceTick.start();
    ping.start(10);
    loop.exec();
    return worst;
}

}   // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    setModalBoxRunner([](QMessageBox &box) { std::fprintf(stderr, "%s\n", qPrintable(box.text())); });
    const QString md5 = QString::fromLatin1(zvtest::BulkHttpServer::fillerMd5(kBytes));
    std::printf("floor: the idle GUI thread at worst %lld ms late over 3 s\n", idleLatenessMs(3000));
    bool allVerified = true;
    for (int i = 0; i < kRounds; ++i) {
        const Round r = runRound(home.path(), md5);
        allVerified = allVerified && r.verified;
        std::printf("update download, 1 GiB, round %d: %s in %lld ms (%.0f MB/s); memory %lld MB above the start "
                    "(goal < %lld); the GUI thread at worst %lld ms late (goal < %lld)\n",
                    i + 1, r.verified ? "verified" : "FAILED", r.ms, r.ms ? kBytes / 1e3 / r.ms : 0.0,
                    r.memoryAbove / 1000000, kMemoryGoal / 1000000, r.worstLatenessMs, kLatenessGoalMs);
        std::fflush(stdout);
    }
    return allVerified ? 0 : 1;
}
