/*
 * Calls the log handler with hand-made contexts and then reads the disk to see what it wrote.
 * initTestCase() fills an empty log folder with files of pretended earlier runs, and the first
 * test finds the one new file and stores its path in m_runFile. The later tests note that file's
 * size, log a message and compare only the bytes added after that size. They cover rotation, the
 * line format, the copy on stderr, threads, a deleted folder and a full disk. A test run on its
 * own, without the first one, has no m_runFile to read.
 */
#include "app/logmng.h"
#include "env/file_size_limit.h"

#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

// One process is one run: the first message of this test fixes the run's log file, so the
// test functions build on each other in declaration order.
class TestLogMng : public QObject
{
    Q_OBJECT

    QString m_dir;
    // Full path of this run's log. Empty until firstMessageCreatesRunFileAndKeepsTenFiles() finds
    // the one name that is not in m_oldNames.
    QString m_runFile;
    // The position stands for the age: entries 0 to 2 are expected to go on the first message, 3
    // and 4 in the second rotation.
    QStringList m_oldNames;   // files of earlier runs, oldest modification time first

    // The file and line are the test's choice, and file may be null. The handler is called
    // directly, not through Qt's dispatch, so a QtFatalMsg row does not make Qt end the process.
    static void log(QtMsgType type, const char *file, int line, const QString &text)
    {
        const QMessageLogContext context(file, line, nullptr, "default");
        customLogMessageHandler(type, context, text);
    }

    // The hyphen in the pattern leaves out zavrion.log, and QDir::Files leaves out the folder that
    // is named like a log.
    QStringList logNames() const
    {
        return QDir(m_dir).entryList({QStringLiteral("zavrion-*.log")}, QDir::Files, QDir::Name);
    }

    // A new QFileInfo for each call reads the size afresh; a kept one could answer from its cache.
    qint64 runFileSize() const { return QFileInfo(m_runFile).size(); }

