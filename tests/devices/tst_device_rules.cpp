// The letterbox of the console, the device key and the row of a new camera, the throttles, the
// recovery tick's decisions and the scaled timings.
#include "devices/device_rules.h"
#include "devices/device_timings.h"

#include <QtTest>

// Feeds the device rules with tables of input and compares each answer with a fixed expectation;
// no camera, window or store takes part. QtTest runs a slot once per row of the slot of the same
// name ending in _data, and QFETCH picks a column by its name and exact type, so both slots of a
// pair change together. The declaration below lets a list of slot states travel as such a column.
// The last slot stands alone and checks how the timings shrink for faster runs.
Q_DECLARE_METATYPE(PreviewSlotHealth)

class TestDeviceRules : public QObject
{
    Q_OBJECT

private slots:
    // The expected rectangles follow one path: the full width is tried first, with the height as
    // width / ratio, rounded. Where that height exceeds the area, the height is the area's and the
    // width is height * ratio, rounded. The spare space is halved as an integer and becomes the
    // offset.
    void letterbox_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("expected");
        const double wide = 16.0 / 9.0;
        // 1000 / (16/9) = 562.5 gives 563, more than 500, so the width becomes 500 * 16/9 = 888.9,
        // rounded to 889, and x is 111 / 2 = 55.
        QTest::newRow("too wide: height limits") << QSize(1000, 500) << wide << QRect(55, 0, 889, 500);
        // The same 563 fits into 800 here; the spare 237 rows halve to 118, so the odd row ends up
        // below the picture.
        QTest::newRow("too tall: width limits") << QSize(1000, 800) << wide << QRect(0, 118, 1000, 563);
        QTest::newRow("640x480") << QSize(640, 480) << wide << QRect(0, 60, 640, 360);
        QTest::newRow("exact fit") << QSize(1920, 1080) << wide << QRect(0, 0, 1920, 1080);
        // 1000 / (4/3) = 750 exactly; 1001 / (4/3) = 750.75 rounds up to 751 > 750.
        QTest::newRow("4:3, height just enough") << QSize(1000, 750) << 4.0 / 3.0 << QRect(0, 0, 1000, 750);
        QTest::newRow("4:3, one short") << QSize(1001, 750) << 4.0 / 3.0 << QRect(0, 0, 1000, 750);
        // 3 / 2 = 1.5 rounds away from zero to 2.
        QTest::newRow("half rounds up") << QSize(3, 10) << 2.0 << QRect(0, 4, 3, 2);
        // 1001 / 2 = 500.5 rounds to 501, one more than the area has, so the height limits and the
        // width is 1000. The spare column gives x = 1 / 2 = 0.
        QTest::newRow("odd spare truncates") << QSize(1001, 500) << 2.0 << QRect(0, 0, 1000, 500);
        // The full width would need 800 / 0.5 = 1600 rows, so the height limits: 600 * 0.5 = 300
        // columns, with 500 / 2 = 250 on the left.
        QTest::newRow("portrait picture") << QSize(800, 600) << 0.5 << QRect(250, 0, 300, 600);
        QTest::newRow("empty area") << QSize(0, 0) << wide << QRect(0, 0, 0, 0);
    }

    void letterbox()
    {
        QFETCH(QSize, area);
        QFETCH(double, ratio);
        QFETCH(QRect, expected);
        QCOMPARE(letterboxRect(area, ratio), expected);
    }

    void newRowDefaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storedName");
        QTest::newRow("no custom name") << QString() << QStringLiteral("USB video");
        QTest::newRow("custom name") << QStringLiteral("机房 A") << QStringLiteral("机房 A");
    }

    // Both rows use the same camera id and differ in the custom name alone, so the fixed did below
    // also shows that naming a device leaves its key as it was. A changed key would no longer find
    // the row stored under the earlier one.
    void newRowDefaults()
    {
        QFETCH(QString, name);
        QFETCH(QString, storedName);
        const QByteArray id = QStringLiteral("摄像头-1").toUtf8();
        const DeviceRecord r = newDeviceRecord(id, QStringLiteral("ZV USB3 Video"), name);
        // Six fields are checked by name and four more in the loop below. A column added to the
        // record fails here until it gets a check of its own.
        QCOMPARE(r.size(), 10);
        QCOMPARE(r.value("did").toString(), QStringLiteral("0976b1e19ad2c902862543eb3694c443"));
        QCOMPARE(r.value("device_name").toString(), storedName);
        QCOMPARE(r.value("sys_desc_name").toString(), QStringLiteral("ZV USB3 Video"));
        QCOMPARE(r.value("device_id").toString(), QStringLiteral("摄像头-1"));
        // The type is checked apart from the value because toInt() would also accept the text
        // "2000000".
        QCOMPARE(r.value("baud_rate").typeId(), QMetaType::Int);
        QCOMPARE(r.value("baud_rate").toInt(), 2000000);
        QCOMPARE(r.value("cursor_correction_enabled").typeId(), QMetaType::Int);
        QCOMPARE(r.value("cursor_correction_enabled").toInt(), 0);
        // Empty text, not NULL, in the store.
        for (const char *key : {"uart_port", "protocol", "coord_mode", "audio_input_device_id"}) {
            const QVariant v = r.value(QLatin1String(key));
            // A null QString is empty as well, so isEmpty() alone would let it through, and Qt's
            // SQL layer binds a null string as NULL.
            QVERIFY2(v.typeId() == QMetaType::QString && !v.toString().isNull() && v.toString().isEmpty(), key);
        }
    }

    // One table serves two limits: a user's request is dropped below 1000 ms since the last one, a
    // refresh below 800 ms. The rows on either side of each limit show that the limit itself
    // passes.
    void throttles_data()
    {
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("userDropped");
        QTest::addColumn<bool>("refreshDropped");
        const qint64 t = 1700000000000;
        // A last time of 0 stands for no earlier request; the elapsed time is then the whole of
        // now. The cast is needed because a cell must have exactly its column's type, and a plain
        // 0 is an int.
        QTest::newRow("first request") << qint64(0) << t << false << false;
        QTest::newRow("500 ms") << t << t + 500 << true << true;
        QTest::newRow("799 ms") << t << t + 799 << true << true;
        // From 800 to 999 ms the two rules differ: the refresh goes through while a user's request
        // is still dropped.
        QTest::newRow("800 ms") << t << t + 800 << true << false;
        QTest::newRow("999 ms") << t << t + 999 << true << false;
        QTest::newRow("1000 ms") << t << t + 1000 << false << false;
    }

    void throttles()
    {
        QFETCH(qint64, last);
        QFETCH(qint64, now);
        QFETCH(bool, userDropped);
        QFETCH(bool, refreshDropped);
        QCOMPARE(isUserRequestThrottled(last, now), userDropped);
        QCOMPARE(isRefreshTooSoon(last, now), refreshDropped);
    }

    // The double click on a tile: 350 ms.
    void zoomThrottle_data()
    {
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("dropped");
        const qint64 t = 1700000000000;
        QTest::newRow("first") << qint64(0) << t << false;
        QTest::newRow("349 ms") << t << t + 349 << true;
        QTest::newRow("350 ms") << t << t + 350 << false;
    }

    void zoomThrottle()
    {
        QFETCH(qint64, last);
        QFETCH(qint64, now);
        QFETCH(bool, dropped);
        // The window is an argument here, unlike in the two throttles above, and again the limit
        // itself passes: 349 is dropped, 350 is not.
        QCOMPARE(isWithinThrottleWindow(last, now, 350), dropped);
    }

    // The tick on the main canvas: which row it activates.
    void mainCanvasTick_data()
    {
        // The enum values go into the table as int, so the column needs no metatype of its own. A
        // row of -1 means none, both as the input and in the decision.
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<QList<QByteArray>>("ids");
        QTest::addColumn<QByteArray>("consoleId");
        QTest::addColumn<bool>("closedByUser");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("row");
        const QList<QByteArray> three{"usb:a", "usb:b", "usb:c"};
        const int reopen = int(MainRecoverStep::ReopenRow);
        const int wait = int(MainRecoverStep::WaitForDevice);
        QTest::newRow("current row") << 1 << three << QByteArray("usb:b") << false << reopen << 1;
        // The rows may have moved under currentRow (a camera left the list): the device decides.
        QTest::newRow("device wins over the row") << 2 << three << QByteArray("usb:a") << false << reopen << 0;
        // The row comes from the position of the console's id in the list: "usb:c" is at index 2,
        // although no row is current.
        QTest::newRow("no row, device listed") << -1 << three << QByteArray("usb:c") << false << reopen << 2;
        // Row 7 lies outside the three ids; since the id is looked up instead, the answer is 1 and
        // the list is never indexed with 7.
        QTest::newRow("stale row, device listed") << 7 << three << QByteArray("usb:b") << false << reopen << 1;
        // Another machine's camera is never opened in its place.
        QTest::newRow("no row, device gone") << -1 << three << QByteArray("usb:z") << false << wait << -1;
        QTest::newRow("row, device gone") << 0 << three << QByteArray("usb:z") << false << wait << -1;
        // Without a console id there is nothing to look up, so the current row decides; without a
        // row either, the next case falls back to row 0.
        QTest::newRow("nothing chosen, row") << 1 << three << QByteArray() << false << reopen << 1;
        QTest::newRow("nothing chosen") << -1 << three << QByteArray() << false << int(MainRecoverStep::ReopenFirstRow)
                                        << 0;
        QTest::newRow("empty list") << -1 << QList<QByteArray>() << QByteArray("usb:b") << false
                                    << int(MainRecoverStep::NoCameras) << -1;
        // The console keeps the id of the camera the user closed: the tick leaves it closed.
        QTest::newRow("after an uncheck")
            << -1 << three << QByteArray("usb:b") << true << int(MainRecoverStep::LeftClosedByUser) << -1;
        // The empty list is reported ahead of the user's close, so the order of these two checks
        // matters.
        QTest::newRow("after an uncheck, empty list")
            << -1 << QList<QByteArray>() << QByteArray("usb:b") << true << int(MainRecoverStep::NoCameras) << -1;
    }

    void mainCanvasTick()
    {
        QFETCH(int, currentRow);
        QFETCH(QList<QByteArray>, ids);
        QFETCH(QByteArray, consoleId);
        QFETCH(bool, closedByUser);
        QFETCH(int, step);
        QFETCH(int, row);
        const MainRecoverDecision d = mainCanvasRecoverDecision(currentRow, ids, consoleId, closedByUser);
        QCOMPARE(int(d.step), step);
        QCOMPARE(d.row, row);
    }

    // The tick on the grid: healthy when something is bound and every bound slot shows fresh
    // frames or is held by the main canvas.
    void gridHealth_data()
    {
        QTest::addColumn<QList<PreviewSlotHealth>>("tiles");
        QTest::addColumn<bool>("healthy");
        // The default state is an unbound slot. In the braces below the flags are, in order:
        // bound, camera running, fresh frame, held by the main canvas. A new flag put between them
        // would shift the meaning of these rows.
        const PreviewSlotHealth idle;
        const PreviewSlotHealth fresh{true, true, true, false};
        const PreviewSlotHealth starting{true, true, false, false};   // streaming, no frame yet
        const PreviewSlotHealth dead{true, false, false, false};      // bound, camera stopped
        const PreviewSlotHealth held{true, false, false, true};
        QTest::newRow("nothing bound") << QList<PreviewSlotHealth>{idle, idle} << false;
        QTest::newRow("no slots") << QList<PreviewSlotHealth>() << false;
        QTest::newRow("all fresh") << QList<PreviewSlotHealth>{fresh, fresh, idle} << true;
        // One bad slot is enough to fail the grid, however many others are fresh.
        QTest::newRow("one starting") << QList<PreviewSlotHealth>{fresh, starting} << false;
        QTest::newRow("one stopped") << QList<PreviewSlotHealth>{fresh, dead} << false;
        QTest::newRow("fresh and held") << QList<PreviewSlotHealth>{fresh, held} << true;
        // A held slot shows no frames in the grid because the main canvas has its camera. Were it
        // counted as dead, the tick would find fault with a grid that is working as intended.
        QTest::newRow("only held") << QList<PreviewSlotHealth>{held, idle} << true;
        // A blocked slot that is not bound counts for nothing.
        QTest::newRow("blocked, unbound") << QList<PreviewSlotHealth>{{false, false, false, true}} << false;
    }

    void gridHealth()
    {
        QFETCH(QList<PreviewSlotHealth>, tiles);
        QFETCH(bool, healthy);
        QCOMPARE(isPreviewGridHealthy(tiles), healthy);
    }

    void timingsScale()
    {
        // The product's values are pinned before scaling, so that a changed default shows up as
        // itself and not just as a wrong scaled value.
        const DeviceTimings product;
        QCOMPARE(product.previewDrainMs, 180);
        QCOMPARE(product.recoverTickMs, 60000);
        const DeviceTimings t = product.scaled(0.1);
        QCOMPARE(t.previewDrainMs, 18);
        QCOMPARE(t.parkSettleMs, 28);
        QCOMPARE(t.gridRebuildDelayMs, 40);
        QCOMPARE(t.staggerStepMs, 10);
        // Zero is a valid result for this delay, in contrast to the stagger step at the end.
        QCOMPARE(t.deferredSyncMs, 0);
        QCOMPARE(t.forcedDeferredSyncMs, 5);
        QCOMPARE(t.zoomThrottleMs, 35);
        QCOMPARE(t.mainStartTimeoutMs, 300);
        QCOMPARE(t.parkFallbackMs, 600);
        QCOMPARE(t.recoverTickMs, 6000);
        // The scaled throttles match the limits in the table above: 1000 ms becomes 100, and the
        // 800 ms on the next line becomes 80.
        QCOMPARE(t.userThrottleMs, 100);
        QCOMPARE(t.refreshSpacingMs, 80);
        QCOMPARE(t.previewHealthyAgeMs, 800);
        // The step is 10 ms at 0.1, so 0.001 would make it 0.1 ms; it is raised to 1 instead of
        // vanishing.
        QCOMPARE(product.scaled(0.001).staggerStepMs, 1);   // never 0
    }
};

// The rules need no window system, so the test runs on a core application and works without a
// display.
QTEST_GUILESS_MAIN(TestDeviceRules)
#include "tst_device_rules.moc"
