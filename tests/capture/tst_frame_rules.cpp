/*
 * Pins down the per-frame rules of a video view: when a frame triggers a border check, where the
 * picture sits inside a widget, which size counts as the content size, and what rate and size
 * recent paints give. The rules are called with plain values, so counters and times come from the
 * tests and no stream is needed. Slots ending in _data fill tables whose rows Qt Test feeds one by
 * one to the slot of the same name. State such as the frame counter and the rectangle cache stays
 * with the caller, which passes it in and reads it back.
 */
#include <QtTest>

#include "capture/frame_rules.h"

class TestFrameRules : public QObject
{
    Q_OBJECT

private slots:
    void due_data();
    void due();
    void cadenceStep_data();
    void cadenceStep();
    void cadenceOverManyFrames();
    void borderKnown_data();
    void borderKnown();
    void displayRect_data();
    void displayRect();
    void displayRectCache();
    void contentSize_data();
    void contentSize();
    void paintedWindow_data();
    void paintedWindow();
};

// The index k counts from 0, so the 90th frame is k = 89 and a frame is due when k + 1 is a
// multiple of the period: 90 while no border is known, 1800 once one is. The very first frame is
// the exception, since k = 0 is due in both states.
void TestFrameRules::due_data()
{
    QTest::addColumn<quint64>("k");
    QTest::addColumn<bool>("borderKnown");
    QTest::addColumn<bool>("due");

    QTest::newRow("0 unknown") << quint64(0) << false << true;
    QTest::newRow("0 known") << quint64(0) << true << true;
    QTest::newRow("1") << quint64(1) << false << false;
    QTest::newRow("88") << quint64(88) << false << false;
    QTest::newRow("89 unknown") << quint64(89) << false << true;
    QTest::newRow("89 known") << quint64(89) << true << false;
    QTest::newRow("90") << quint64(90) << false << false;
    QTest::newRow("179 unknown") << quint64(179) << false << true;
    QTest::newRow("179 known") << quint64(179) << true << false;
    QTest::newRow("1799 known") << quint64(1799) << true << true;
    QTest::newRow("1799 unknown") << quint64(1799) << false << true;
    QTest::newRow("1800 known") << quint64(1800) << true << false;
    QTest::newRow("3599 known") << quint64(3599) << true << true;
}

void TestFrameRules::due()
{
    QFETCH(quint64, k);
    QFETCH(bool, borderKnown);
    QFETCH(bool, due);
    QCOMPARE(isBorderCheckFrameDue(k, borderKnown), due);
}

// The last three columns follow a frame through its stages: counted moves the counter, request
// asks for a check, and starts tells whether that request gets past a check already running. A
// later stage can fail without undoing the one before it.
void TestFrameRules::cadenceStep_data()
{
    QTest::addColumn<quint64>("counter");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("borderKnown");
    QTest::addColumn<bool>("correction");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<bool>("request");
    QTest::addColumn<bool>("starts");

    const QSize land(1920, 1080);
    QTest::newRow("first frame") << quint64(0) << land << false << true << false << false << true << true << true;
    QTest::newRow("frame 2") << quint64(1) << land << false << true << false << false << true << false << false;
    QTest::newRow("frame 90") << quint64(89) << land << false << true << false << false << true << true << true;
    QTest::newRow("frame 180 unknown") << quint64(179) << land << false << true << false << false << true << true
                                       << true;
    QTest::newRow("frame 180 known") << quint64(179) << land << true << true << false << false << true << false
                                     << false;
    QTest::newRow("frame 1800 known") << quint64(1799) << land << true << true << false << false << true << true
                                      << true;
    QTest::newRow("correction off: counted, no request")
        << quint64(0) << land << false << false << false << false << true << false << false;
    QTest::newRow("forced off the cadence")
        << quint64(5) << land << true << true << true << false << true << true << true;
    QTest::newRow("forced with correction off")
        << quint64(5) << land << false << false << true << false << true << false << false;
    // The frame is counted and the request made, but the running check blocks the start. The
    // counter has moved on to 6, so without another force the next due frame is the 90th.
    QTest::newRow("forced while a check runs: request lost")
        << quint64(5) << land << false << true << true << true << true << true << false;
    QTest::newRow("due while a check runs")
        << quint64(89) << land << false << true << false << true << true << true << false;
    QTest::newRow("portrait not counted")
        << quint64(0) << QSize(1080, 1920) << false << true << true << false << false << false << false;
    QTest::newRow("square not counted") << quint64(89) << QSize(1000, 1000) << false << true << true << false << false
                                        << false << false;
}

