/*
 * Checks the conversion of video frames to RGB32 images, at the frame's own size and scaled.
 * Frames are filled from sample functions, converted through converted(), which maps them for
 * reading, and compared with a reference picture computed here from the same functions. Because
 * frame and reference share those functions, a change of pattern reaches both, but the plane
 * layouts in the frame builders must match the pixel formats exactly. Smaller tests cover solid
 * colours, colour range, RGB input and the cases that must give a null image.
 */
#include <QtTest>

#include "capture/frame_convert.h"
#include "zv_test_main.h"

#include <algorithm>
#include <cmath>

using Format = QVideoFrameFormat::PixelFormat;
// QTest columns need the enum as a metatype, and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QVideoFrameFormat::PixelFormat)

namespace {

// The cast wraps modulo 256, for example x 40, y 0 gives 280, stored as 24. Neighbouring samples
// therefore differ strongly and the values leave the video range, so a shifted sample or a missing
// clamp shows up. The unequal steps for x and y reveal swapped coordinates.
uchar lumaAt(int x, int y)
{
    return uchar(x * 7 + y * 13 + (x * y) % 29);
}
uchar uAt(int cx, int cy)
{
    return uchar(40 + cx * 11 + cy * 5);
}
// Falls where uAt() rises, so exchanged U and V planes give clearly different colours. Negative
// results wrap: cx 80, cy 0 gives -10, stored as 246.
uchar vAt(int cx, int cy)
{
    return uchar(230 - cx * 3 - cy * 9);
}

// These formats keep everything in one plane, four bytes for two pixels that share one U and one
// V.
bool isPacked(Format f)
{
    return f == QVideoFrameFormat::Format_YUYV || f == QVideoFrameFormat::Format_UYVY;
}
bool is422(Format f)
{
    return f == QVideoFrameFormat::Format_YUV422P || isPacked(f);
}

// Chroma sample coordinates of pixel (x, y).
int chromaRow(Format f, int y)
{
    // In 4:2:0 two picture rows share a chroma row: rows 4 and 5 both read chroma row 2.
    return is422(f) ? y : y / 2;
}

// A frame of the format, every sample set from the patterns above (or to one value each).
QVideoFrame patternFrame(Format format, QSize size, int solidY = -1, int solidU = 0, int solidV = 0,
                         QVideoFrameFormat::ColorRange range = QVideoFrameFormat::ColorRange_Unknown)
{
    QVideoFrameFormat f(size, format);
    // The range has to be set before the frame is built from the format.
    f.setColorRange(range);
    QVideoFrame frame(f);
    // A failed mapping gives an invalid frame, which sameAsQt() tests for before converting.
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    const int w = size.width(), h = size.height();
    // A solidY of 0 or more switches all three planes to solid values; at the default of -1 solidU
    // and solidV are ignored.
    auto Y = [&](int x, int y) { return solidY >= 0 ? uchar(solidY) : lumaAt(x, y); };
    auto U = [&](int cx, int cy) { return solidY >= 0 ? uchar(solidU) : uAt(cx, cy); };
    auto V = [&](int cx, int cy) { return solidY >= 0 ? uchar(solidV) : vAt(cx, cy); };
    // Chroma sizes round up so that the last odd column or row has a sample too: width 33 needs 17
    // chroma columns.
    const int cw = (w + 1) / 2, ch = is422(format) ? h : (h + 1) / 2;
    if (isPacked(format)) {
        const bool yuyv = format == QVideoFrameFormat::Format_YUYV;
        for (int y = 0; y < h; ++y) {
            uchar *row = frame.bits(0) + y * frame.bytesPerLine(0);
            for (int cx = 0; cx < cw; ++cx) {
                uchar *m = row + cx * 4;
                // At an odd width the last pair reaches past the picture, so its second luma
                // repeats the last column: for width 33 and cx 16, column 33 becomes 32.
                const uchar y0 = Y(2 * cx, y), y1 = Y(std::min(2 * cx + 1, w - 1), y);
                // Byte order is Y0 U Y1 V for YUYV and U Y0 V Y1 for UYVY, so luma and chroma
                // trade even and odd positions.
                m[yuyv ? 0 : 1] = y0;
                m[yuyv ? 2 : 3] = y1;
                m[yuyv ? 1 : 0] = U(cx, y);
                m[yuyv ? 3 : 2] = V(cx, y);
            }
        }
    } else {
        // Rows are addressed through bytesPerLine(), since a plane's rows may be padded beyond the
        // width.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame.bits(0)[y * frame.bytesPerLine(0) + x] = Y(x, y);
        for (int cy = 0; cy < ch; ++cy)
            for (int cx = 0; cx < cw; ++cx) {
                if (format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21) {
                    // Plane 1 interleaves the chroma, two bytes per sample: U first in NV12, V
                    // first in NV21.
                    uchar *pair = frame.bits(1) + cy * frame.bytesPerLine(1) + cx * 2;
                    const bool nv12 = format == QVideoFrameFormat::Format_NV12;
                    pair[nv12 ? 0 : 1] = U(cx, cy);
                    pair[nv12 ? 1 : 0] = V(cx, cy);
                } else {
                    // YV12 stores V in plane 1 and U in plane 2, the reverse of YUV420P and
                    // YUV422P. With U in plane up, V is in plane 3 - up.
                    const int up = format == QVideoFrameFormat::Format_YV12 ? 2 : 1;
                    frame.bits(up)[cy * frame.bytesPerLine(up) + cx] = U(cx, cy);
                    frame.bits(3 - up)[cy * frame.bytesPerLine(3 - up) + cx] = V(cx, cy);
                }
            }
    }
    // Must come before the frame is handed out: converted() maps it for reading, which fails while
    // it is still mapped for writing.
    frame.unmap();
    return frame;
}

// Qt's own YUV to RGB arithmetic (BT.601, video range), the reference of the conversion.
QRgb qtYuvToRgb(int y, int u, int v)
{
    const int uu = u - 128, vv = v - 128;
    // The factors are scaled by 256 and 128 is half a unit. For Y 120, U 100, V 160: yy is 104 *
    // 298 = 30992, rv 13216, guv 3984 and bu -14320, so the sums shifted by 8 give 172, 105 and
    // 65.
    const int rv = 409 * vv + 128, guv = 100 * uu + 208 * vv + 128, bu = 516 * uu + 128;
    const int yy = (y - 16) * 298;
    // Sums can leave the byte range at both ends, for example a luma below 16 with neutral chroma
    // goes negative, so the clamp is needed before qRgb().
    auto c = [](int n) { return std::clamp(n >> 8, 0, 255); };
    return qRgb(c(yy + rv), c(yy - guv), c(yy + bu));
}

QImage referenceOf(Format format, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // The chroma sample is repeated for both pixels of a pair, not interpolated, so an
            // unscaled conversion has to do the same to stay within the tolerance.
            const int cx = x / 2, cy = chromaRow(format, y);
            image.setPixel(x, y, qtYuvToRgb(lumaAt(x, y), uAt(cx, cy), vAt(cx, cy)));
        }
    return image;
}

