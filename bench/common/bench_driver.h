// The driver of the benchmarks that measure each case in a process of its own. The program runs
// itself with "--case NAME" on each platform (offscreen, and xcb when a display is there), the
// cases alternating for a number of rounds; of each case the round with the median CPU counts.
// The children share the driver's private home and its fake cameras.
#pragma once

#include <QApplication>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/common/bench_cpu.h"
#include "fakecamcontrol.h"

namespace zvbench {

// The cores a case's process kept busy.
template<typename Measure> double cores(const Measure &m)
{
    return m.cpuMs / 1000.0 / m.seconds;
}

template<typename Measure> struct CaseBench
{
    QStringList cases;   // in the order of the medians given to report
    int rounds = 3;
    int childTimeoutMs = 60000;
    std::function<QList<zvtest::FakeCamera>()> cameras;
    // In the child, once its cameras are listed: measures one case and prints its figures on one line.
    std::function<int(const QString &name)> runCase;
    int figures = 0;   // the words of that line
    std::function<Measure(const QStringList &words)> parse;
    std::function<void(const QString &platform, const QList<Measure> &medians)> report;
};

// The figures a child printed for a case on a platform; false when it failed or ran past its time.
template<typename Measure>
bool runChild(const CaseBench<Measure> &bench, const QString &platform, const QString &name, Measure &m)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), name});
    if (!child.waitForFinished(bench.childTimeoutMs) || child.exitCode() != 0)
        return false;
    const QStringList words = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (words.size() != bench.figures)
        return false;
    m = bench.parse(words);
    return true;
}

// The round with the median CPU of each case.
template<typename Measure> QList<Measure> medians(QList<QList<Measure>> rounds)
{
    QList<Measure> med;
    for (QList<Measure> &list : rounds) {
        std::sort(list.begin(), list.end(), [](const Measure &a, const Measure &b) { return cores(a) < cores(b); });
        med << list.at(list.size() / 2);
    }
    return med;
}

template<typename Measure> bool driveCases(const CaseBench<Measure> &bench)
{
    QStringList platforms = {QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << QStringLiteral("xcb");
    bool ok = true;
    for (const QString &platform : platforms) {
        QList<QList<Measure>> rounds(bench.cases.size());
        for (int r = 0; r < bench.rounds && ok; ++r) {
            for (int c = 0; c < bench.cases.size() && ok; ++c) {
                Measure m;
                ok = runChild(bench, platform, bench.cases.at(c), m);
                rounds[c] << m;
            }
        }
        if (!ok) {
            std::printf("%s: a case could not be measured\n", qPrintable(platform));
            break;
        }
        bench.report(platform, medians(rounds));
    }
    return ok;
}

// The whole program: the child's case, or the driver with its private home.
template<typename Measure> int caseBenchMain(int argc, char **argv, const CaseBench<Measure> &bench)
{
    if (argc == 3 && QByteArray(argv[1]) == "--case") {
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        QLoggingCategory::setFilterRules(QStringLiteral("zv.*=false\nqt.*=false"));
        const qsizetype count = bench.cameras().size();
        if (!QTest::qWaitFor([count] { return QMediaDevices::videoInputs().size() == count; }, 10000))
            return 1;
        return bench.runCase(QString::fromLatin1(argv[2]));
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(var, dir.path().toLocal8Bit());
    zvtest::FakeCamControl cams(dir.path());
    cams.setCameras(bench.cameras());
    return driveCases(bench) ? 0 : 1;
}

}   // namespace zvbench
