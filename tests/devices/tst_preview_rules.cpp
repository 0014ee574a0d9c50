// The preview tile's rules: its capture format, its paint size, and the one-pass conversion of a
// frame to the painted picture (against literal colours and against Qt's own conversion).
#include "devices/preview_frame.h"
#include "devices/preview_rules.h"

#include <QVideoFrame>
#include <QtTest>

namespace {

CameraFormat fmt(QVideoFrameFormat::PixelFormat pixel, int w, int h, float fps)
{
    return CameraFormat{pixel, w, h, 0.0f, fps};
}

const auto YUYV = QVideoFrameFormat::Format_YUYV;
const auto MJPEG = QVideoFrameFormat::Format_Jpeg;
const auto NV12 = QVideoFrameFormat::Format_NV12;

struct Yuv
{
    int y, u, v;
};

// Four quadrants of solid colour, given in YUV: top-left, top-right, bottom-left, bottom-right.
const Yuv kQuadrants[4] = {{82, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
// BT.601 limited: red, green, blue, white.
const QRgb kQuadrantRgb601[4] = {qRgb(255, 0, 0), qRgb(0, 255, 1), qRgb(0, 0, 255), qRgb(255, 255, 255)};

int quadrantOf(int x, int y, const QSize &size)
{
    return (y >= size.height() / 2 ? 2 : 0) + (x >= size.width() / 2 ? 1 : 0);
}

// A mapped Qt frame of the layout filled with the quadrants.
QVideoFrame quadrantFrame(QVideoFrameFormat::PixelFormat pixel, const QSize &size)
{
    QVideoFrameFormat format(size, pixel);
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const Yuv c = kQuadrants[quadrantOf(x, y, size)];
            if (pixel == QVideoFrameFormat::Format_YUYV || pixel == QVideoFrameFormat::Format_UYVY) {
                uchar *pair = frame.bits(0) + y * frame.bytesPerLine(0) + (x / 2) * 4;
                const bool yuyv = pixel == QVideoFrameFormat::Format_YUYV;
                pair[yuyv ? (x & 1) * 2 : 1 + (x & 1) * 2] = uchar(c.y);
                pair[yuyv ? 1 : 0] = uchar(c.u);
                pair[yuyv ? 3 : 2] = uchar(c.v);
                continue;
            }
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(c.y);
            if (pixel == QVideoFrameFormat::Format_NV12) {
                uchar *uv = frame.bits(1) + (y / 2) * frame.bytesPerLine(1) + (x / 2) * 2;
                uv[0] = uchar(c.u);
                uv[1] = uchar(c.v);
            } else {
                frame.bits(1)[(y / 2) * frame.bytesPerLine(1) + x / 2] = uchar(c.u);
                frame.bits(2)[(y / 2) * frame.bytesPerLine(2) + x / 2] = uchar(c.v);
            }
        }
    }
    frame.unmap();
    return frame;
}

PreviewFramePlanes planesOf(const QVideoFrame &frame, PreviewPixelLayout layout)
{
    PreviewFramePlanes planes;
    planes.layout = layout;
    planes.matrix = PreviewYuvMatrix::BT601Limited;
    planes.size = frame.size();
    for (int i = 0; i < frame.planeCount(); ++i) {
        planes.data[i] = frame.bits(i);
        planes.stride[i] = frame.bytesPerLine(i);
    }
    return planes;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString rgbText(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

}   // namespace

class TestPreviewRules : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("YUYV wins over a cheaper MJPEG in its tier")
            << QList<CameraFormat>{fmt(MJPEG, 320, 240, 10), fmt(YUYV, 640, 480, 10)} << 1;
        QTest::newRow("MJPEG when the tier has nothing else")
            << QList<CameraFormat>{fmt(MJPEG, 640, 480, 10), fmt(YUYV, 1280, 720, 10)} << 0;
        QTest::newRow("only 1920x1080: default format")
            << QList<CameraFormat>{fmt(MJPEG, 1920, 1080, 60), fmt(YUYV, 1920, 1080, 5)} << -1;
        QTest::newRow("below 320x240 only by the fallback")
            << QList<CameraFormat>{fmt(YUYV, 1920, 1080, 30), fmt(YUYV, 160, 120, 15)} << 1;
        QTest::newRow("fallback: the smallest, first on ties")
            << QList<CameraFormat>{fmt(YUYV, 300, 240, 15), fmt(NV12, 176, 144, 15), fmt(YUYV, 176, 144, 5)} << 1;
        QTest::newRow("fallback: never above 15 fps") << QList<CameraFormat>{fmt(YUYV, 160, 120, 30)} << -1;
        QTest::newRow("fallback: never below 160x120") << QList<CameraFormat>{fmt(YUYV, 120, 90, 10)} << -1;
        QTest::newRow("portrait counts by its sides") << QList<CameraFormat>{fmt(YUYV, 540, 960, 10)} << 0;
        // 640x360x10 = 2304000 against 320x240x5 + 5 x 100000 = 884000.
        QTest::newRow("cost: small and slow")
            << QList<CameraFormat>{fmt(YUYV, 640, 360, 10), fmt(YUYV, 320, 240, 5)} << 1;
        // 320x240x10 = 768000 against 884000.
        QTest::newRow("cost: rate near 10")
            << QList<CameraFormat>{fmt(YUYV, 320, 240, 5), fmt(YUYV, 320, 240, 10)} << 1;
        QTest::newRow("cost: first on ties")
            << QList<CameraFormat>{fmt(NV12, 640, 480, 10), fmt(YUYV, 640, 480, 10)} << 0;
        // 10.5 rounds to 11 (tier 2), 10.4 to 10 (tier 1).
        QTest::newRow("rate rounds half up")
            << QList<CameraFormat>{fmt(YUYV, 320, 240, 10.5f), fmt(YUYV, 960, 540, 10.4f)} << 1;
        QTest::newRow("invalid size") << QList<CameraFormat>{fmt(YUYV, -1, -1, 10)} << -1;
        QTest::newRow("nothing") << QList<CameraFormat>() << -1;
    }