// A smooth picture (waves of a few levels per pixel) of every plane, for scaled conversions.
double smoothLuma(double x, double y)
{
    // Stays between 28 and 228, and the chroma waves between 78 and 178, so the cast to a byte in
    // smoothFrame() never wraps and leaves no hard edges.
    return 128 + 60 * std::sin(x / 7) + 40 * std::cos(y / 5);
}
double smoothU(double cx, double cy)
{
    return 128 + 50 * std::sin(cx / 9 + cy / 13);
}
double smoothV(double cx, double cy)
{
    return 128 + 50 * std::cos(cx / 11 - cy / 7);
}

QVideoFrame smoothFrame(Format format, QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    const int w = size.width(), h = size.height(), cw = (w + 1) / 2, ch = is422(format) ? h : (h + 1) / 2;
    // Rounds to whole levels the same way bilinear() does, so the reference starts from exactly
    // the samples stored in the frame.
    auto level = [](double v) { return uchar(std::lround(v)); };
    if (isPacked(format)) {
        const bool yuyv = format == QVideoFrameFormat::Format_YUYV;
        for (int y = 0; y < h; ++y)
            for (int cx = 0; cx < cw; ++cx) {
                uchar *m = frame.bits(0) + y * frame.bytesPerLine(0) + cx * 4;
                m[yuyv ? 0 : 1] = level(smoothLuma(2 * cx, y));
                m[yuyv ? 2 : 3] = level(smoothLuma(std::min(2 * cx + 1, w - 1), y));
                m[yuyv ? 1 : 0] = level(smoothU(cx, y));
                m[yuyv ? 3 : 2] = level(smoothV(cx, y));
            }
    } else {
        const bool nv = format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21;
        // V comes before U in both of these: within the byte pair for NV21, in the plane order for
        // YV12.
        const bool swapped = format == QVideoFrameFormat::Format_NV21 || format == QVideoFrameFormat::Format_YV12;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame.bits(0)[y * frame.bytesPerLine(0) + x] = level(smoothLuma(x, y));
        for (int cy = 0; cy < ch; ++cy)
            for (int cx = 0; cx < cw; ++cx) {
                const uchar u = level(smoothU(cx, cy)), v = level(smoothV(cx, cy));
                if (nv) {
                    uchar *pair = frame.bits(1) + cy * frame.bytesPerLine(1) + cx * 2;
                    pair[swapped ? 1 : 0] = u;
                    pair[swapped ? 0 : 1] = v;
                } else {
                    frame.bits(swapped ? 2 : 1)[cy * frame.bytesPerLine(swapped ? 2 : 1) + cx] = u;
                    frame.bits(swapped ? 1 : 2)[cy * frame.bytesPerLine(swapped ? 1 : 2) + cx] = v;
                }
            }
    }
    frame.unmap();
    return frame;
}