    // The offset counts bytes, not characters, which matters because some messages hold Chinese
    // text. A file that cannot be opened gives a null string, so the caller's comparison fails.
    QString runFileFrom(qint64 offset) const
    {
        QFile file(m_runFile);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    static bool createFile(const QString &path, const QDateTime &modified)
    {
        // The flush has to come before setFileTime(): data still in the buffer would be written on
        // closing and set the modification time back to now.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("earlier run\n") > 0 && file.flush()
            && file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

private slots:
    void initTestCase()
    {
        // The application name is part of AppDataLocation, so it is set before the path is asked
        // for.
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        m_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log");
        // deletedFolderIsRecreated() removes this folder with its contents. The path must
        // therefore lie below the home directory and must not exist yet; if a check fails here,
        // QtTest runs none of the tests.
        QVERIFY2(m_dir.startsWith(QDir::homePath() + QLatin1Char('/')), qPrintable(m_dir));
        QVERIFY(m_dir.endsWith(QStringLiteral("/Zavrion/log")));
        QVERIFY(!QDir(m_dir).exists());
        QVERIFY(QDir().mkpath(m_dir));

        // Twelve earlier runs; ten of them carry modification times in the future (clock skew).
        const QDateTime now = QDateTime::currentDateTime();
        for (int k = 0; k < 12; ++k) {
            const QString name = QStringLiteral("zavrion-202401%1-120000.log").arg(k + 1, 2, 10, QLatin1Char('0'));
            // k = 0 and 1 lie two days back, one hour apart; k = 2 is one hour ahead and k = 11
            // ten hours ahead. The times rise with k, so m_oldNames ends up sorted by age.
            const QDateTime modified = k < 2 ? now.addDays(-2).addSecs(3600 * k) : now.addSecs(3600 * (k - 1));
            QVERIFY(createFile(m_dir + QLatin1Char('/') + name, modified));
            m_oldNames << name;
        }
        // These are three years old, so a rotation that went by age without looking at the name
        // would take them first.
        for (const char *other : {"notes.txt", "zavrion.log", "zavrion-crash.txt"})
            QVERIFY(createFile(m_dir + QLatin1Char('/') + QLatin1String(other), now.addYears(-3)));
        QVERIFY(QDir(m_dir).mkdir(QStringLiteral("zavrion-folder.log")));
    }

    void firstMessageCreatesRunFileAndKeepsTenFiles()
    {
        // The file name carries whole seconds: a log made at 12:00:00.700 is stamped 12:00:00,
        // before the message was sent. One second of slack covers that.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        log(QtInfoMsg, "main.cpp", 1, QStringLiteral("first"));
        log(QtInfoMsg, "main.cpp", 2, QStringLiteral("second"));
        const QDateTime after = QDateTime::currentDateTime();

        QStringList names = logNames();
        // Twelve earlier files and the new one make 13, of which three have to go.
        QCOMPARE(names.size(), 10);
        // What is left after taking out the known names is the run's own file; one name for two
        // messages shows that the second opened no new file.
        for (const QString &old : m_oldNames)
            names.removeAll(old);
        QCOMPARE(names.size(), 1);
        m_runFile = m_dir + QLatin1Char('/') + names.first();

        const QRegularExpressionMatch name =
            QRegularExpression(QStringLiteral("^zavrion-(\\d{8}-\\d{6})\\.log$")).match(names.first());
        QVERIFY(name.hasMatch());
        const QDateTime stamp = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        QVERIFY(stamp >= before && stamp <= after);

        // The oldest three earlier runs go; the run's own file stays although nine files look newer.
        for (int k = 0; k < 12; ++k)
            QCOMPARE(QFile::exists(m_dir + QLatin1Char('/') + m_oldNames.at(k)), k >= 3);
        for (const char *other : {"notes.txt", "zavrion.log", "zavrion-crash.txt", "zavrion-folder.log"})
            QVERIFY(QFileInfo::exists(m_dir + QLatin1Char('/') + QLatin1String(other)));
        QVERIFY(runFileFrom(0).endsWith(QStringLiteral("] [main.cpp:2] second\n")));
    }

    void runFileSurvivesRotationWhateverItsTime()
    {
        QFile run(m_runFile);
        // ReadWrite keeps the contents, while WriteOnly alone would empty the run's log.
        QVERIFY(run.open(QIODevice::ReadWrite));
        QVERIFY(run.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
        run.close();
        const QDateTime future = QDateTime::currentDateTime().addDays(30);
        // Nine earlier files and the run's log were left, so these two make 12. Entries 3 and 4
        // are the next oldest once the run's log, now dated 2001, is passed over.
        QVERIFY(createFile(m_dir + QStringLiteral("/zavrion-20991231-000001.log"), future));
        QVERIFY(createFile(m_dir + QStringLiteral("/zavrion-20991231-000002.log"), future.addSecs(1)));

        zvcRotateLogs();
        QCOMPARE(logNames().size(), 10);
        QVERIFY(QFile::exists(m_runFile));
        QVERIFY(!QFile::exists(m_dir + QLatin1Char('/') + m_oldNames.at(3)));
        QVERIFY(!QFile::exists(m_dir + QLatin1Char('/') + m_oldNames.at(4)));

        const qint64 size = runFileSize();
        log(QtDebugMsg, "x.cpp", 3, QStringLiteral("still the same file"));
        QVERIFY(runFileFrom(size).endsWith(QStringLiteral("] [x.cpp:3] still the same file\n")));
        QCOMPARE(logNames().size(), 10);
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");   // null: the context carries no file
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("shownFile");

        QTest::newRow("debug, slashes") << int(QtDebugMsg) << QByteArray("/home/dev/zavrion/console/orbelvideo.cpp")
                                        << 120 << QStringLiteral("[OrbelVideo] 摄像头已启动") << "DEBUG"
                                        << "orbelvideo.cpp";
        QTest::newRow("info, backslashes") << int(QtInfoMsg) << QByteArray("C:\\src\\app\\main.cpp") << 7
                                           << QStringLiteral("App Version: Zavrion-v0.9.0-20260528120000") << "INFO"
                                           << "main.cpp";
        QTest::newRow("warning, bare name") << int(QtWarningMsg) << QByteArray("uart_manager.cpp") << 55
                                            << QStringLiteral("[UartManager] 打开失败") << "WARN"
                                            << "uart_manager.cpp";
        // The name is cut after the last slash, and a backslash counts only when there is no
        // slash: "a\b/c\d.cpp" leaves "c\d.cpp".
        QTest::newRow("slash wins over a later backslash")
            << int(QtWarningMsg) << QByteArray("a\\b/c\\d.cpp") << 5 << QStringLiteral("w") << "WARN"
            << "c\\d.cpp";
        QTest::newRow("critical, no file")
            << int(QtCriticalMsg) << QByteArray() << 0 << QStringLiteral("no context") << "CRIT"
            << "";
        QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("a/b.cpp") << 3 << QStringLiteral("fatal text")
                               << "FATAL"
                               << "b.cpp";
        // 42 is not a QtMsgType value. The level is then empty but its brackets stay, giving "[]
        // [x.cpp:9] odd".
        QTest::newRow("unknown type") << 42 << QByteArray("x.cpp") << 9 << QStringLiteral("odd") << ""
                                      << "x.cpp";
        // The text has to come out as it went in: placeholders such as %1 must not be filled by
        // the formatting of the line, and the inner line feed stays.
        QTest::newRow("line feeds and placeholders")
            << int(QtDebugMsg) << QByteArray("/x/y.cpp") << 1 << QStringLiteral("one\ntwo %1 %2 %5") << "DEBUG"
            << "y.cpp";
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, message);
        QFETCH(QString, level);
        QFETCH(QString, shownFile);

        const qint64 size = runFileSize();
        const QDateTime before = QDateTime::currentDateTime();
        // constData() of a null QByteArray points to an empty string, so the null pointer has to
        // be passed explicitly.
        log(QtMsgType(type), file.isNull() ? nullptr : file.constData(), line, message);
        const QDateTime after = QDateTime::currentDateTime();

        const QString written = runFileFrom(size);
        // The time takes 23 characters: 10 for the date, a blank and 12 for the time with
        // milliseconds. It is as fine as the two clock readings, so no slack is needed.
        const QDateTime time = QDateTime::fromString(written.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY2(time >= before && time <= after, qPrintable(written));
        QCOMPARE(written.mid(23),
                 QStringLiteral(" [") + level + QStringLiteral("] [") + shownFile + QLatin1Char(':')
                     + QString::number(line) + QStringLiteral("] ") + message + QLatin1Char('\n'));
    }

    void stderrGetsTheSameLine()
    {
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Text still buffered for the real stderr goes out before descriptor 2 is turned to the
        // temporary file.
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        QVERIFY(saved >= 0);
        QVERIFY(::dup2(capture.handle(), STDERR_FILENO) >= 0);
        const qint64 size = runFileSize();
        // The old stderr is put back right after this call with no flush between, so the handler
        // must have passed its line on by the time it returns.
        log(QtWarningMsg, "/src/dbmanager.cpp", 77, QStringLiteral("[DBManager] 数据库打开失败"));
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);

        // The duplicated descriptor shares its position with capture, which now stands at the end;
        // a second open starts reading at 0.
        QFile read(capture.fileName());
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QByteArray toStderr = read.readAll();
        QVERIFY(toStderr.endsWith("[WARN] [dbmanager.cpp:77] [DBManager] 数据库打开失败\n"));
        QCOMPARE(toStderr, runFileFrom(size).toUtf8());
    }

    void linesFromManyThreadsStayWhole()
    {
        constexpr int kWorkers = 4;
        constexpr int kPerSource = 100;
        const QString padding(200, QLatin1Char('x'));
        const qint64 size = runFileSize();

        // Here the messages take the normal way through qDebug() and qWarning(), from five threads
        // at once. The previous handler is put back before the lines are checked.
        const QtMessageHandler previous = qInstallMessageHandler(customLogMessageHandler);
        std::vector<std::unique_ptr<QThread>> workers;
        for (int w = 0; w < kWorkers; ++w) {
            // w is copied because the loop goes on while the thread runs. noquote() keeps
            // quotation marks out of the line, which the pattern below would refuse.
            workers.emplace_back(QThread::create([w, padding] {
                for (int i = 0; i < kPerSource; ++i)
                    qDebug().noquote() << QStringLiteral("worker %1 message %2 %3").arg(w).arg(i).arg(padding);
            }));
            workers.back()->start();
        }
        for (int i = 0; i < kPerSource; ++i)
            qWarning().noquote() << QStringLiteral("worker %1 message %2 %3").arg(kWorkers).arg(i).arg(padding);
        for (auto &worker : workers)
            QVERIFY(worker->wait(30000));
        qInstallMessageHandler(previous);

        // The anchors and the exact 200 x's refuse a line that another thread broke into. Release
        // builds of Qt give file and line only with QT_MESSAGELOGCONTEXT defined. The source is a
        // single digit, so kWorkers cannot go above 9.
        const QRegularExpression whole(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[(DEBUG|WARN)\\] \\[tst_logmng\\.cpp:\\d+\\] "
            "worker (\\d) message (\\d+) x{200}$"));
        // The number expected next from each source. Lines of different threads may mix, but each
        // thread's own must run from 0 to 99 in order.
        QList<int> next(kWorkers + 1, 0);
        QStringList lines = runFileFrom(size).split(QLatin1Char('\n'));
        // The piece after the last line feed is empty only if the last line was finished.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), (kWorkers + 1) * kPerSource);
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = whole.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line.left(120)));
            const int source = m.captured(2).toInt();
            QCOMPARE(m.captured(1), source == kWorkers ? QStringLiteral("WARN") : QStringLiteral("DEBUG"));
            QCOMPARE(m.captured(3).toInt(), next[source]++);
        }
    }

    void deletedFolderIsRecreated()
    {
        QVERIFY(QDir(m_dir).removeRecursively());
        log(QtInfoMsg, "main.cpp", 9, QStringLiteral("after the folder went"));
        QVERIFY(QFile::exists(m_runFile));
        QVERIFY(runFileFrom(0).endsWith(QStringLiteral("] [main.cpp:9] after the folder went\n")));
        QCOMPARE(QStringList{QFileInfo(m_runFile).fileName()}, logNames());

        QCOMPARE(zvcLogDirPath(), m_dir);
        // The folder is escaped because a path may hold characters that mean something in a
        // pattern, such as a dot.
        QVERIFY(QRegularExpression(
                    QStringLiteral("^%1/zavrion-\\d{8}-\\d{6}\\.log$").arg(QRegularExpression::escape(m_dir)))
                    .match(zvcNextLogFile())
                    .hasMatch());
    }
    // A disk that fills while a line is written: the line is taken back whole, the run's log is
    // said to be unwritable, and the first line after space came back starts a line of its own.
    void lineOnAFullDiskIsTakenBack_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no room") << qint64(0);
        // Ten bytes hold just the date of the time stamp, so a line cut there would leave a
        // visible stump.
        QTest::newRow("room for part of the line") << qint64(10);
    }
    void lineOnAFullDiskIsTakenBack()
    {
        QFETCH(qint64, room);
        log(QtInfoMsg, "main.cpp", 10, QStringLiteral("before the disk filled"));
        QVERIFY(!zvcRunLogUnwritable());
        const qint64 size = runFileSize();
        {
            // The block ends the limit's lifetime before the size is compared and the next line is
            // written.
            const zvtest::FileSizeLimit full(size + room);
            QVERIFY(full.isSet());
            log(QtWarningMsg, "main.cpp", 11, QStringLiteral("a line longer than the room left"));
            QVERIFY(zvcRunLogUnwritable());
        }
        QCOMPARE(runFileSize(), size);
        log(QtInfoMsg, "main.cpp", 12, QStringLiteral("after space came back"));
        QVERIFY(!zvcRunLogUnwritable());
        // Matching starts at the old end of the file, so a stump left by the failed line would
        // break the match.
        const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[INFO\\] \\[main\\.cpp:12\\] "
                           "after space came back\n$"));
        QVERIFY2(line.match(runFileFrom(size)).hasMatch(), qPrintable(runFileFrom(size)));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLogMng)
#include "tst_logmng.moc"
