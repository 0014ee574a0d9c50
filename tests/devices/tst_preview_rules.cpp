// The preview tile's rules: its capture format and its paint size.
#include "devices/preview_rules.h"

#include <QtTest>

namespace {

// The fourth value stays 0 in all rows, so a format's rate is told by its last value alone.
CameraFormat fmt(QVideoFrameFormat::PixelFormat pixel, int w, int h, float fps)
{
    return CameraFormat{pixel, w, h, 0.0f, fps};
}

const auto YUYV = QVideoFrameFormat::Format_YUYV;
const auto MJPEG = QVideoFrameFormat::Format_Jpeg;
const auto NV12 = QVideoFrameFormat::Format_NV12;

}   // namespace

class TestPreviewRules : public QObject
{
    Q_OBJECT

private slots:
    // "chosen" is an index into the row's list, -1 when no format qualifies. The expected entry
    // often stands second, so a rule that just took the first would fail.
    void formatChoice_data()
    {
        QTest::addColumn<QList<CameraFormat>>("formats");
        QTest::addColumn<int>("chosen");
        QTest::newRow("640x480 at 30 and at 10: tier 1")
            << QList<CameraFormat>{fmt(YUYV, 640, 480, 30), fmt(YUYV, 640, 480, 10)} << 1;
        QTest::newRow("only 15 fps within 960x540: tier 3 before 1280x720 at 10")
            << QList<CameraFormat>{fmt(YUYV, 1280, 720, 10), fmt(YUYV, 640, 480, 15)} << 1;
        QTest::newRow("12 fps is tier 2, before 15")
            << QList<CameraFormat>{fmt(YUYV, 640, 480, 15), fmt(YUYV, 960, 540, 12)} << 1;
        // Pixel format is weighed before cost: the MJPEG costs 320x240x10 = 768000 against 3072000
        // and still loses.
        QTest::newRow("YUYV wins over a cheaper MJPEG in its tier")
            << QList<CameraFormat>{fmt(MJPEG, 320, 240, 10), fmt(YUYV, 640, 480, 10)} << 1;
        // The tier is weighed before the pixel format, so YUYV in a later tier does not displace
        // MJPEG.
        QTest::newRow("MJPEG when the tier has nothing else")
            << QList<CameraFormat>{fmt(MJPEG, 640, 480, 10), fmt(YUYV, 1280, 720, 10)} << 0;
        QTest::newRow("only 1920x1080: default format")
            << QList<CameraFormat>{fmt(MJPEG, 1920, 1080, 60), fmt(YUYV, 1920, 1080, 5)} << -1;
        QTest::newRow("below 320x240 only by the fallback")
            << QList<CameraFormat>{fmt(YUYV, 1920, 1080, 30), fmt(YUYV, 160, 120, 15)} << 1;
        // 300x240 is too narrow for the tiers. By area, 72000 loses to 25344, which two entries
        // share; the earlier one wins although the later is slower.
        QTest::newRow("fallback: the smallest, first on ties")
            << QList<CameraFormat>{fmt(YUYV, 300, 240, 15), fmt(NV12, 176, 144, 15), fmt(YUYV, 176, 144, 5)} << 1;
        QTest::newRow("fallback: never above 15 fps") << QList<CameraFormat>{fmt(YUYV, 160, 120, 30)} << -1;
        QTest::newRow("fallback: never below 160x120") << QList<CameraFormat>{fmt(YUYV, 120, 90, 10)} << -1;
        // The long side, 960, and the short side, 540, are held against 960x540, whichever of them
        // is the width.
        QTest::newRow("portrait counts by its sides") << QList<CameraFormat>{fmt(YUYV, 540, 960, 10)} << 0;
        // 640x360x10 = 2304000 against 320x240x5 + 5 x 100000 = 884000.
        QTest::newRow("cost: small and slow")
            << QList<CameraFormat>{fmt(YUYV, 640, 360, 10), fmt(YUYV, 320, 240, 5)} << 1;
        // 320x240x10 = 768000 against 884000.
        QTest::newRow("cost: rate near 10")
            << QList<CameraFormat>{fmt(YUYV, 320, 240, 5), fmt(YUYV, 320, 240, 10)} << 1;
        // Both cost 3072000, and NV12 ranks level with YUYV, so list order decides.
        QTest::newRow("cost: first on ties")
            << QList<CameraFormat>{fmt(NV12, 640, 480, 10), fmt(YUYV, 640, 480, 10)} << 0;
        // 10.5 rounds to 11 (tier 2), 10.4 to 10 (tier 1).
        QTest::newRow("rate rounds half up")
            << QList<CameraFormat>{fmt(YUYV, 320, 240, 10.5f), fmt(YUYV, 960, 540, 10.4f)} << 1;
        // The rate of 10 would pass, and -1 x -1 gives a positive area, so the sides themselves
        // must be checked.
        QTest::newRow("invalid size") << QList<CameraFormat>{fmt(YUYV, -1, -1, 10)} << -1;
        QTest::newRow("nothing") << QList<CameraFormat>() << -1;
    }

    void formatChoice()
    {
        // QFETCH looks a column up by name and type at run time, so both must match addColumn.
        QFETCH(QList<CameraFormat>, formats);
        QFETCH(int, chosen);
        QCOMPARE(choosePreviewFormat(formats), chosen);
    }

    void paintSize_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("painted");
        // Height limits here: 180 x 16 / 9 = 320, leaving 80 of the width unused.
        QTest::newRow("wide area") << QSize(1280, 720) << QSize(400, 180) << QSize(320, 180);
        QTest::newRow("tall area") << QSize(1280, 720) << QSize(320, 300) << QSize(320, 180);
        QTest::newRow("same size") << QSize(640, 480) << QSize(640, 480) << QSize(640, 480);
        // Without a valid area the frame's own size comes back.
        QTest::newRow("invalid area") << QSize(640, 480) << QSize(-1, -1) << QSize(640, 480);
        // Small frames are enlarged: the width allows a factor of 2, the height 2.5, and the
        // lesser applies.
        QTest::newRow("larger area") << QSize(320, 240) << QSize(640, 600) << QSize(640, 480);
    }

    void paintSize()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, area);
        QFETCH(QSize, painted);
        QCOMPARE(previewPaintSize(frame, area), painted);
    }
};

QTEST_GUILESS_MAIN(TestPreviewRules)
#include "tst_preview_rules.moc"