// Where output sample d of n falls among the m input samples in bilinear scaling: at the centres
// when shrinking, with the ends on the ends when growing.
double sourcePosition(int d, int n, int m)
{
    // Going from 4 samples to 2 gives positions 0.5 and 2.5. At equal sizes the formula returns d
    // itself, so an unscaled direction is copied.
    if (n <= m)
        return (d + 0.5) * m / n - 0.5;
    // Going from 3 samples to 5 gives 0, 0.5, 1, 1.5 and 2: first and last fall exactly on the
    // input's ends.
    return n > 1 ? double(d) * (m - 1) / (n - 1) : 0;
}

// Bilinear sample of a plane given by its sample function and size.
template<typename Plane> double bilinear(Plane plane, QSize in, int dx, int dy, QSize out)
{
    const double x = sourcePosition(dx, out.width(), in.width()), y = sourcePosition(dy, out.height(), in.height());
    // Positions lie between 0 and the last sample, so int() rounds down. On the last sample the
    // right or lower neighbour would be outside the plane; it is held at the edge, where its
    // weight is 0.
    const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, in.width() - 1), y1 = std::min(y0 + 1, in.height() - 1);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int px, int py) { return std::round(plane(px, py)); };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
}

// The smooth picture scaled bilinearly plane by plane to 4:2:0 at the target, in Qt's arithmetic.
QImage scaledReferenceOf(Format format, QSize size, QSize target)
{
    const QSize chroma((size.width() + 1) / 2, is422(format) ? size.height() : (size.height() + 1) / 2);
    // The scaled picture has 4:2:0 chroma whatever the source: YUYV from 1920x1080 to 1280x720
    // takes its chroma from 960x1080 to 640x360.
    const QSize outChroma((target.width() + 1) / 2, (target.height() + 1) / 2);
    auto luma = [&](int x, int y) { return smoothLuma(std::min(x, size.width() - 1), y); };
    QImage image(target, QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const double yy = bilinear(luma, size, x, y, target);
            const double u = bilinear(smoothU, chroma, x / 2, y / 2, outChroma);
            const double v = bilinear(smoothV, chroma, x / 2, y / 2, outChroma);
            // Planes are rounded to whole levels before the colour conversion, as scaled planes
            // held in bytes would be.
            image.setPixel(x, y, qtYuvToRgb(int(std::lround(yy)), int(std::lround(u)), int(std::lround(v))));
        }
    return image;
}

// Maps a copy because the parameter is const and convertVideoFrame() needs a mapped frame; a null
// image means failure. The tests read the result after the unmap, so it must not depend on the
// frame's memory.
QImage converted(const QVideoFrame &frame, QSize target)
{
    QVideoFrame f(frame);
    if (!f.map(QVideoFrame::ReadOnly))
        return QImage();
    QImage image = convertVideoFrame(f, target);
    f.unmap();
    return image;
}

