/*
 * Covers the choice of a camera's best resolution and the decision whether to switch to it. Format
 * lists are written as short text tokens that a helper parses, while the decision is tested with
 * sizes given directly. Log output counts as a result too, so capturing is installed once and the
 * messages are emptied before each test row.
 */
#include "capture/resolution_rules.h"
#include "format_tokens.h"

#include <QtTest>

using namespace ResolutionRules;
using Decision = ResolutionCheckDecision;

Q_DECLARE_METATYPE(ResolutionCheckDecision)

class TestResolutionRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void init() { LogCapture::messages.clear(); }

    void maxSupported_data();
    void maxSupported();
    void decision_data();
    void decision();
    void switchRequestLogsGain();
};

// MJPEG is searched first, then NV12, then YUYV, moving on when nothing in a group qualifies;
// within a group the larger area wins. Rates of 10 and 14 fps are too slow, a width of 4096 is too
// large, and a landscape size beats a larger portrait one.
void TestResolutionRules::maxSupported_data()
{
    QTest::addColumn<QString>("formats");
    QTest::addColumn<QSize>("max");
    QTest::newRow("MJPEG 4K30 over 1080p60") << "Jpeg:1920x1080@60, Jpeg:3840x2160@30" << QSize(3840, 2160);
    QTest::newRow("MJPEG 4K only at 10 fps") << "Jpeg:1920x1080@60, Jpeg:3840x2160@10" << QSize(1920, 1080);
    QTest::newRow("MJPEG landscape before larger portrait")
        << "Jpeg:1080x1920@30, Jpeg:1280x720@30" << QSize(1280, 720);
    QTest::newRow("MJPEG only portrait") << "Jpeg:1080x1920@30" << QSize(1080, 1920);
    QTest::newRow("MJPEG too slow, NV12 searched") << "Jpeg:1920x1080@10, NV12:1280x720@30" << QSize(1280, 720);
    QTest::newRow("NV12 before larger YUYV") << "NV12:1280x720@30, YUYV:1920x1080@30" << QSize(1280, 720);
    QTest::newRow("NV12 too slow, YUYV searched") << "NV12:1920x1080@14, YUYV:1280x720@30" << QSize(1280, 720);
    QTest::newRow("other formats within limits")
        << "Jpeg:4096x2160@30, UYVY:4096x2160@30, UYVY:1920x1080@30" << QSize(1920, 1080);
    QTest::newRow("only NV12 4096") << "NV12:4096x2160@30" << QSize(-1, -1);
    QTest::newRow("no formats") << "" << QSize(-1, -1);
}

void TestResolutionRules::maxSupported()
{
    QFETCH(QString, formats);
    QFETCH(QSize, max);
    QCOMPARE(getMaxSupportedResolution(formatsFromTokens(formats)), max);
}

// Decisions compare pixel counts, and both limits are tested exactly: 1920 * 1296 is 1.2 times
// 1920 * 1080 and does not yet request a switch, while 95 of 100 pixels is already close enough to
// slow down. 94 of 100 meets neither.
void TestResolutionRules::decision_data()
{
    QTest::addColumn<QSize>("current");
    QTest::addColumn<QSize>("max");
    QTest::addColumn<Decision>("decision");
    QTest::newRow("1080p, 4K offered") << QSize(1920, 1080) << QSize(3840, 2160) << Decision::RequestSwitch;
    QTest::newRow("1080p, 2048x1080 offered") << QSize(1920, 1080) << QSize(2048, 1080) << Decision::Keep;
    QTest::newRow("exactly 1.2 times") << QSize(1920, 1080) << QSize(1920, 1296) << Decision::Keep;
    QTest::newRow("at the best") << QSize(3840, 2160) << QSize(3840, 2160) << Decision::SlowDown;
    QTest::newRow("exactly 0.95 times") << QSize(19, 5) << QSize(20, 5) << Decision::SlowDown;
    QTest::newRow("below 0.95 times") << QSize(47, 2) << QSize(50, 2) << Decision::Keep;
    // -1 * -1 gives 1 pixel, so a closed camera looks tiny and a switch is requested. An invalid
    // maximum gives NoMaximum instead, as the last row shows.
    QTest::newRow("camera closed counts 1 pixel") << QSize(-1, -1) << QSize(1280, 720) << Decision::RequestSwitch;
    QTest::newRow("zero pixels") << QSize(0, 0) << QSize(1280, 720) << Decision::RequestSwitch;
    QTest::newRow("no maximum") << QSize(1920, 1080) << QSize(-1, -1) << Decision::NoMaximum;
}

void TestResolutionRules::decision()
{
    QFETCH(QSize, current);
    QFETCH(QSize, max);
    QFETCH(Decision, decision);
    QCOMPARE(resolutionCheckDecision(current, max), decision);
    if (decision == Decision::SlowDown)
        QVERIFY(LogCapture::has(QtDebugMsg, "[分辨率检查] 当前分辨率已接近最佳，延长检查间隔到30秒"));
    if (decision == Decision::NoMaximum)
        QVERIFY(LogCapture::has(QtDebugMsg, "[分辨率检查] 无法获取最大支持分辨率"));
}

void TestResolutionRules::switchRequestLogsGain()
{
    resolutionCheckDecision(QSize(1920, 1080), QSize(3840, 2160));
    // (8294400 - 2073600) / 2073600 = 3, logged as 300.0%. The comparison covers just the start of
    // the message.
    QVERIFY(LogCapture::hasPrefix(QtDebugMsg,
                                  "[分辨率检查] 发现更高分辨率可用: 当前像素 2073600 最大像素 8294400 提升 300.0%"));
}

QTEST_GUILESS_MAIN(TestResolutionRules)
#include "tst_resolution_rules.moc"