    void formatChoice()
    {
        QFETCH(QList<CameraFormat>, formats);
        QFETCH(int, chosen);
        QCOMPARE(choosePreviewFormat(formats), chosen);
    }

    void paintSize_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("painted");
        QTest::newRow("wide area") << QSize(1280, 720) << QSize(400, 180) << QSize(320, 180);
        QTest::newRow("tall area") << QSize(1280, 720) << QSize(320, 300) << QSize(320, 180);
        QTest::newRow("same size") << QSize(640, 480) << QSize(640, 480) << QSize(640, 480);
        QTest::newRow("invalid area") << QSize(640, 480) << QSize(-1, -1) << QSize(640, 480);
        QTest::newRow("larger area") << QSize(320, 240) << QSize(640, 600) << QSize(640, 480);
    }

    void paintSize()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, area);
        QFETCH(QSize, painted);
        QCOMPARE(previewPaintSize(frame, area), painted);
    }

    // Each quadrant keeps its colour through the scaled conversion: the literal BT.601 colour and
    // Qt's own conversion of the same frame agree with it within 2 levels.
    void conversion_data()
    {
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QSize>("in");
        QTest::addColumn<QSize>("out");
        const int yuyv = int(PreviewPixelLayout::YUYV);
        QTest::newRow("YUYV 1280x720 -> 320x180")
            << int(QVideoFrameFormat::Format_YUYV) << yuyv << QSize(1280, 720) << QSize(320, 180);
        QTest::newRow("UYVY 640x480 -> 213x160") << int(QVideoFrameFormat::Format_UYVY) << int(PreviewPixelLayout::UYVY)
                                                 << QSize(640, 480) << QSize(213, 160);
        QTest::newRow("NV12 640x360 -> 640x360") << int(QVideoFrameFormat::Format_NV12) << int(PreviewPixelLayout::NV12)
                                                 << QSize(640, 360) << QSize(640, 360);
        QTest::newRow("YUV420P 320x240 -> 641x481")
            << int(QVideoFrameFormat::Format_YUV420P) << int(PreviewPixelLayout::YUV420P) << QSize(320, 240)
            << QSize(641, 481);
        QTest::newRow("YUYV odd output 7x3")
            << int(QVideoFrameFormat::Format_YUYV) << yuyv << QSize(64, 32) << QSize(7, 3);
        QTest::newRow("YUYV to 1 pixel wide")
            << int(QVideoFrameFormat::Format_YUYV) << yuyv << QSize(64, 32) << QSize(1, 32);
    }

    void conversion()
    {
        QFETCH(int, pixel);
        QFETCH(int, layout);
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        QVideoFrame frame = quadrantFrame(QVideoFrameFormat::PixelFormat(pixel), in);
        QVERIFY(frame.isValid());
        const QImage qt = frame.toImage();
        QVERIFY(frame.map(QVideoFrame::ReadOnly));
        const QImage image = convertPreviewFrame(planesOf(frame, PreviewPixelLayout(layout)), out);
        frame.unmap();
        QCOMPARE(image.size(), out);
        // Sample well inside each quadrant of the output; one pixel wide shows the centre column,
        // which is the first of the right half.
        for (int q = 0; q < 4; ++q) {
            const int x = out.width() == 1 ? 0 : (q & 1 ? out.width() * 3 / 4 : out.width() / 4);
            if (out.width() == 1 && !(q & 1))
                continue;
            const int y = q & 2 ? out.height() * 3 / 4 : out.height() / 4;
            const QRgb got = image.pixel(x, y);
            QVERIFY2(near(got, kQuadrantRgb601[q], 2),
                     qPrintable(QStringLiteral("quadrant %1: %2").arg(q).arg(rgbText(got))));
            const QRgb reference = qt.pixel(out.width() == 1 ? in.width() / 2 : x * in.width() / out.width(),
                                            y * in.height() / out.height());
            QVERIFY2(
                near(got, reference, 2),
                qPrintable(
                    QStringLiteral("quadrant %1: %2 against Qt's %3").arg(q).arg(rgbText(got), rgbText(reference))));
        }
    }

    void byteOrderedRgb_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QByteArray>("pixelBytes");
        const QByteArray orange("\x00\x80\xff\xff", 4);   // B G R A
        QTest::newRow("BGRX") << int(PreviewPixelLayout::BGRX32) << orange;
        QTest::newRow("RGBX") << int(PreviewPixelLayout::RGBX32) << QByteArray("\xff\x80\x00\xff", 4);
        QTest::newRow("XRGB") << int(PreviewPixelLayout::XRGB32) << QByteArray("\xff\xff\x80\x00", 4);
    }

    void byteOrderedRgb()
    {
        QFETCH(int, layout);
        QFETCH(QByteArray, pixelBytes);
        const QByteArray row = pixelBytes.repeated(4);
        PreviewFramePlanes planes;
        planes.layout = PreviewPixelLayout(layout);
        planes.size = QSize(4, 1);
        planes.data[0] = reinterpret_cast<const uchar *>(row.constData());
        planes.stride[0] = int(row.size());
        const QImage image = convertPreviewFrame(planes, QSize(2, 1));
        QCOMPARE(image.pixel(1, 0), qRgb(255, 128, 0));
    }

    void refusals()
    {
        const QByteArray bytes(64, '\x80');
        PreviewFramePlanes planes;
        planes.size = QSize(4, 4);
        planes.data[0] = reinterpret_cast<const uchar *>(bytes.constData());
        planes.stride[0] = 8;
        QVERIFY(convertPreviewFrame(planes, QSize(2, 2)).isNull());   // unsupported layout
        planes.layout = PreviewPixelLayout::NV12;
        QVERIFY(convertPreviewFrame(planes, QSize(2, 2)).isNull());   // chroma plane missing
        planes.layout = PreviewPixelLayout::YUYV;
        QVERIFY(convertPreviewFrame(planes, QSize(0, 2)).isNull());
        QVERIFY(!convertPreviewFrame(planes, QSize(2, 2)).isNull());
    }
};

QTEST_MAIN(TestPreviewRules)
#include "tst_preview_rules.moc"
