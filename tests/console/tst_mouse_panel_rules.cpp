// The Mouse Control panel's selections from tables: the stored port against display texts, the
// announced port, the automatic ZV CDC choice and the rate item.
#include <QtTest>

#include "console/mouse_panel_rules.h"

using namespace MousePanelRules;

namespace {

// Both items have the form "name (description)". A bare name can thus match through the port part
// alone, and the index tells which item was taken.
const QStringList kTwoDevices = {QStringLiteral("/dev/pts/3 (ZV CDC)"), QStringLiteral("/dev/pts/4 (Other serial)")};

}   // namespace

// Qt Test runs each slot that has a matching _data slot once per row, with the row's name in the
// failure report. The rules are plain calls on string lists, where -1 stands for no selection.
class TestMousePanelRules : public QObject
{
    Q_OBJECT

private slots:
    void storedPort_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("bare name against name (desc)") << kTwoDevices << "/dev/pts/4" << 1;
        QTest::newRow("whole text") << kTwoDevices << "/dev/pts/3 (ZV CDC)" << 0;
        // Item 0 matches by its port part and item 1 by its whole text. The expected 1 means that
        // a single pass taking the first match of either kind would be wrong.
        QTest::newRow("exact text wins over an earlier port part")
            << QStringList{"ttyACM0 (A)", "ttyACM0"} << "ttyACM0" << 1;
        // Without a parenthesis the port part still ends at the first space, so "ttyACM2 extra"
        // counts as ttyACM2.
        QTest::newRow("name followed by a space") << QStringList{"ttyACM1", "ttyACM2 extra"} << "ttyACM2" << 1;
        QTest::newRow("stored port missing") << kTwoDevices << "/dev/pts/9" << -1;
        QTest::newRow("case differs") << QStringList{"ttyacm0 (ZV CDC)"} << "ttyACM0" << -1;
        // A plain prefix test would take ttyACM10 for ttyACM1 and select another device's port.
        QTest::newRow("prefix of a longer name") << QStringList{"ttyACM10 (x)"} << "ttyACM1" << -1;
        // Every string begins with the empty string, so an empty stored port needs its own answer
        // of -1.
        QTest::newRow("nothing stored") << kTwoDevices << "" << -1;
        QTest::newRow("empty list") << QStringList{} << "ttyACM0" << -1;
    }
    void storedPort()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, stored);
        QFETCH(int, index);
        QCOMPARE(storedPortItem(items, stored), index);
    }

    void announcedPort_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<int>("index");
        QTest::newRow("exact") << kTwoDevices << "/dev/pts/4 (Other serial)" << 1;
        QTest::newRow("bare name") << kTwoDevices << "/dev/pts/4" << 1;
        QTest::newRow("missing") << kTwoDevices << "/dev/pts/7" << -1;
        QTest::newRow("empty") << kTwoDevices << "" << -1;
        QTest::newRow("case differs") << kTwoDevices << "/DEV/PTS/3" << -1;
    }
    void announcedPort()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, announced);
        QFETCH(int, index);
        QCOMPARE(announcedPortItem(items, announced), index);
    }

    void zvCdc_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("zvPort");
        QTest::addColumn<int>("index");
        QTest::newRow("description in lower case")
            << QStringList{"ttyS0", "ttyACM3 (zv cdc - maker)"} << "ttyACM3" << 1;
        // Here case is ignored, unlike in the stored and announced tables. The description
        // "serial" gives no help, so the name alone must match.
        QTest::newRow("pure name ignoring case") << QStringList{"ttyS0", "TTYACM3 (serial)"} << "ttyACM3" << 1;
        QTest::newRow("the item of that name, not an earlier ZV CDC one")
            << QStringList{"ttyACM1 (ZV CDC)", "ttyACM3 (ZV CDC)"} << "ttyACM3" << 1;
        // The description does not replace the name: ttyACM1 is a ZV CDC item, yet the port looked
        // for is ttyACM3, so the answer is -1.
        QTest::newRow("another ZV CDC item is not taken for it")
            << QStringList{"ttyACM1 (ZV CDC)", "ttyS0"} << "ttyACM3" << -1;
        QTest::newRow("no ZV port found") << kTwoDevices << "" << -1;
        QTest::newRow("found but not listed") << QStringList{"ttyS0", "ttyUSB1 (Other)"} << "ttyACM3" << -1;
    }
    void zvCdc()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, zvPort);
        QFETCH(int, index);
        QCOMPARE(zvCdcItem(items, zvPort), index);
    }

    void baud_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("appended");
        QTest::newRow("first") << 9600 << 0 << "";
        QTest::newRow("115200") << 115200 << 5 << "";
        QTest::newRow("default") << 2000000 << 14 << "";
        // A positive rate outside the list gives index -1 plus the text to append.
        QTest::newRow("not among the 15: added") << 1152000 << -1 << "1152000";
        // Zero and negative rates also give -1 but with empty text, so nothing is selected and
        // nothing is added.
        QTest::newRow("zero: stays") << 0 << -1 << "";
        QTest::newRow("negative: stays") << -9600 << -1 << "";
    }
    void baud()
    {
        QFETCH(int, rate);
        QFETCH(int, index);
        QFETCH(QString, appended);
        const BaudChoice choice = baudChoice(baudRates(), rate);
        QCOMPARE(choice.index, index);
        // The index alone cannot separate "append this rate" from "leave the selection", since
        // both are -1; the text decides.
        QCOMPARE(choice.appendText, appended);
    }

    void fifteenRates()
    {
        // The rows of baud_data rely on positions in this list, such as 115200 at 5 and 2000000 at
        // 14. The count, both ends and one middle entry pin those positions.
        const QStringList rates = baudRates();
        QCOMPARE(rates.size(), 15);
        QCOMPARE(rates.first(), QStringLiteral("9600"));
        QCOMPARE(rates.at(6), QStringLiteral("128000"));
        QCOMPARE(rates.last(), QStringLiteral("2000000"));
    }
};

// No application object is created, so the rules must work without one and without an event loop.
QTEST_APPLESS_MAIN(TestMousePanelRules)
#include "tst_mouse_panel_rules.moc"
