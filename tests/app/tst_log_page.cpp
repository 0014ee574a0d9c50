// The tools page and its log page on real files, offscreen: the table, the export through the
// save dialog and message box seams (and once through Qt's own dialog), the "Log" button, and the
// main window's two ways to the page.
#include "app/logpage.h"
#include "app/mainwindow.h"
#include "app/tools.h"
#include "link/dbmanager.h"
#include "platform/core/crashreports.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QToolButton>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <memory>

namespace {

// What a message box showed, copied out while the runner has it, since the box is only lent by
// reference and need not outlive the call.
struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

}   // namespace

// Each test writes files first and then builds the page, because the table is filled on
// construction. Clicks run the handlers synchronously, so the recorded boxes and dialog questions
// can be checked on the next line. No real dialog opens, except in the one test that takes the
// runner out.
class TestLogPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both folders are set once in initTestCase and emptied before each test by init.
    QString m_logDir;
    QString m_crashDir;
    QList<Box> m_boxes;
    // The recorded questions keep a raw parent pointer, so compare it only while m_tools is alive.
    QList<SaveFileQuestion> m_questions;
    QString m_answer;   // the save dialog's answer
    std::unique_ptr<tools> m_tools;

    // The age sets the file's place in the table, where newer files come first. A failing check
    // leaves only this helper: the test is marked as failed, but its body goes on.
    static void writeFile(const QString &path, const QByteArray &content, int ageSeconds)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        QVERIFY(file.flush());   // a write on close would change the time again
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    }

    // Looked up anew on each call, as every test has its own page. Needs m_tools to be set.
    QTableWidget *table() const { return m_tools->findChild<QTableWidget *>(QStringLiteral("logTableWidget")); }
    // Texts of one column from top to bottom: 0 is the running number, 1 the size in bytes, 2 the
    // file name and 3 the full path.
    QStringList column(int c) const
    {
        QStringList values;
        for (int r = 0; r < table()->rowCount(); ++r)
            values << table()->item(r, c)->text();
        return values;
    }
    QPushButton *button(const char *name) const { return m_tools->findChild<QPushButton *>(QString::fromLatin1(name)); }

    // 12 logs (zavrion-01 the newest) and 3 crash reports.
    void fillFolders()
    {
        // Size and age both grow with i, so a row's size tells which file it is: i = 3 gives
        // zavrion-03.log with 30 bytes, 180 seconds old.
        for (int i = 1; i <= 12; ++i)
            writeFile(QStringLiteral("%1/zavrion-%2.log").arg(m_logDir).arg(i, 2, 10, QLatin1Char('0')),
                      QByteArray(i * 10, char('a' + i)), i * 60);
        // The ages 100, 300 and 500 fall between those of the logs (60 to 720), so a list sorted
        // by age alone would mix the two groups and fail the order checks. They are also written
        // out of age order.
        writeFile(m_crashDir + QStringLiteral("/zavrion-b.ips"), "crash b", 500);
        writeFile(m_crashDir + QStringLiteral("/zavrion-a.ips"), "crash a", 100);
        writeFile(m_crashDir + QStringLiteral("/other.crash"), "crash c", 300);
    }

    // Entry names and contents in the archive's own order. An archive that cannot be opened gives
    // an empty list, which the callers' size checks catch.
    static QList<QPair<QString, QByteArray>> readBack(const QString &zipPath)
    {
        QList<QPair<QString, QByteArray>> entries;
        QuaZip zip(zipPath);
        if (!zip.open(QuaZip::mdUnzip))
            return entries;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            // Lives for one round only: its destructor closes the entry before the archive moves
            // on to the next.
            QuaZipFile entry(&zip);
            entry.open(QIODevice::ReadOnly);
            entries.append({zip.getCurrentFileName(), entry.readAll()});
        }
        return entries;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        // The path depends on the application name, so that must be set first. The page is never
        // told this folder and has to arrive at the same one by itself, unlike the crash folder,
        // which is handed over below.
        m_logDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log");
        m_crashDir = m_dir.filePath(QStringLiteral("DiagnosticReports"));
        setCrashReportDirPath(m_crashDir);
        // Records the box instead of showing it; a real modal box would wait for a user and hang
        // the run.
        setModalBoxRunner([this](QMessageBox &box) { m_boxes.append({box.icon(), box.windowTitle(), box.text()}); });
        // Notes the question, then answers with whatever m_answer holds at that moment, so a test
        // may change the answer up to the click.
        setSaveFileRunner([this](const SaveFileQuestion &question) {
            m_questions << question;
            return m_answer;
        });
    }

    // The runners capture this object, so they are taken out before it goes away.
    void cleanupTestCase()
    {
        setModalBoxRunner({});
        setSaveFileRunner({});
        setCrashReportDirPath(QString());
    }

    void init()
    {
        // Leftovers of an earlier test would show up as extra rows. Creating the folders again
        // also repairs the test that removes them.
        for (const QString &dir : {m_logDir, m_crashDir}) {
            QDir(dir).removeRecursively();
            QVERIFY(QDir().mkpath(dir));
        }
        m_boxes.clear();
        m_questions.clear();
        m_answer = m_dir.filePath(QStringLiteral("out.zip"));
        // The temporary folder lasts for the whole run, so an archive from an earlier test would
        // spoil the checks that none was written.
        QFile::remove(m_answer);
    }

    // Runs after a failed test too, so the page is gone before init empties the folders again.
    void cleanup() { m_tools.reset(); }

    void tableListsTenLogsThenTheCrashReports()
    {
        fillFolders();
        m_tools = std::make_unique<tools>();
        QCOMPARE(m_tools->findChild<QStackedWidget *>()->currentWidget(), m_tools->findChild<logMng *>());
        QCOMPARE(table()->columnCount(), 4);
        QStringList headers;
        for (int c = 0; c < 4; ++c)
            headers << table()->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"序号", "文件大小", "文件名", "完整路径"}));
        // The numbering runs on from the logs into the crash reports: 10 logs and 3 reports give 1
        // to 13.
        QCOMPARE(column(0), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}));
        // zavrion-11 and zavrion-12, the two oldest logs at 660 and 720 seconds, are cut off. The
        // reports follow by age: 100, 300 and 500 seconds.
        QCOMPARE(column(2),
                 QStringList({"zavrion-01.log", "zavrion-02.log", "zavrion-03.log", "zavrion-04.log", "zavrion-05.log",
                              "zavrion-06.log", "zavrion-07.log", "zavrion-08.log", "zavrion-09.log", "zavrion-10.log",
                              "zavrion-a.ips", "other.crash", "zavrion-b.ips"}));
        QCOMPARE(column(1).mid(0, 3), QStringList({"10", "20", "30"}));
        // Row 12 is the last one, zavrion-b.ips, whose content "crash b" has 7 bytes.
        QCOMPARE(table()->item(12, 1)->text(), QStringLiteral("7"));
        QCOMPARE(table()->item(0, 3)->text(), m_logDir + QStringLiteral("/zavrion-01.log"));
        QCOMPARE(table()->item(10, 3)->text(), m_crashDir + QStringLiteral("/zavrion-a.ips"));
        QVERIFY(!table()->verticalHeader()->isVisible());
        QCOMPARE(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table()->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    // The archive holds the table's files in table order, bytes equal; the dialog was Qt's own
    // with the zip suffix and a time-stamped name.
    void exportWritesTheTableIntoOneZip()
    {
        fillFolders();
        m_tools = std::make_unique<tools>();
        QTest::mouseClick(button("exportLogBtn"), Qt::LeftButton);

        QCOMPARE(m_questions.size(), 1);
        const SaveFileQuestion &q = m_questions.at(0);
        QCOMPARE(q.caption, QStringLiteral("保存日志压缩包"));
        QCOMPARE(q.filter, QStringLiteral("Zip Files (*.zip)"));
        QCOMPARE(q.defaultSuffix, QStringLiteral("zip"));
        QVERIFY(q.ownDialog);
        // The parent is the log page itself, not the tools window around it.
        QCOMPARE(q.parent, m_tools->findChild<logMng *>());
        // Anchored at both ends, so the suggestion must be a bare file name without a folder:
        // eight digits, a dash, six digits.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^zavrion-log-\\d{8}-\\d{6}\\.zip$")).match(q.defaultPath).hasMatch(),
            qPrintable(q.defaultPath));

        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).icon, QMessageBox::Information);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("导出成功"));
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("日志已成功导出为 zip 文件！"));

        const auto entries = readBack(m_answer);
        QCOMPARE(entries.size(), 13);
        // Ties each archive entry to its row: column 2 must equal the entry name, and the file at
        // column 3's path must hold the same bytes.
        for (int r = 0; r < 13; ++r) {
            QCOMPARE(entries.at(r).first, table()->item(r, 2)->text());
            QFile file(table()->item(r, 3)->text());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(entries.at(r).second, file.readAll());
        }
    }

    void fileDeletedAfterTheRefreshIsNamed()
    {
        fillFolders();
        m_tools = std::make_unique<tools>();
        // The table was filled before this, so it still lists 13 files while only 12 can be read.
        QVERIFY(QFile::remove(m_logDir + QStringLiteral("/zavrion-03.log")));
        QTest::mouseClick(button("exportLogBtn"), Qt::LeftButton);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).icon, QMessageBox::Warning);
        // A partly successful export keeps its archive but warns, giving both counts and the bare
        // name of the file left out.
        QCOMPARE(m_boxes.at(0).text,
                 QStringLiteral("已导出 12 个文件（共 13 个），以下文件未能读取：\nzavrion-03.log"));
        QCOMPARE(readBack(m_answer).size(), 12);
    }

    void allFilesGoneIsAFailure()
    {
        // With a single file, losing it leaves nothing to add, which turns the warning of the test
        // above into a failure without an archive.
        writeFile(m_logDir + QStringLiteral("/zavrion-1.log"), "x", 0);
        m_tools = std::make_unique<tools>();
        QVERIFY(QFile::remove(m_logDir + QStringLiteral("/zavrion-1.log")));
        QTest::mouseClick(button("exportLogBtn"), Qt::LeftButton);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("导出失败"));
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("没有文件能读取（共 1 个），未生成 zip 文件：\nzavrion-1.log"));
        QVERIFY(!QFileInfo::exists(m_answer));
    }

    // The box gives the system's reason beside its message.
    void uncreatableArchiveIsAFailure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << QStringLiteral("missing/folder/out.zip")
                                        << QStringLiteral("No such file or directory");
        // 296 letters and the four characters of ".zip" make 300, over the 255-byte limit that
        // common file systems set for a name.
        QTest::newRow("300-character name")
            << QString(296, QLatin1Char('n')) + QStringLiteral(".zip") << QStringLiteral("File name too long");
        // The folder part of this path is a regular file, which the test creates first, so the
        // lookup cannot go through it.
        QTest::newRow("a file for a folder")
            << QStringLiteral("plain-file/out.zip") << QStringLiteral("Not a directory");
        QTest::newRow("read-only folder") << QStringLiteral("read-only/out.zip") << QStringLiteral("Permission denied");
    }
    void uncreatableArchiveIsAFailure()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        writeFile(m_logDir + QStringLiteral("/zavrion-1.log"), "x", 0);
        writeFile(m_dir.filePath(QStringLiteral("plain-file")), "x", 0);
        QDir(m_dir.path()).mkpath(QStringLiteral("read-only"));
        // Readable and searchable but not writable, so creating the archive inside is what fails.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("read-only")), QFile::ReadOwner | QFile::ExeOwner);
        // Permission bits do not hold back a user such as root, for whom the expected error would
        // never come. Only this row is skipped.
        if (name.startsWith(QLatin1String("read-only"))
            && QFileInfo(m_dir.filePath(QStringLiteral("read-only"))).isWritable())
            QSKIP("this user writes into read-only folders");
        m_tools = std::make_unique<tools>();
        m_answer = m_dir.filePath(name);
        QTest::mouseClick(button("exportLogBtn"), Qt::LeftButton);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).icon, QMessageBox::Warning);
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("无法创建 zip 文件！\n") + reason);
    }

    void emptyTableAsksNothing()
    {
        // init has just created both folders; taking them away tests missing folders rather than
        // empty ones.
        QDir(m_logDir).removeRecursively();   // no log folder at all
        QDir(m_crashDir).removeRecursively();
        m_tools = std::make_unique<tools>();
        QCOMPARE(table()->rowCount(), 0);
        QTest::mouseClick(button("exportLogBtn"), Qt::LeftButton);
        // The empty table is noticed before a file name is asked for, so the warning is all the
        // user sees.
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).icon, QMessageBox::Warning);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("导出失败"));
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("没有可导出的日志文件！"));
        QVERIFY(!QFileInfo::exists(m_logDir));   // listing creates no folder
    }

    void cancelledDialogDoesNothing()
    {
        writeFile(m_logDir + QStringLiteral("/zavrion-1.log"), "x", 0);
        m_tools = std::make_unique<tools>();
        // An empty path from the runner stands for a dialog the user cancelled. It ends the export
        // without any box, unlike a failure.
        m_answer.clear();
        QTest::mouseClick(button("exportLogBtn"), Qt::LeftButton);
        QCOMPARE(m_questions.size(), 1);
        QVERIFY(m_boxes.isEmpty());
    }

    void uploadAndTicketDoNothing()
    {
        writeFile(m_logDir + QStringLiteral("/zavrion-1.log"), "x", 0);
        m_tools = std::make_unique<tools>();
        QTest::mouseClick(button("uploadLogBtn"), Qt::LeftButton);
        QTest::mouseClick(button("ticketBtn"), Qt::LeftButton);
        QVERIFY(m_questions.isEmpty());
        QVERIFY(m_boxes.isEmpty());
    }

    // Qt's own dialog: a name typed without an extension gets ".zip".
    void ownDialogAddsTheZipSuffix()
    {
        // Without a runner, askSaveFile opens the real dialog.
        setSaveFileRunner({});
        const QString typed = m_dir.filePath(QStringLiteral("typed"));
        bool answered = false;
        // askSaveFile blocks until the dialog closes, so the answer must be queued beforehand; the
        // timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Only noted here and checked after the dialog has closed, so that a wrong setting
            // cannot leave it open.
            answered = dialog->testOption(QFileDialog::DontUseNativeDialog)
                && dialog->acceptMode() == QFileDialog::AcceptSave;
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
            // QFileDialog's accept is protected but QDialog's is public. The call is virtual, so
            // QFileDialog's version still runs and adds the suffix.
            static_cast<QDialog *>(dialog)->accept();
        });
        SaveFileQuestion question;
        question.caption = QStringLiteral("保存日志压缩包");
        question.defaultPath = QStringLiteral("zavrion-log-x.zip");
        question.filter = QStringLiteral("Zip Files (*.zip)");
        question.defaultSuffix = QStringLiteral("zip");
        question.ownDialog = true;
        const QString chosen = askSaveFile(question);
        // Put back before the first check, because a failing check returns at once and the later
        // tests would then open real dialogs.
        setSaveFileRunner([this](const SaveFileQuestion &q) {
            m_questions << q;
            return m_answer;
        });
        QVERIFY(answered);
        QCOMPARE(chosen, typed + QStringLiteral(".zip"));
    }

    // "Log" refreshes the table; closing the page only hides it.
    void logButtonRefreshesAndCloseHides()
    {
        writeFile(m_logDir + QStringLiteral("/zavrion-1.log"), "x", 10);
        m_tools = std::make_unique<tools>();
        m_tools->show();
        QCOMPARE(table()->rowCount(), 1);
        writeFile(m_logDir + QStringLiteral("/zavrion-2.log"), "y", 0);
        // Still one row: a new file does not appear until the table is refreshed.
        QCOMPARE(table()->rowCount(), 1);
        QTest::mouseClick(button("logToolBtn"), Qt::LeftButton);
        QCOMPARE(column(2), QStringList({"zavrion-2.log", "zavrion-1.log"}));

        // Becomes null if closing deletes the page, which the last check would catch.
        QPointer<tools> page = m_tools.get();
        // close() returns false when the close event is refused, yet the page must be hidden
        // afterwards.
        QVERIFY(!m_tools->close());
        QVERIFY(!m_tools->isVisible());
        QVERIFY(page);
    }

    // The tool button shows the page as it was; the menu entry "显示日志" refreshes it.
    void mainWindowToolButtonKeepsTheTableTheMenuRefreshes()
    {
        QVERIFY(DBManager::instance()->initDatabase());
        writeFile(m_logDir + QStringLiteral("/zavrion-1.log"), "x", 10);
        MainWindow window;
        // The visibility check below holds only if every parent up to the window is shown too.
        window.show();
        QTest::mouseClick(window.findChild<QToolButton *>(QStringLiteral("toolBtn")), Qt::LeftButton);
        auto *logTable = window.findChild<QTableWidget *>(QStringLiteral("logTableWidget"));
        QVERIFY(logTable && logTable->isVisible());
        QCOMPARE(logTable->rowCount(), 1);

        writeFile(m_logDir + QStringLiteral("/zavrion-2.log"), "y", 0);
        // Goes to another button and back, so that returning to the page is shown not to reload
        // the table.
        QTest::mouseClick(window.findChild<QToolButton *>(QStringLiteral("deviceBtn")), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QToolButton *>(QStringLiteral("toolBtn")), Qt::LeftButton);
        QCOMPARE(logTable->rowCount(), 1);

        // The entry is found by its visible text, so a renamed or missing one stops at the check
        // below rather than at a null pointer.
        QAction *showLog = nullptr;
        for (QAction *menu : window.menuBar()->actions()) {
            for (QAction *entry : menu->menu()->actions()) {
                if (entry->text() == QStringLiteral("显示日志"))
                    showLog = entry;
            }
        }
        QVERIFY(showLog);
        showLog->trigger();
        QCOMPARE(logTable->rowCount(), 2);
    }
};

ZV_TEST_MAIN(TestLogPage)
#include "tst_log_page.moc"
