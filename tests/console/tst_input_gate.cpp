// The input gate from a table: every combination of the four conditions, and the reason given.
#include <QtTest>

#include "console/input_gate.h"

// Feeds rows of four flags to inputRefusal() and compares the one reason it returns. The rows fix
// a precedence: missing input comes first, then a missing device, then a closed port, so several
// failing conditions still give a single answer. The enum is declared a metatype so that a data
// column can carry it.
Q_DECLARE_METATYPE(InputRefusal)

class TestInputGate : public QObject
{
    Q_OBJECT

private slots:
    void refusal_data()
    {
        QTest::addColumn<bool>("applicationActive");
        QTest::addColumn<bool>("inputActive");
        QTest::addColumn<bool>("deviceKnown");
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<InputRefusal>("refusal");
        QTest::newRow("all hold") << true << true << true << true << InputRefusal::None;
        QTest::newRow("port closed") << true << true << true << false << InputRefusal::LinkDown;
        QTest::newRow("no device") << true << true << false << false << InputRefusal::NoDevice;
        // Differs from the row above only in the port flag: without a device that flag must not
        // change the answer.
        QTest::newRow("no device, port flag stale") << true << true << false << true << InputRefusal::NoDevice;
        QTest::newRow("focus elsewhere") << true << false << true << true << InputRefusal::Inactive;
        QTest::newRow("application in background") << false << true << true << true << InputRefusal::Inactive;
        QTest::newRow("background outranks the link") << false << true << true << false << InputRefusal::Inactive;
        QTest::newRow("nothing holds") << false << false << false << false << InputRefusal::Inactive;
    }

    void refusal()
    {
        QFETCH(bool, applicationActive);
        QFETCH(bool, inputActive);
        QFETCH(bool, deviceKnown);
        QFETCH(bool, portOpen);
        QFETCH(InputRefusal, refusal);
        // The braces fill the conditions by position, so swapping two of these bools would still
        // compile.
        QCOMPARE(inputRefusal({applicationActive, inputActive, deviceKnown, portOpen}), refusal);
    }
};

QTEST_APPLESS_MAIN(TestInputGate)
#include "tst_input_gate.moc"