void TestFrameRules::cadenceStep()
{
    QFETCH(quint64, counter);
    QFETCH(QSize, frame);
    QFETCH(bool, borderKnown);
    QFETCH(bool, correction);
    QFETCH(bool, force);
    QFETCH(bool, busy);
    QFETCH(bool, counted);
    QFETCH(bool, request);
    QFETCH(bool, starts);

    quint64 c = counter;
    const BorderCheckCadenceStep step = advanceBorderCheckCadence(c, frame, borderKnown, correction, force);
    QCOMPARE(step.counted, counted);
    QCOMPARE(c, counter + (counted ? 1 : 0));
    QCOMPARE(step.requestCheck, request);
    // The start is decided in a second call, made here only if the step asked for a check. The
    // last argument is held at true; cadenceOverManyFrames covers the case where it is false.
    QCOMPARE(step.requestCheck && shouldStartBorderCheck(correction, busy, true), starts);
}

// Feeds the step its own counter over 8000 frames. One frame in seven, at i % 7 == 3, is portrait:
// 1143 of them, which leaves 6857 landscape frames, so a request at frame 7200 is not reached and
// the list ends at 5400.
void TestFrameRules::cadenceOverManyFrames()
{
    // Cursor correction on; the first check finds a border. Portrait frames in between are not counted.
    quint64 counter = 0;
    bool known = false;
    QList<int> requested;
    int landscape = 0;
    for (int i = 0; i < 8000; ++i) {
        const QSize size = (i % 7 == 3) ? QSize(720, 1280) : QSize(1920, 1080);
        const BorderCheckCadenceStep step = advanceBorderCheckCadence(counter, size, known, true, false);
        if (!step.counted)
            continue;
        ++landscape;
        if (step.requestCheck) {
            requested.append(landscape);
            // From here on the long period applies, which is why frame 90 is missing from the
            // expected list. The request itself stands in for a check that found a border.
            known = true;
        }
    }
    QCOMPARE(requested, (QList<int>{1, 1800, 3600, 5400}));
    QCOMPARE(counter, quint64(landscape));
    QVERIFY(!shouldStartBorderCheck(true, false, false));
    QVERIFY(!shouldStartBorderCheck(false, false, true));
}

void TestFrameRules::borderKnown_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("known");

    QTest::newRow("none") << 0 << 0 << 0 << 0 << false;
    QTest::newRow("top") << 1 << 0 << 0 << 0 << true;
    QTest::newRow("right") << 0 << 0 << 0 << 12 << true;
    QTest::newRow("negative ignored") << -1 << 0 << -3 << 0 << false;
}

void TestFrameRules::borderKnown()
{
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(int, bottom);
    QFETCH(int, right);
    QFETCH(bool, known);
    QCOMPARE(isBorderKnown(top, left, bottom, right), known);
    QCOMPARE(borderCheckPeriod(known), known ? 1800 : 90);
}

// The picture gets the largest size that keeps its proportions, cut to whole pixels, and half of
// the spare space, also cut down, becomes the offset. For 1920x1080 in 1366x768 the full width
// would need 768.375 rows, so the height decides: 768 * 1920 / 1080 = 1365.33 gives 1365, and the
// one spare column halves to 0.
void TestFrameRules::displayRect_data()
{
    QTest::addColumn<QSize>("content");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QRect>("expected");

    const QSize hd(1920, 1080);
    QTest::newRow("truncated width") << hd << QSize(1366, 768) << QRect(0, 0, 1365, 768);
    QTest::newRow("letterbox") << hd << QSize(1000, 1000) << QRect(0, 219, 1000, 562);
    QTest::newRow("pillarbox") << QSize(640, 480) << hd << QRect(240, 0, 1440, 1080);
    QTest::newRow("exact fit") << hd << hd << QRect(0, 0, 1920, 1080);
    QTest::newRow("exact half") << hd << QSize(960, 540) << QRect(0, 0, 960, 540);
    QTest::newRow("odd spare halved down") << hd << QSize(1923, 1080) << QRect(1, 0, 1920, 1080);
    QTest::newRow("upscaled") << QSize(1280, 720) << QSize(2560, 1600) << QRect(0, 80, 2560, 1440);
    QTest::newRow("no content size") << QSize(-1, -1) << QSize(800, 600) << QRect(0, 0, 800, 600);
    QTest::newRow("content zero side") << QSize(1920, 0) << QSize(800, 600) << QRect(0, 0, 800, 600);
    QTest::newRow("zero widget") << hd << QSize(0, 0) << QRect(0, 0, 0, 0);
    QTest::newRow("zero-width widget") << hd << QSize(0, 500) << QRect(0, 0, 0, 500);
}

void TestFrameRules::displayRect()
{
    QFETCH(QSize, content);
    QFETCH(QSize, widget);
    QFETCH(QRect, expected);
    QCOMPARE(fitVideoDisplayRect(content, widget), expected);
}

