// The device commands' rules from tables: the wait for a report the user asked for, the U-disk
// direction a click asks for, and the MPR test's frames and pace.
#include <QtTest>

#include "console/device_command_rules.h"

// Checks pure rules that take state or time as arguments, so no device, window or timer is
// involved. The first tables follow a report request: a click moves the wait state, that state
// decides whether a reply is shown and a timeout warned about, and the time since the last command
// result decides whether success is posted. The later ones cover the direction sent for a cached
// one, then the four MPR frames: their bytes, how many go out per tick, and which release is owed
// on stopping. The metatype declaration lets the wait state be a table column.
Q_DECLARE_METATYPE(DeviceInfoWait)

using W = DeviceInfoWait;

class TestDeviceCommandRules : public QObject
{
    Q_OBJECT

private slots:
    void click_data()
    {
        QTest::addColumn<W>("before");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<W>("after");
        QTest::newRow("idle, sent") << W::Idle << true << W::Waiting;
        QTest::newRow("idle, not sent") << W::Idle << false << W::Idle;
        QTest::newRow("waiting, sent again") << W::Waiting << true << W::Waiting;
        // A failed click doesn't cancel the request already waiting; it stays as Flagged, and only
        // a click that is sent makes it Waiting again.
        QTest::newRow("waiting, then no port") << W::Waiting << false << W::Flagged;
        QTest::newRow("flagged, sent") << W::Flagged << true << W::Waiting;
        QTest::newRow("flagged, not sent") << W::Flagged << false << W::Flagged;
    }
    void click()
    {
        QFETCH(W, before);
        QFETCH(bool, sent);
        QFETCH(W, after);
        QCOMPARE(deviceInfoWaitAfterClick(before, sent), after);
    }

    // Waiting and Flagged both show the next report, but only Waiting warns on a timeout; this is
    // what tells the two states apart.
    void replyAndTimeout_data()
    {
        QTest::addColumn<W>("state");
        QTest::addColumn<bool>("reportShown");
        QTest::addColumn<bool>("timeoutWarned");
        QTest::newRow("idle") << W::Idle << false << false;
        QTest::newRow("waiting") << W::Waiting << true << true;
        QTest::newRow("flagged") << W::Flagged << true << false;
    }
    void replyAndTimeout()
    {
        QFETCH(W, state);
        QFETCH(bool, reportShown);
        QFETCH(bool, timeoutWarned);
        QCOMPARE(deviceInfoReportShown(state), reportShown);
        QCOMPARE(deviceInfoTimeoutWarned(state), timeoutWarned);
    }