// The largest difference of one channel between two images of one size, with its position.
int maxDifference(const QImage &a, const QImage &b, QPoint *where)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max(
                {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (d > worst) {
                worst = d;
                *where = QPoint(x, y);
            }
        }
    return worst;
}

}   // namespace

class TestFrameConvert : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQt_data();
    void sameAsQt();
    void scaledSolid_data();
    void scaledSolid();
    void scaledPicture_data();
    void scaledPicture();
    void colourRange_data();
    void colourRange();
    void rgbScaled();
    void refused();
};

void TestFrameConvert::sameAsQt_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QSize>("size");
    const struct
    {
        const char *name;
        Format format;
    } formats[] = {{"YUV420P", QVideoFrameFormat::Format_YUV420P}, {"NV12", QVideoFrameFormat::Format_NV12},
                   {"YUYV", QVideoFrameFormat::Format_YUYV},       {"UYVY", QVideoFrameFormat::Format_UYVY},
                   {"YV12", QVideoFrameFormat::Format_YV12},       {"NV21", QVideoFrameFormat::Format_NV21}};
    // Qt 6.4 gives a frame of an odd height no last chroma row in 4:2:0 (and cannot map one of a
    // single row): odd heights only for the packed formats.
    const QSize sizes[] = {{64, 48}, {1920, 1080}, {2, 2}, {33, 18}, {31, 20}, {1, 8}};
    const QSize packedSizes[] = {{33, 17}, {1, 9}, {7, 1}};
    for (const auto &f : formats) {
        // Six formats by six sizes give 36 rows, and the two packed formats add three odd heights
        // each, 42 in all.
        for (const QSize &s : sizes)
            QTest::addRow("%s %dx%d", f.name, s.width(), s.height()) << f.format << s;
        if (isPacked(f.format))
            for (const QSize &s : packedSizes)
                QTest::addRow("%s %dx%d", f.name, s.width(), s.height()) << f.format << s;
    }
}

// Every pixel within 2 levels per channel of Qt's arithmetic; for even sizes also of the picture
// Qt's own conversion gives (it writes past the rows of an odd-width frame, so not for those).
void TestFrameConvert::sameAsQt()
{
    QFETCH(Format, format);
    QFETCH(QSize, size);
    const QVideoFrame frame = patternFrame(format, size);
    QVERIFY(frame.isValid());
    const QImage image = converted(frame, size);
    QCOMPARE(image.size(), size);
    // This gets the unmapped frame and must give exactly the same pixels, with no tolerance.
    QCOMPARE(videoFrameImage(frame), image);   // the snapshot's whole-frame picture
    QPoint at;
    const int fromFormula = maxDifference(image, referenceOf(format, size), &at);
    QVERIFY2(fromFormula <= 2,
             qPrintable(QStringLiteral("%1 levels at (%2, %3)").arg(fromFormula).arg(at.x()).arg(at.y())));
    if (size.width() % 2 == 0 && size.height() % 2 == 0) {
        // Qt may return another image format, so it is brought to RGB32 before the comparison.
        const QImage qt = frame.toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(qt.size(), size);
        const int fromQt = maxDifference(image, qt, &at);
        QVERIFY2(fromQt <= 2, qPrintable(QStringLiteral("%1 levels at (%2, %3)").arg(fromQt).arg(at.x()).arg(at.y())));
    }
}

void TestFrameConvert::scaledSolid_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("target");
    QTest::newRow("YUV420P 4K to 720p") << QVideoFrameFormat::Format_YUV420P << QSize(3840, 2160) << QSize(1280, 720);
    QTest::newRow("YV12 1080p to 1365x768") << QVideoFrameFormat::Format_YV12 << QSize(1920, 1080) << QSize(1365, 768);
    QTest::newRow("NV12 720p up to 1080p") << QVideoFrameFormat::Format_NV12 << QSize(1280, 720) << QSize(1920, 1080);
    // The aspect ratio changes here: the picture is stretched to the target, not fitted into it.
    QTest::newRow("YUYV 1080p to 337x600") << QVideoFrameFormat::Format_YUYV << QSize(1920, 1080) << QSize(337, 600);
    // The smallest target: all three probes land on its only pixel.
    QTest::newRow("UYVY 640x480 to 1x1") << QVideoFrameFormat::Format_UYVY << QSize(640, 480) << QSize(1, 1);
}