void TestFrameRules::displayRectCache()
{
    // Both the rectangle and its flag belong to the caller. The first call finds the flag false,
    // computes the rectangle, stores it and sets the flag.
    QRect cache;
    bool valid = false;
    QCOMPARE(cachedVideoDisplayRect(cache, valid, QSize(1920, 1080), QSize(1000, 1000)), QRect(0, 219, 1000, 562));
    QVERIFY(valid);
    // A valid cache stands until the console clears the flag (resize, new frame size).
    QCOMPARE(cachedVideoDisplayRect(cache, valid, QSize(1920, 1080), QSize(1920, 1080)), QRect(0, 219, 1000, 562));
    valid = false;
    QCOMPARE(cachedVideoDisplayRect(cache, valid, QSize(1920, 1080), QSize(1920, 1080)), QRect(0, 0, 1920, 1080));
}

// The candidates are tried in the order of the columns, and the first one with a real area wins.
// The rows blank out one more source at a time, while the later ones stay filled to show that they
// are not preferred.
void TestFrameRules::contentSize_data()
{
    QTest::addColumn<QSize>("avf");
    QTest::addColumn<QSize>("resolution");
    QTest::addColumn<QSize>("decoded");
    QTest::addColumn<QSize>("lastFrame");
    QTest::addColumn<QSize>("expected");

    const QSize nullImage(0, 0);
    QTest::newRow("avf image first") << QSize(800, 600) << QSize(1920, 1080) << QSize(1280, 720) << QSize(640, 480)
                                     << QSize(800, 600);
    QTest::newRow("resolution") << nullImage << QSize(1920, 1080) << QSize(1280, 720) << QSize(640, 480)
                                << QSize(1920, 1080);
    QTest::newRow("decoded image") << nullImage << QSize(-1, -1) << QSize(1280, 720) << QSize(640, 480)
                                   << QSize(1280, 720);
    QTest::newRow("last frame") << nullImage << QSize(1920, 0) << nullImage << QSize(640, 480) << QSize(640, 480);
    QTest::newRow("nothing") << nullImage << QSize(-1, -1) << nullImage << QSize() << QSize(-1, -1);
}

void TestFrameRules::contentSize()
{
    QFETCH(QSize, avf);
    QFETCH(QSize, resolution);
    QFETCH(QSize, decoded);
    QFETCH(QSize, lastFrame);
    QFETCH(QSize, expected);
    QCOMPARE(videoContentSizeForLayout(avf, resolution, decoded, lastFrame), expected);
}

QTEST_GUILESS_MAIN(TestFrameRules)
void TestFrameRules::paintedWindow_data()
{
    // Frames painted at these times (ms), then the rate and size read at `now`.
    QTest::addColumn<QList<qint64>>("paints");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("sized");
    QList<qint64> thirty;
    for (int k = 0; k <= 30; ++k)
        thirty << 1000 + k * 1000 / 30;   // 30 in the window 1000..2000, the 31st closes it
    QTest::newRow("nothing painted") << QList<qint64>() << qint64(5000) << 0.0 << false;
    // A size is known from the first paint, but a rate needs a full window of 1000 ms, so it stays
    // 0 after three frames.
    QTest::newRow("first window still open") << QList<qint64>{1000, 1033, 1066} << qint64(1100) << 0.0 << true;
    QTest::newRow("30 per second") << thirty << qint64(2000) << 30.0 << true;
    QTest::newRow("still fresh a window later") << thirty << qint64(3000) << 30.0 << true;
    // The stream stopped: a window without a frame shows neither rate nor size.
    QTest::newRow("stopped") << thirty << qint64(3001) << 0.0 << false;
    QTest::newRow("stopped long ago") << thirty << qint64(60000) << 0.0 << false;
    // Frames again after a pause: the rate starts over instead of averaging the pause in.
    QTest::newRow("back after a pause") << (thirty + QList<qint64>{9000, 9033}) << qint64(9100) << 0.0 << true;
    // Zero and times below it are ordinary values and do not mean that nothing was painted. The
    // paint at 0 closes the window opened at -1000, leaving 2 frames in 1000 ms.
    QTest::newRow("clock below zero") << QList<qint64>{-1000, -500, 0} << qint64(0) << 2.0 << true;
    // Two windows in a row, 0 to 1000 and 1000 to 2000. The frame that closes the first also
    // counts as the first of the second, so both hold 2 frames.
    QTest::newRow("slow frames") << QList<qint64>{0, 500, 1000, 1500, 2000} << qint64(2000) << 2.0 << true;
}

void TestFrameRules::paintedWindow()
{
    QFETCH(QList<qint64>, paints);
    QFETCH(qint64, now);
    QFETCH(double, rate);
    QFETCH(bool, sized);
    PaintedFrameWindow window;
    for (qint64 t : paints)
        window.framePainted(t, QSize(1920, 1080));
    QCOMPARE(window.rate(now), rate);
    QCOMPARE(window.size(now), sized ? QSize(1920, 1080) : QSize());
    // After clear() even a moment that had a rate and a size two lines earlier shows neither.
    window.clear();
    QCOMPARE(window.size(now), QSize());
    QCOMPARE(window.rate(now), 0.0);
}

#include "tst_frame_rules.moc"
