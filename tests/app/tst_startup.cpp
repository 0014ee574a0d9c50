/*
 * Checks the program's start-up mostly from outside: the built program runs as a child process,
 * with its home and XDG folders moved into a temporary root, and is judged by its log files,
 * database file and standard error. Three tests share runUntilWindowReady, which runs it offscreen
 * until a known log line appears. The unusable-database test starts it itself, because it needs a
 * real X display, a fake camera and a simulated device to press keys and watch them arrive.
 * DBManager is used in the test's own process just to prepare store files, and has to be closed
 * before the program opens the same file. The build stamp is tested by calling its function
 * directly.
 */
#include "app/version.h"
#include "devicesimulator.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "private_display.h"

#include <unistd.h>

namespace {

// Bytes from a xorshift generator with a fixed start value, so each run gets the same garbage and
// a failure can be repeated. The start value must not be zero, because xorshift would then yield
// nothing but zeros.
QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (char &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x);
    }
    return bytes;
}

// A file that can't be opened and an empty one both give an empty array. The before and after
// comparison therefore also works where there is no database at all.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An earlier run's store whose device table can no longer be read: its first page overwritten.
bool writeDamagedStore(const QString &dbFile)
{
    DBManager *db = DBManager::instance();
    // One stored device makes sure that the table has content to lose.
    if (!db->initDatabase(dbFile) || !db->insertOrUpdateDevice({{DeviceColumn::did, QStringLiteral("d1")}}))
        return false;
    // The file has to be released before it is read and overwritten behind the manager's back.
    db->closeDatabase();
    // Zero stands for "not found" in both values and makes the final check return false.
    int page = 0;
    int root = 0;
    {
        // A named connection of its own, apart from the one DBManager uses. The block ends the
        // lives of the query and the database object before removeDatabase, which Qt requires to
        // avoid a connection still in use.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(dbFile);
        QSqlQuery q(raw);
        if (raw.open() && q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
            page = q.value(0).toInt();
        // SQLite's schema table says on which page the table's tree begins.
        if (q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'device'")) && q.next())
            root = q.value(0).toInt();
        q.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    QFile f(dbFile);
    // SQLite counts pages from 1, so with 4096-byte pages and root 3 the write starts at byte
    // 8192. Page 1 holds the file header and the schema and must stay whole, hence root > 1: the
    // file still opens as a database, and the failure comes when the device table is read. A page
    // of 0xff bytes has no valid page type.
    return page > 0 && root > 1 && f.open(QIODevice::ReadWrite) && f.seek(qint64(root - 1) * page)
        && f.write(QByteArray(page, char(0xff))) == page;
}

}   // namespace

// Runs the real program with a home of its own and reads what its start-up left behind.
class TestStartup : public QObject
{
    Q_OBJECT

    struct Run
    {
        QString logDir;
        QString dbFile;
        // Everything read from standard error, up to and including the shutdown.
        QByteArray errorOutput;
        bool endedByItself = false;   // the SIGTERM ended the event loop, and the program returned 0
    };

    // Starts the program under root, waits until the main window's delayed font step has been
    // logged (the event loop runs and the window is up), then stops it with SIGTERM.
    static bool runUntilWindowReady(const QString &root, Run *run)
    {
        const QString data = root + QStringLiteral("/data");
        run->logDir = data + QStringLiteral("/Zavrion/log");
        run->dbFile = data + QStringLiteral("/Zavrion/db/zavrion.db");

        // The test's own environment is the base, so that library paths and the like stay valid;
        // just the entries below are replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
        // A value set on the developer's machine would add a serial port, and the log line saying
        // that none was found would not appear.
        env.remove(QStringLiteral("ZAVRION_EXTRA_SERIAL_PORTS"));

        QProcess program;
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        // waitForReadyRead watches the current read channel, which is standard output by default.
        // Without this the loop below would not wake up for new error output.
        program.setReadChannel(QProcess::StandardError);
        program.start(QStringLiteral(ZV_PROGRAM_PATH), QStringList());
        if (!program.waitForStarted(10000))
            return false;
        const QByteArray ready = QStringLiteral("[MainWindow] 字体加载完成").toUtf8();
        QElapsedTimer clock;
        clock.start();
        // Ends at the ready line, at the program's end or after 60 seconds. Output is gathered
        // across rounds, so a line that arrives in two pieces is still found.
        while (!run->errorOutput.contains(ready) && program.state() == QProcess::Running && clock.elapsed() < 60000) {
            // The short wait lets the loop look at the program's state and the clock even while
            // nothing is written.
            program.waitForReadyRead(200);
            run->errorOutput += program.readAllStandardError();
        }
        // Taken before the program is stopped, since the state afterwards says nothing about
        // whether it was still up when the line came.
        const bool windowReady = run->errorOutput.contains(ready) && program.state() == QProcess::Running;
        program.terminate();
        // A program that does not react within 10 seconds is killed, so that none is left behind.
        // Its exit then counts as a crash and endedByItself stays false.
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
        run->errorOutput += program.readAllStandardError();
        // A process that dies of an unhandled SIGTERM is reported by Qt as CrashExit. A normal
        // exit with code 0 therefore means that the program caught the signal and returned from
        // main.
        run->endedByItself = program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
        if (!windowReady)
            qWarning("%s", run->errorOutput.constData());
        return windowReady;
    }

    // The same private folders as in runUntilWindowReady, but the display platform and the extra
    // serial ports are left to the caller.
    static QProcessEnvironment homeEnvironment(const QString &root)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
        return env;
    }

    // The names carry date and time in fixed width, so sorting by name is sorting by start time.
    static QStringList logNames(const QString &dir)
    {
        return QDir(dir).entryList({QStringLiteral("zavrion-*.log")}, QDir::Files, QDir::Name);
    }

    // An unreadable file gives an empty list, which callers rule out before they take the first
    // line. Empty lines are dropped.
    static QStringList readLines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The flush comes before the time is set: bytes written out later would move the modification
    // time back to now.
    static bool createFile(const QString &path, const QDateTime &modified)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("earlier run\n") > 0 && file.flush()
            && file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

private slots:
    void firstStartWritesVersionLineAndDatabase()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        Run run;
        QVERIFY(runUntilWindowReady(root.path(), &run));
        QVERIFY2(run.endedByItself, run.errorOutput.constData());

        const QStringList names = logNames(run.logDir);
        QCOMPARE(names.size(), 1);
        // Eight digits of date and six of time, as in zavrion-20260105-090307.log.
        QVERIFY2(QRegularExpression(QStringLiteral("^zavrion-\\d{8}-\\d{6}\\.log$")).match(names.first()).hasMatch(),
                 qPrintable(names.first()));
        const QStringList lines = readLines(run.logDir + QLatin1Char('/') + names.first());
        QVERIFY(!lines.isEmpty());

        // Matched against the first line alone: the version has to stand before any other record.
        // The group captures the 14 digits of the build stamp.
        const QRegularExpressionMatch version =
            QRegularExpression(
                QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[INFO\\] \\[main\\.cpp:\\d+\\] "
                               "App Version: Zavrion-v0\\.9\\.0-(\\d{14})$"))
                .match(lines.first());
        QVERIFY2(version.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(version.captured(1), QString::fromStdString(buildTimestampString()));

        // Every line that starts a message has the handler's form; the others continue a
        // message of several lines.
        const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:"));
        const QRegularExpression record(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                                                       "\\[(DEBUG|INFO|WARN|CRIT|FATAL)\\] \\[[^\\]/\\\\]*:\\d+\\] "));
        for (const QString &line : lines) {
            if (stamp.match(line).hasMatch())
                QVERIFY2(record.match(line).hasMatch(), qPrintable(line));
        }

        // Starts below the first index, so that the version line at index 0 passes the "greater
        // than" check.
        int previous = -1;
        for (const char *step :
             {"App Version:", "[Main] 开始初始化数据库...", "[Main] 数据库初始化完成", "[Main] 开始预获取串口列表...",
              "[Main] 串口列表预获取完成", "[MainWindow] 字体加载完成"}) {
            const QString text = QString::fromUtf8(step);
            // The first line that contains the text. Each step has to be found on a later line
            // than the one before, so both a missing step and a swapped pair fail, and the step's
            // name is printed.
            const auto at = std::find_if(lines.begin(), lines.end(),
                                         [&](const QString &line) { return line.contains(text); });
            QVERIFY2(at != lines.end(), step);
            const int index = int(at - lines.begin());
            QVERIFY2(index > previous, step);
            previous = index;
        }

        // Logged before the handler exists: only the framework's own output in its pattern.
        const QString compression = QStringLiteral("[Main] 已禁用事件压缩，将接收所有高频鼠标事件");
        for (const QString &line : lines)
            QVERIFY(!line.contains(compression));
        // Before the handler is there, a line has a time without a date, and the source may
        // include a path. The message is escaped because its square brackets would otherwise be
        // read as a character class.
        const QRegularExpression early(
            QStringLiteral("(^|\\n)\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[[^\\]]*main\\.cpp:\\d+\\] ")
            + QRegularExpression::escape(compression));
        QVERIFY2(early.match(QString::fromUtf8(run.errorOutput)).hasMatch(), run.errorOutput.constData());

        QVERIFY(QFileInfo(run.dbFile).isFile());
        // SQLite can leave a new file at zero bytes until something is written, so existence alone
        // would not show that the tables were made.
        QVERIFY(QFileInfo(run.dbFile).size() > 0);
    }

    // The serial and acceleration lines say what Linux really looks for and uses; none names macOS.
    void linuxLinesNameWhatIsUsed()
    {
#if defined(Q_OS_MACOS)
        QSKIP("the macOS texts stay on macOS");
#endif
        QTemporaryDir root;
        QVERIFY(root.isValid());
        Run run;
        QVERIFY(runUntilWindowReady(root.path(), &run));
        const QStringList names = logNames(run.logDir);
        QCOMPARE(names.size(), 1);
        const QStringList lines = readLines(run.logDir + QLatin1Char('/') + names.first());
        // Compared with endsWith below, because the time stamp, level and source position come
        // before the message.
        const QString serial = QStringLiteral("[UartManager] [Linux] 未找到符合条件的串口（需要 ttyACM* 或 ttyUSB* "
                                              "开头，或在 ZAVRION_EXTRA_SERIAL_PORTS 中列出）");
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.endsWith(serial); }));
        // Logged before the handler is installed: standard error only.
        QVERIFY(QString::fromUtf8(run.errorOutput)
                    .contains(QStringLiteral("[HardwareAcceleration] Linux平台：Qt Multimedia 使用 GStreamer 后端，"
                                             "MJPEG 由 jpegdec 软件解码，未使用硬件解码")));
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QStringLiteral("macos"), Qt::CaseInsensitive), qPrintable(line));
        const QStringList errorLines = QString::fromUtf8(run.errorOutput).split(QLatin1Char('\n'));
        for (const QString &line : errorLines)
            QVERIFY2(!line.contains(QStringLiteral("macos"), Qt::CaseInsensitive), qPrintable(line));
    }

    // The settings file cannot be used: the window says so, the device's "ZV CDC" port is still
    // connected, keys reach it, and the file is left as it was.
    void unusableDatabaseFile_data()
    {
        QTest::addColumn<bool>("readOnly");         // else garbage
        QTest::addColumn<bool>("readOnlyFolder");   // the data folder itself: no database, no log
        QTest::addColumn<bool>("damaged");          // a database whose device table can't be read
        QTest::addColumn<bool>("earlierRun");       // in the read-only folder: an earlier run's database
        QTest::newRow("garbage") << false << false << false << false;
        QTest::newRow("read-only database") << true << false << false << false;
        // The read-only folder rows set readOnly as well: that flag decides below whether the
        // program is started without root's right to write past permissions.
        QTest::newRow("read-only data folder") << true << true << false << false;
        QTest::newRow("read-only data folder, earlier run's database") << true << true << false << true;
        QTest::newRow("damaged database") << false << false << true << false;
    }

    void unusableDatabaseFile()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, readOnlyFolder);
        QFETCH(bool, damaged);
        QFETCH(bool, earlierRun);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString dataDir = root.path() + QStringLiteral("/data/Zavrion");
        const QString dbDir = dataDir + QStringLiteral("/db");
        const QString dbFile = dbDir + QStringLiteral("/zavrion.db");
        QVERIFY(QDir().mkpath(dbDir));
        // Read and execute without write: existing files can be opened, but none can be created in
        // the folder.
        const QFile::Permissions readOnlyDir = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
        if (readOnlyFolder) {
            if (earlierRun) {
                QVERIFY(DBManager::instance()->initDatabase(dbFile));
                DBManager::instance()->closeDatabase();
            }
            QVERIFY(QFile::setPermissions(dbDir, readOnlyDir));
            // With the data folder closed as well, the log folder can't be created either, which
            // leads to the second message checked below.
            QVERIFY(QFile::setPermissions(dataDir, readOnlyDir));
        } else if (readOnly) {
            QVERIFY(DBManager::instance()->initDatabase(dbFile));   // an earlier run's file, no port stored
            DBManager::instance()->closeDatabase();
            // Just the file is closed here; its folder stays writable, so the log is still
            // possible.
            QVERIFY(QFile::setPermissions(dbFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (damaged) {
            QVERIFY(writeDamagedStore(dbFile));
        } else {
            QFile f(dbFile);
            // Two times 4096 bytes that don't begin with SQLite's header, so the file is not
            // recognised as a database.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(noise(8192)) == 8192);
        }
        // Read after the preparation and before the start; compared again once the program has
        // ended.
        const QByteArray before = fileBytes(dbFile);

        zvtest::FakeCamControl cams(root.path());
        cams.setCameras({zvtest::FakeCamControl::captureDevice()});
        DeviceSimulator sim;
        QVERIFY(sim.start());
        // xdotool needs real X windows, which the offscreen platform does not have. A display of
        // its own also keeps the keys and clicks away from the user's desktop.
        zvtest::PrivateDisplay display;
        QVERIFY(display.start());

        QProcessEnvironment env = homeEnvironment(root.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.name);
        // Offers the simulator's port under the name "ZV CDC", written as path=name.
        env.insert(QStringLiteral("ZAVRION_EXTRA_SERIAL_PORTS"), sim.portPath() + QStringLiteral("=ZV CDC"));
        // Declared after the display and the simulator, so that on an early return the program is
        // ended first, while both are still there.
        QProcess program;
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        // Root writes through file permissions: without that right the file is read-only for the
        // program as it is for a user.
        if (readOnly && geteuid() == 0)
            program.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--bounding-set"), QStringLiteral("-dac_override"), QStringLiteral("--"),
                           QStringLiteral(ZV_PROGRAM_PATH)});
        else
            program.start(QStringLiteral(ZV_PROGRAM_PATH), QStringList());
        QVERIFY(program.waitForStarted(10000));
        QByteArray errors;
        // Waits for a text in all the output so far, so a line that came during an earlier wait
        // counts too. It also stops when the program ends; the second contains() then tells a
        // found text from an early exit.
        const auto logged = [&](const QString &text) {
            return QTest::qWaitFor(
                       [&] {
                           errors += program.readAllStandardError();
                           return errors.contains(text.toUtf8()) || program.state() != QProcess::Running;
                       },
                       30000)
                && errors.contains(text.toUtf8());
        };
        QVERIFY2(logged(QStringLiteral("[Main] 设置文件无法使用，本次运行的设置只保存在内存中: ") + dbFile),
                 errors.constData());
        if (readOnlyFolder)   // the box says it for the log folder too
            QVERIFY2(logged(QStringLiteral("[Main] 日志文件夹也无法写入，本次运行不留日志: ") + dataDir
                            + QStringLiteral("/log")),
                     errors.constData());

        // The box, over the window; the link comes up while it is shown.
        bool ok = false;
        // With --sync the search waits until a window with this title exists, and its output is
        // the window id used below.
        const QString box = display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                             QStringLiteral("--name"), QStringLiteral("^设置文件无法使用$")},
                                            &ok);
        QVERIFY2(ok && !box.isEmpty(), errors.constData());
        QVERIFY2(logged(QStringLiteral("[Main] 状态提示: 设置文件无法使用，本次设置不会保存：") + dbFile),
                 errors.constData());
        // The simulator has received a hello, which shows from the device's side that the link
        // works; the log line after it shows which port was taken.
        QTRY_VERIFY_WITH_TIMEOUT(sim.helloCount() > 0, 20000);
        QVERIFY2(logged(QStringLiteral("已自动连接 ZV CDC 串口: %1 ").arg(sim.portPath())), errors.constData());

        // Closed with Return; a click on the picture gives the console the keys.
        display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
        display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // The search prints the ids of visible matches, so empty output means that the box is
        // gone.
        QTRY_VERIFY_WITH_TIMEOUT(display
                                     .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QStringLiteral("^设置文件无法使用$")})
                                     .isEmpty(),
                                 10000);
        // xdotool prints one id per line; the first is taken. With no match the result is empty,
        // which the wait below relies on.
        const auto mainWindow = [&] {
            return display
                .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Zavrion$")})
                .split(QLatin1Char('\n'))
                .value(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!mainWindow().isEmpty(), 10000);
        const QString window = mainWindow();
        display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // The position is relative to the main window, so it does not matter where the window
        // stands on the display.
        display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("500"),
                         QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
        // The console may not take keys right after the click, so an "a" is typed again until a
        // frame arrives. The comma expression types first and then waits up to 500 ms. Several
        // probes may get through, which the check below allows for.
        QTRY_VERIFY_WITH_TIMEOUT((display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                                                   QStringLiteral("30"), QStringLiteral("a")}),
                                  QTest::qWaitFor([&] { return !sim.keyboardFrames().isEmpty(); }, 500)),
                                 10000);
        // Then a word and the sentinel x: after the probes, exactly z, v and x, each pressed and released.
        display.xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("zvx")});
        // Waits for the release that follows the x (0x1B in the USB HID key table), so the whole
        // word has arrived by then. The size check comes first because the frame before the last
        // is read.
        QTRY_VERIFY_WITH_TIMEOUT(sim.keyboardFrames().size() >= 2 && sim.keyboardFrames().last().keys.value(0) == 0
                                     && sim.keyboardFrames().at(sim.keyboardFrames().size() - 2).keys.value(0) == 0x1B,
                                 5000);
        QList<int> keys;
        for (const KeyboardFrame &f : sim.keyboardFrames())
            keys << f.keys.value(0);
        // The z (0x1D) marks the start of the word. If it is missing, the index is -1: the probe
        // loop does not run, nothing is removed, and the comparison below fails with the frames
        // printed.
        const qsizetype word = keys.indexOf(0x1D);
        for (qsizetype i = 0; i < word; ++i)
            QVERIFY(keys.at(i) == 0x04 || keys.at(i) == 0);   // the probes
        // Cuts off the probes. With two of them the keys are 04 0 04 0 1D 0 19 0 1B 0; word is 4,
        // and the six values from 1D on remain.
        keys.remove(0, qMax<qsizetype>(word, 0));
        QString seen;
        for (const KeyboardFrame &f : sim.keyboardFrames())
            seen += QStringLiteral("%1/%2 ").arg(f.modifiers).arg(f.keys.value(0));
        QVERIFY2(keys == (QList<int>{0x1D, 0, 0x19, 0, 0x1B, 0}), qPrintable(seen));
        // No key may be left held down on the device after the last release.
        QVERIFY(sim.nothingPressed());

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(fileBytes(dbFile), before);
        // The exact list also rules out side files, such as a journal or a renamed copy. It is
        // empty just where the folder was closed before any database was made.
        QCOMPARE(QDir(dbDir).entryList(QDir::Files),
                 readOnlyFolder && !earlierRun ? QStringList() : QStringList{QStringLiteral("zavrion.db")});
        // Write permission comes back so that the temporary folder can delete its contents.
        QFile::setPermissions(dataDir, readOnlyDir | QFile::WriteOwner);
        QFile::setPermissions(dbDir, readOnlyDir | QFile::WriteOwner);
    }

    void rotationKeepsNewestTenAndTheRunsFile()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString logDir = root.path() + QStringLiteral("/data/Zavrion/log");
        QVERIFY(QDir().mkpath(logDir));

        // Twelve earlier runs, the last ten dated in the future: by time alone the new run's
        // file would be among the three oldest.
        QStringList old;
        // One reference time for all files, so that the gaps between them are exact.
        const QDateTime now = QDateTime::currentDateTime();
        for (int k = 0; k < 12; ++k) {
            const QString name = QStringLiteral("zavrion-202501%1-080000.log").arg(k + 1, 2, 10, QLatin1Char('0'));
            // Files 0 and 1 are three days old, files 2 to 11 are dated tomorrow, each a minute
            // after the one before. The new run's file, dated now, comes third by age.
            const QDateTime modified = k < 2 ? now.addDays(-3).addSecs(60 * k) : now.addDays(1).addSecs(60 * k);
            QVERIFY(createFile(logDir + QLatin1Char('/') + name, modified));
            old << name;
        }

        Run run;
        QVERIFY(runUntilWindowReady(root.path(), &run));

        QStringList names = logNames(logDir);
        QCOMPARE(names.size(), 10);
        // Thirteen files have to shrink to ten. Files 0 and 1 go as the oldest; the third by age
        // would be the run's own file, which is kept, so file 2 goes instead. Files 3 to 11 and
        // the new one make ten.
        for (int k = 0; k < 12; ++k)
            QCOMPARE(names.contains(old.at(k)), k >= 3);
        // Taking out the earlier names leaves the file of this run, which has to be exactly one
        // and begin with the version line.
        for (const QString &name : old)
            names.removeAll(name);
        QCOMPARE(names.size(), 1);
        const QStringList lines = readLines(logDir + QLatin1Char('/') + names.first());
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.first().contains(QStringLiteral("] App Version: Zavrion-v0.9.0-")), qPrintable(lines.first()));
    }

    void buildStamp_data()
    {
        // Byte arrays, because the function under test takes C strings in the form of the
        // compiler's __DATE__ and __TIME__.
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QString>("stamp");
        // __DATE__ pads a one-digit day with a space, which has to become a zero: "Jan  5 2026"
        // gives 20260105.
        QTest::newRow("january, single-digit day")
            << QByteArray("Jan  5 2026") << QByteArray("09:03:07") << QStringLiteral("20260105090307");
        QTest::newRow("end of day") << QByteArray("May 28 2026") << QByteArray("23:59:59")
                                    << QStringLiteral("20260528235959");
        QTest::newRow("december") << QByteArray("Dec 31 2030") << QByteArray("00:00:00")
                                  << QStringLiteral("20301231000000");
        // A month that is not known gives 00, and the stamp keeps its 14 digits: 2026, 00, 01,
        // then 010203.
        QTest::newRow("unknown month") << QByteArray("Foo  1 2026") << QByteArray("01:02:03")
                                       << QStringLiteral("20260001010203");
    }

    void buildStamp()
    {
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, time);
        QFETCH(QString, stamp);
        QCOMPARE(QString::fromStdString(formatBuildTimestamp(date.constData(), time.constData())), stamp);
    }
};

// No GUI application is needed here: the windows belong to the child process, and the test itself
// needs just an event loop.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