// A solid colour (Y 120, U 100, V 160: RGB 172, 105, 65 in Qt's arithmetic) keeps its value at any scale.
void TestFrameConvert::scaledSolid()
{
    QFETCH(Format, format);
    QFETCH(QSize, size);
    QFETCH(QSize, target);
    const QImage image = converted(patternFrame(format, size, 120, 100, 160), target);
    QCOMPARE(image.size(), target);
    // Opposite corners and the centre: the last corner would show a final row or column left
    // unwritten.
    const QPoint probes[] = {
        {0, 0}, {target.width() - 1, target.height() - 1}, {target.width() / 2, target.height() / 2}};
    for (const QPoint &p : probes) {
        const QColor c = image.pixelColor(p);
        QVERIFY2(std::abs(c.red() - 172) <= 2 && std::abs(c.green() - 105) <= 2 && std::abs(c.blue() - 65) <= 2,
                 qPrintable(c.name()));
    }
}

void TestFrameConvert::scaledPicture_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("target");
    QTest::newRow("YUYV 1080p to 720p") << QVideoFrameFormat::Format_YUYV << QSize(1920, 1080) << QSize(1280, 720);
    // An odd target height: 719 rows need 360 chroma rows, the last of which serves a single row.
    QTest::newRow("YUV420P 1080p to 1280x719")
        << QVideoFrameFormat::Format_YUV420P << QSize(1920, 1080) << QSize(1280, 719);
    QTest::newRow("YUV420P 600x10 to 400x4") << QVideoFrameFormat::Format_YUV420P << QSize(600, 10) << QSize(400, 4);
    QTest::newRow("NV12 1080p to 1280x700") << QVideoFrameFormat::Format_NV12 << QSize(1920, 1080) << QSize(1280, 700);
    QTest::newRow("YUV420P 1080p to 1365x768")
        << QVideoFrameFormat::Format_YUV420P << QSize(1920, 1080) << QSize(1365, 768);
    QTest::newRow("NV12 720p up to 1080p") << QVideoFrameFormat::Format_NV12 << QSize(1280, 720) << QSize(1920, 1080);
    // Only the width changes, so the vertical position of every sample has to stay exact.
    QTest::newRow("YUV420P 1080p to 1800x1080")
        << QVideoFrameFormat::Format_YUV420P << QSize(1920, 1080) << QSize(1800, 1080);
    // Odd sizes on both sides: chroma goes from 17x18 to 9x5.
    QTest::newRow("YUYV 33x18 to 17x9") << QVideoFrameFormat::Format_YUYV << QSize(33, 18) << QSize(17, 9);
    QTest::newRow("YV12 31x20 up to 70x44") << QVideoFrameFormat::Format_YV12 << QSize(31, 20) << QSize(70, 44);
    QTest::newRow("YUV420P 640x480 to 301x129")
        << QVideoFrameFormat::Format_YUV420P << QSize(640, 480) << QSize(301, 129);
    // One output column samples at 0.5 * 64 - 0.5 = 31.5, the mean of luma columns 31 and 32.
    QTest::newRow("NV12 64x48 to 1x5") << QVideoFrameFormat::Format_NV12 << QSize(64, 48) << QSize(1, 5);
    QTest::newRow("NV21 64x48 to 9x2") << QVideoFrameFormat::Format_NV21 << QSize(64, 48) << QSize(9, 2);
    // Luma at ratios libyuv has kernels of its own for: halves and thirds.
    QTest::newRow("UYVY 1080p to 960x540") << QVideoFrameFormat::Format_UYVY << QSize(1920, 1080) << QSize(960, 540);
    QTest::newRow("YUV420P 4K to 720p") << QVideoFrameFormat::Format_YUV420P << QSize(3840, 2160) << QSize(1280, 720);
}

// A scaled picture is the bilinear scaling of every plane, converted. The planes are within a level
// of it (rounding), which the conversion widens to at most 4 levels per channel.
void TestFrameConvert::scaledPicture()
{
    QFETCH(Format, format);
    QFETCH(QSize, size);
    QFETCH(QSize, target);
    const QVideoFrame frame = smoothFrame(format, size);
    QVERIFY(frame.isValid());
    const QImage image = converted(frame, target);
    QCOMPARE(image.size(), target);
    QPoint at;
    // Blue is the widest case: one level of Y counts 298 / 256 = 1.16 and one of U 516 / 256 =
    // 2.02, together 3.18, which whole numbers can turn into 4.
    const int difference = maxDifference(image, scaledReferenceOf(format, size, target), &at);
    QVERIFY2(difference <= 4,
             qPrintable(QStringLiteral("%1 levels at (%2, %3)").arg(difference).arg(at.x()).arg(at.y())));
}

