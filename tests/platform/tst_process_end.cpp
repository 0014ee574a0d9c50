/*
 * The program plays both parts: the test starts its own executable with "--end-with" and a status,
 * and main then acts as the child that calls endProcess. The parent compares the exit code and
 * both output streams.
 */
#include "platform/core/process_end.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>

// endProcess: the exit status reaches the parent and buffered output is written, though no
// exit handler runs.
class TestProcessEnd : public QObject
{
    Q_OBJECT

private slots:
    void statusAndBufferedOutputReachTheParent_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << 3;
    }

    void statusAndBufferedOutputReachTheParent()
    {
        QFETCH(int, status);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end-with"), QString::number(status)});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), status);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("buffered tail"));
        // The exit handler writes to stderr, so an empty stream proves that it did not run.
        QCOMPARE(child.readAllStandardError(), QByteArray());
    }
};

namespace {

void exitHandler()
{
    std::fputs("exit handler ran", stderr);
}

}   // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--end-with") == 0) {
        std::atexit(exitHandler);
        // Full buffering holds the 13 characters back in memory, so they reach the parent's pipe
        // only if endProcess flushes them.
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        std::fputs("buffered tail", stdout);
        endProcess(std::atoi(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestProcessEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_process_end.moc"