    void reportSuccessText_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::addColumn<qint64>("sinceResultMs");
        QTest::addColumn<bool>("posted");
        // -1 stands for no result so far, and must not be taken for a very recent one.
        QTest::newRow("no command result yet") << false << qint64(-1) << true;
        QTest::newRow("follow-up query of a command") << false << qint64(250) << false;
        // Together with the next row this pins the boundary: one millisecond before
        // kStatusMessageMs the success text is held back, at exactly that value it is posted.
        QTest::newRow("just before the message time ends") << false << qint64(kStatusMessageMs - 1) << false;
        QTest::newRow("after the message time") << false << qint64(kStatusMessageMs) << true;
        // Same 250 ms as the follow-up query above, but the user's request overrides the hold.
        QTest::newRow("asked by the user") << true << qint64(250) << true;
    }
    void reportSuccessText()
    {
        QFETCH(bool, asked);
        QFETCH(qint64, sinceResultMs);
        QFETCH(bool, posted);
        QCOMPARE(deviceInfoReplyPostsSuccess(asked, sinceResultMs), posted);
    }

    void udiskTarget_data()
    {
        QTest::addColumn<int>("cached");
        QTest::addColumn<int>("target");
        QTest::newRow("target -> host") << 1 << 2;
        QTest::newRow("host -> target") << 2 << 1;
        // Only a cached 1 leads to 2; the other values tested, known or not, lead to 1.
        QTest::newRow("unknown -> target") << -1 << 1;
        QTest::newRow("odd value -> target") << 7 << 1;
    }
    void udiskTarget()
    {
        QFETCH(int, cached);
        QFETCH(int, target);
        QCOMPARE(udiskTargetDirection(cached), target);
    }

    void mprFrames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray press = QByteArray::fromHex("57ab0004070201400115020068");
        const QByteArray release = QByteArray::fromHex("57ab0004070200400115020067");
        const QByteArray press2 = QByteArray::fromHex("57ab0004070201190c6b0a00aa");
        const QByteArray release2 = QByteArray::fromHex("57ab0004070200190c6b0a00a9");
        QTest::newRow("press") << 0 << press;
        QTest::newRow("release") << 1 << release;
        QTest::newRow("press2") << 2 << press2;
        QTest::newRow("release2") << 3 << release2;
        // The index counts on past the four frames: 4 gives frame 0 again and 7 gives frame 3.
        QTest::newRow("wraps to press") << 4 << press;
        QTest::newRow("wraps to release2") << 7 << release2;
    }
    void mprFrames()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, bytes);
        const QByteArray &frame = MprFrames::frame(index);
        QCOMPARE(frame, bytes);
        QCOMPARE(frame.size(), 13);
        // The last byte is the sum of the twelve before it, modulo 256, which the quint8
        // arithmetic keeps. For press the sum ends in 0x68, and release, with its button byte one
        // lower, in 0x67.
        quint8 sum = 0;
        for (int i = 0; i < 12; ++i)
            sum = quint8(sum + quint8(frame.at(i)));
        QCOMPARE(sum, quint8(frame.at(12)));
    }

    void mprPositions()
    {
        // (buttons, x, y) of each frame, x and y little-endian on the 0..4096 scale.
        const int expected[4][3] = {{1, 320, 533}, {0, 320, 533}, {1, 3097, 2667}, {0, 3097, 2667}};
        for (int i = 0; i < 4; ++i) {
            const QByteArray &f = MprFrames::frame(i);
            // Byte 6 holds the buttons, bytes 7 and 8 x, bytes 9 and 10 y, low byte first: 0x40
            // and 0x01 give 0x0140, which is 320. The quint8 casts keep a byte of 0x80 or more
            // from turning negative.
            QCOMPARE(int(quint8(f.at(6))), expected[i][0]);
            QCOMPARE(int(quint8(f.at(7))) | int(quint8(f.at(8))) << 8, expected[i][1]);
            QCOMPARE(int(quint8(f.at(9))) | int(quint8(f.at(10))) << 8, expected[i][2]);
        }
    }

    // One frame due each 2 ms; a tick sends those due, at least one and at most three; more than
    // eight due, it sends one and drops the rest.
    void mprTick_data()
    {
        // The number due is elapsedMs / 2, rounded down, minus counted: at 6 ms with 1 counted, 3
        // - 1 = 2 are due.
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("counted");
        QTest::addColumn<int>("send");
        QTest::addColumn<qint64>("countedAfter");
        QTest::newRow("first tick, 2 ms after the start: one due") << qint64(2) << qint64(0) << 1 << qint64(1);
        QTest::newRow("first tick, 1 ms late") << qint64(3) << qint64(0) << 1 << qint64(1);
        QTest::newRow("on time: one due") << qint64(4) << qint64(1) << 1 << qint64(2);
        QTest::newRow("between two due times") << qint64(5) << qint64(1) << 1 << qint64(2);
        QTest::newRow("two due") << qint64(6) << qint64(1) << 2 << qint64(3);
        QTest::newRow("three due") << qint64(8) << qint64(1) << 3 << qint64(4);
        // Only the three sent are counted, 1 + 3 = 4, so the fourth stays due for a later tick.
        QTest::newRow("four due: the cap") << qint64(10) << qint64(1) << 3 << qint64(4);
        QTest::newRow("eight due: still caught up") << qint64(18) << qint64(1) << 3 << qint64(4);
        // Here counted jumps to 20 / 2 = 10 although one frame is sent, so the dropped ones don't
        // come due again.
        QTest::newRow("nine due: one sent, the rest dropped") << qint64(20) << qint64(1) << 1 << qint64(10);
        QTest::newRow("after a 1 s stall") << qint64(1003) << qint64(3) << 1 << qint64(501);
        QTest::newRow("none due: the next one") << qint64(0) << qint64(0) << 1 << qint64(1);
        // By the clock 2 frames are due and 3 are counted, but a tick still sends one, taking
        // counted further ahead to 4.
        QTest::newRow("one ahead: the next one") << qint64(4) << qint64(3) << 1 << qint64(4);
        QTest::newRow("on time after a minute") << qint64(60002) << qint64(30000) << 1 << qint64(30001);
    }
    void mprTick()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, counted);
        QFETCH(int, send);
        QFETCH(qint64, countedAfter);
        const MprFrames::Tick tick = MprFrames::tickAt(elapsedMs, counted);
        QCOMPARE(tick.send, send);
        QCOMPARE(tick.counted, countedAfter);
    }

    // nextStep is the index of the frame that would go next, so 1 and 3 mean a press went out last
    // and its own release, at the same position, is still owed. After a release, or before the
    // first frame, the result is empty.
    void releaseAfterStop_data()
    {
        QTest::addColumn<int>("nextStep");
        QTest::addColumn<QByteArray>("release");
        QTest::newRow("nothing sent or after release2") << 0 << QByteArray();
        QTest::newRow("after press") << 1 << QByteArray::fromHex("57ab0004070200400115020067");
        QTest::newRow("after release") << 2 << QByteArray();
        QTest::newRow("after press2") << 3 << QByteArray::fromHex("57ab0004070200190c6b0a00a9");
    }
    void releaseAfterStop()
    {
        QFETCH(int, nextStep);
        QFETCH(QByteArray, release);
        QCOMPARE(MprFrames::releaseAfterStop(nextStep), release);
    }
};

// Runs without an application object, so tests added here can't rely on an event loop or widgets.
QTEST_APPLESS_MAIN(TestDeviceCommandRules)
#include "tst_device_command_rules.moc"