void TestFrameConvert::colourRange_data()
{
    QTest::addColumn<QVideoFrameFormat::ColorRange>("range");
    QTest::addColumn<int>("luma");
    QTest::addColumn<int>("grey");
    QTest::newRow("video range 235 is white") << QVideoFrameFormat::ColorRange_Video << 235 << 255;
    QTest::newRow("unknown range as video") << QVideoFrameFormat::ColorRange_Unknown << 235 << 255;
    QTest::newRow("video range 16 is black") << QVideoFrameFormat::ColorRange_Video << 16 << 0;
    QTest::newRow("full range 235 stays 235") << QVideoFrameFormat::ColorRange_Full << 235 << 235;
    QTest::newRow("full range 16 stays 16") << QVideoFrameFormat::ColorRange_Full << 16 << 16;
}

// MJPEG decodes to full-range YUV: its greys are kept, not stretched as video-range ones are.
void TestFrameConvert::colourRange()
{
    QFETCH(QVideoFrameFormat::ColorRange, range);
    QFETCH(int, luma);
    QFETCH(int, grey);
    // U and V of 128 are neutral, so all three channels must come out as the same grey and only
    // the range handling of the luma is tested.
    const QImage image = converted(
        patternFrame(QVideoFrameFormat::Format_YUV420P, QSize(16, 16), luma, 128, 128, range), QSize(16, 16));
    const QColor c = image.pixelColor(8, 8);
    // One level is allowed for rounding: with Y 235, qtYuvToRgb() gives 255 for red and blue but
    // 254 for green.
    QVERIFY2(std::abs(c.red() - grey) <= 1 && std::abs(c.green() - grey) <= 1 && std::abs(c.blue() - grey) <= 1,
             qPrintable(c.name()));
}

// BGRX is the image's own byte order: copied at its size, scaled to another without new colours.
void TestFrameConvert::rgbScaled()
{
    QVideoFrame frame(QVideoFrameFormat(QSize(40, 30), QVideoFrameFormat::Format_BGRX8888));
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0))[x] = x < 20 ? 0xff2080c0
                                                                                               : 0xffc08020;
    frame.unmap();
    const QImage same = converted(frame, QSize(40, 30));
    QCOMPARE(same.pixel(0, 0), QRgb(0xff2080c0));
    // The last pixel of the last row, which a wrong row stride would miss.
    QCOMPARE(same.pixel(39, 29), QRgb(0xffc08020));
    QCOMPARE(same, frame.toImage().convertToFormat(QImage::Format_RGB32));
    const QImage half = converted(frame, QSize(20, 15));
    QCOMPARE(half.size(), QSize(20, 15));
    // At half size the edge lies at x 10. Columns 2 and 17 are well away from it, so blending
    // there cannot touch them and the colours must be exact.
    QCOMPARE(half.pixel(2, 7), QRgb(0xff2080c0));
    QCOMPARE(half.pixel(17, 7), QRgb(0xffc08020));
}

void TestFrameConvert::refused()
{
    const QVideoFrame rgb(QVideoFrameFormat(QSize(8, 8), QVideoFrameFormat::Format_RGBX8888));
    QVERIFY(!canConvertVideoFrame(QVideoFrameFormat::Format_RGBX8888));
    QVERIFY(!canConvertVideoFrame(QVideoFrameFormat::Format_Jpeg));
    QVERIFY(converted(rgb, QSize(8, 8)).isNull());
    const QVideoFrame yuv = patternFrame(QVideoFrameFormat::Format_YUV420P, QSize(8, 8));
    // An empty target must give a null image although the format itself can be converted.
    QVERIFY(converted(yuv, QSize(0, 8)).isNull());
    // patternFrame() and converted() both leave the frame unmapped, so this direct call reaches
    // the converter without readable planes.
    QVERIFY(convertVideoFrame(yuv, QSize(8, 8)).isNull());   // not mapped
}

ZV_TEST_MAIN(TestFrameConvert)
#include "tst_frame_convert.moc"
