/*
 * Checks functions that turn plain values into menu texts, pixel sizes and report texts, without
 * creating a widget. Tests come in pairs: the function ending in _data fills a table of named
 * rows, and its partner runs once per row and fetches the columns by name. A column's name and
 * type therefore have to agree in both. The expected results are written out as literals, so a
 * changed constant or wording in the rules fails here.
 */
#include "app/logpage_rules.h"
#include "app/panel_rules.h"

#include <QtTest>

// The device menu's entries, the message panel's text widths and row heights, and what the log
// page says after an export.
class TestPanelRules : public QObject
{
    Q_OBJECT

private slots:
    // A blank label becomes "设备" and its position in the whole list, counted from 1: after "A" and
    // "B" the blank third one is "设备 3", not "设备 1". Whitespace alone counts as blank, but a name
    // with spaces around it is kept as it is.
    void deviceMenuEntries_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("name and blank") << QStringList{"Cam", "  "} << QStringList{"Cam", "设备 2"};
        QTest::newRow("no rows") << QStringList{} << QStringList{};
        QTest::newRow("empty first, untrimmed name kept")
            << QStringList{"", " USB Video "} << QStringList{"设备 1", " USB Video "};
        QTest::newRow("tab and newline are blank") << QStringList{"A", "B", "\t\n"} << QStringList{"A", "B", "设备 3"};
    }

    void deviceMenuEntries()
    {
        QFETCH(QStringList, labels);
        QFETCH(QStringList, texts);
        QCOMPARE(deviceMenuEntryTexts(labels), texts);
    }

    // The width is the viewport less the scroll bar, the first column and 4 px, and at least 120:
    // 900 - 12 - 180 - 4 = 704. With 316 the result is exactly 120, with 200 it would be 4, and
    // with 0 and a bar of 100 it would be -284; the last two are raised to 120.
    void appendWidth_data()
    {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<int>("scrollBar");
        QTest::addColumn<int>("column0");
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 900 << 12 << 180 << 704;
        QTest::newRow("exactly 124") << 316 << 12 << 180 << 120;
        QTest::newRow("narrow: 120 floor") << 200 << 12 << 180 << 120;
        QTest::newRow("negative: 120 floor") << 0 << 100 << 180 << 120;
    }

    void appendWidth()
    {
        QFETCH(int, viewport);
        QFETCH(int, scrollBar);
        QFETCH(int, column0);
        QFETCH(int, width);
        QCOMPARE(messageTextWidthOnAppend(viewport, scrollBar, column0), width);
    }

    // Here the column's own width is given, so just 8 px come off, with a floor of 80: 700 gives
    // 692, 88 gives exactly 80, and 40 would give 32 and is raised.
    void relayoutWidth_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 700 << 692;
        QTest::newRow("88") << 88 << 80;
        QTest::newRow("narrow: 80 floor") << 40 << 80;
        QTest::newRow("zero: 80 floor") << 0 << 80;
    }

    void relayoutWidth()
    {
        QFETCH(int, column);
        QFETCH(int, width);
        QCOMPARE(messageTextWidthOnRelayout(column), width);
    }

    // The height is rounded up, 12 px are added, and the result is at least 44. 32.2 becomes 33
    // and gives 45; 99.01 becomes 100 and gives 112. Rounding down would leave the text a fraction
    // of a pixel short. The column is qreal, so the values need their decimal point: Qt Test stops
    // on an int there.
    void rowHeight_data()
    {
        QTest::addColumn<qreal>("document");
        QTest::addColumn<int>("row");
        QTest::newRow("short text: 44 floor") << 18.0 << 44;
        QTest::newRow("empty") << 0.0 << 44;
        QTest::newRow("32 exactly") << 32.0 << 44;
        QTest::newRow("32.2 rounds up") << 32.2 << 45;
        QTest::newRow("100 px text") << 100.0 << 112;
        QTest::newRow("99.01 rounds up") << 99.01 << 112;
    }

    void rowHeight()
    {
        QFETCH(qreal, document);
        QFETCH(int, row);
        QCOMPARE(messageRowHeight(document), row);
    }

    // The failure travels through the table as an int and is cast back in the test.
    void exportReport_data()
    {
        using F = LogExportResult::Failure;
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("all added") << QStringList{"a.log", "b.log"} << QStringList{} << int(F::None) << "" << false
                                   << "导出成功"
                                   << "日志已成功导出为 zip 文件！";
        // Skipped files alone make the report a warning, even with no failure set. The total is
        // added plus skipped, 2 + 1 = 3, and a skipped file is listed by its name without the
        // directory.
        QTest::newRow("one skipped") << QStringList{"a.log", "c.ips"} << QStringList{"/tmp/x/log/b.log"} << int(F::None)
                                     << "" << true << "部分导出"
                                     << "已导出 2 个文件（共 3 个），以下文件未能读取：\nb.log";
        // With nothing added, the total is the two skipped files, and the text says that no zip
        // was made.
        QTest::newRow("nothing added") << QStringList{} << QStringList{"/l/a.log", "/c/b.ips"} << int(F::NothingAdded)
                                       << "" << true << "导出失败"
                                       << "没有文件能读取（共 2 个），未生成 zip 文件：\na.log\nb.ips";
        QTest::newRow("cannot create") << QStringList{} << QStringList{} << int(F::CannotCreate)
                                       << "No such file or directory" << true << "导出失败"
                                       << "无法创建 zip 文件！\nNo such file or directory";
        // a.log had been added, yet the text doesn't count it, because no zip file is left. The
        // system's message follows on the same line here, but on a line of its own when the file
        // can't be created.
        QTest::newRow("disk full") << QStringList{"a.log"} << QStringList{} << int(F::WriteFailed)
                                   << "No space left on device" << true << "导出失败"
                                   << "写入 zip 文件失败，未生成 zip 文件：No space left on device";
    }

    void exportReport()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, skipped);
        QFETCH(int, failure);
        QFETCH(QString, detail);
        QFETCH(bool, warning);
        QFETCH(QString, title);
        QFETCH(QString, text);
        LogExportResult result;
        result.added = added;
        result.skipped = skipped;
        result.failure = LogExportResult::Failure(failure);
        result.detail = detail;
        const LogExportReport report = logExportReport(result);
        QCOMPARE(report.warning, warning);
        QCOMPARE(report.title, title);
        QCOMPARE(report.text, text);
    }
};

// No application object is created, so functions tested here can't rely on widgets or an event
// loop.
QTEST_APPLESS_MAIN(TestPanelRules)
#include "tst_panel_rules.moc"
