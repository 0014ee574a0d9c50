/*
 * Feeds synthetic video frames to a VideoGlSurface and checks the pixels it paints. Colour
 * functions of (x, y) are encoded into NV12, YUYV or UYVY by makeFrame(), handed over with
 * setVideoFrame(), read back as a QImage and compared within a tolerance. initTestCase() probes
 * OpenGL once, and init() uses that result before each test to decide whether it can run here. A
 * rendering test must call openSurface() before it hands over a frame or grabs; cleanup() destroys
 * the surface afterwards.
 */
#include <QtTest>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include "capture/videogl_surface.h"
#include "env/test_env.h"
#include "zv_test_main.h"

using PixelFormat = QVideoFrameFormat::PixelFormat;
using ColourAt = std::function<QColor(int x, int y)>;
// Makes the enum storable in a QVariant, which is how addColumn() and QFETCH carry it from the
// data rows to the tests.
Q_DECLARE_METATYPE(PixelFormat)

namespace {

// Largest accepted difference per 8-bit channel. Rounding to bytes alone costs a little: blue is
// decoded as y + 1.772 * u, so half a step lost in u moves blue by about 0.9, on top of the half
// step lost in y.
constexpr int kTolerance = 6;

// Full-resolution samples of one pixel; the fill functions decide which pixels' chroma is kept.
struct Yuv
{
    uchar y, u, v;
};

// Maps 0..1 to 0..255, rounding first and clamping after, since a value outside the range would
// wrap in the cast to uchar.
uchar toByte(double value)
{
    return uchar(qBound(0, qRound(value * 255.0), 255));
}

// Full-range BT.601, the matrix the surface decodes with.
Yuv toYuv(const QColor &c)
{
    // Blue minus y spans -0.886..0.886 and red minus y spans -0.701..0.701, so the divisors bring
    // both to -0.5..0.5 and the added 0.5 centres them. Pure red gives y 0.299, u 0.331 and v 1.0,
    // stored as 76, 84 and 255.
    const double y = 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
    return {toByte(y), toByte((c.blueF() - y) / 1.772 + 0.5), toByte((c.redF() - y) / 1.402 + 0.5)};
}

// The order matters: stripes() mirrors the list in the lower half, so entry i faces entry n - 1 -
// i. Those pairs differ except for the middle entry, black, which faces itself; a picture drawn
// upside down therefore fails on the other stripes.
const QList<QColor> &stripeColours()
{
    // Saturated primaries clip; the last three are inside the gamut and show the matrix and range.
    static const QList<QColor> colours = {Qt::red,
                                          Qt::green,
                                          Qt::blue,
                                          Qt::white,
                                          Qt::black,
                                          QColor(128, 128, 128),
                                          QColor(200, 120, 40),
                                          QColor(40, 140, 160),
                                          QColor(64, 64, 64)};
    return colours;
}

int stripeCount()
{
    return int(stripeColours().size());
}

int stripeCentre(int width, int i)
{
    // Multiplies before dividing to keep precision. With nine stripes in 144 pixels, stripe 0 is
    // sampled at 144 / 18 = 8 and stripe 8 at 17 * 144 / 18 = 136.
    return (2 * i + 1) * width / (2 * stripeCount());
}

// Vertical stripes, in reverse order in the lower half of the frame.
ColourAt stripes(const QSize &size)
{
    // The size is captured by value because the returned function outlives the argument.
    return [size](int x, int y) {
        const int n = stripeCount();
        // Integer division picks the stripe: at width 144, x = 15 gives 135 / 144 = 0 and x = 16
        // gives 1. The qMin keeps an x at or past the right edge in the last stripe.
        const int i = qMin(x * n / size.width(), n - 1);
        return stripeColours().at(y < size.height() / 2 ? i : n - 1 - i);
    };
}

// Captures the colour by value, so a temporary may be passed.
ColourAt solid(const QColor &colour)
{
    return [colour](int, int) { return colour; };
}

// Writes one luma byte per pixel to plane 0 and one U, V pair per 2 x 2 block to plane 1. The
// frame must already be mapped for writing.
void fillNv12(QVideoFrame &frame, const ColourAt &colourAt)
{
    const int w = frame.width();
    const int h = frame.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = toYuv(colourAt(x, y)).y;
    // Rounds up so that an odd last row or column gets chroma too: 31 rows ask for 16 chroma rows.
    for (int cy = 0; cy < (h + 1) / 2; ++cy) {
        for (int cx = 0; cx < (w + 1) / 2; ++cx) {
            const int at = cy * frame.bytesPerLine(1) + 2 * cx;
            // The plane can hold fewer bytes than the rounded-up counts ask for, as with a frame
            // one row high; pairs that do not fit are left out rather than written past the
            // mapping.
            if (at + 1 >= frame.mappedBytes(1))
                continue;
            // Chroma comes from the block's top left pixel, not from an average, so a colour edge
            // inside a block tints its neighbours. The tests sample away from such edges.
            const Yuv c = toYuv(colourAt(2 * cx, 2 * cy));
            frame.bits(1)[at] = c.u;
            frame.bits(1)[at + 1] = c.v;
        }
    }
}

// Packs two neighbouring pixels into four bytes: a luma for each and one U, V pair taken from the
// left pixel. YUYV and UYVY differ only in byte order.
void fillPacked(QVideoFrame &frame, const ColourAt &colourAt, bool uyvy)
{
    const int w = frame.width();
    for (int y = 0; y < frame.height(); ++y) {
        // An odd width still gets a whole last texel, with the last pixel used twice: at width
        // 141, m = 70 reads x = 140 for both. The line must have room for 4 * ((w + 1) / 2) bytes,
        // here 284, which the padding past 282 provides.
        for (int m = 0; m < (w + 1) / 2; ++m) {
            const Yuv p0 = toYuv(colourAt(2 * m, y));
            const Yuv p1 = toYuv(colourAt(qMin(2 * m + 1, w - 1), y));
            uchar *texel = frame.bits(0) + y * frame.bytesPerLine(0) + 4 * m;
            const uchar yuyv[4] = {p0.y, p0.u, p1.y, p0.v};
            const uchar uyvyBytes[4] = {p0.u, p0.y, p0.v, p1.y};
            std::memcpy(texel, uyvy ? uyvyBytes : yuyv, 4);
        }
    }
}

// A frame built the way Qt allocates one; the padding at the end of each line is filled with 0xff
// so that a misread stride shows.
QVideoFrame makeFrame(PixelFormat format, const QSize &size, const ColourAt &colourAt)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    // A frame that cannot be mapped is returned unfilled, without an error; the caller sees it
    // only through what the surface shows.
    if (!frame.map(QVideoFrame::WriteOnly))
        return frame;
    for (int p = 0; p < frame.planeCount(); ++p)
        std::memset(frame.bits(p), 0xff, size_t(frame.mappedBytes(p)));
    // YUV420P and Jpeg have no branch and keep the 0xff bytes, and RGBA8888 gets a flat grey
    // whatever colourAt says. That is enough because those frames are expected to show as black.
    if (format == QVideoFrameFormat::Format_NV12)
        fillNv12(frame, colourAt);
    else if (format == QVideoFrameFormat::Format_YUYV || format == QVideoFrameFormat::Format_UYVY)
        fillPacked(frame, colourAt, format == QVideoFrameFormat::Format_UYVY);
    else if (format == QVideoFrameFormat::Format_RGBA8888)
        std::memset(frame.bits(0), 0x80, size_t(frame.mappedBytes(0)));
    // Must come before the frame is handed over, since a read-only map fails while a writer holds
    // the frame.
    frame.unmap();
    return frame;
}

// Checks each channel on its own, with a difference of exactly kTolerance still accepted; alpha is
// ignored.
bool near(const QColor &actual, const QColor &expected)
{
    return qAbs(actual.red() - expected.red()) <= kTolerance && qAbs(actual.green() - expected.green()) <= kTolerance
        && qAbs(actual.blue() - expected.blue()) <= kTolerance;
}

QString describe(const QColor &c)
{
    return QString("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A macro rather than a function because QFAIL returns from the function it stands in, which has
// to be the test itself. The image expression is evaluated once, so grab() may be passed directly,
// while x, y and expected are evaluated again on failure. The do-while makes it one statement,
// usable after an if without braces.
#define COMPARE_COLOUR(image, x, y, expected)                                                                          \
    do {                                                                                                               \
        const QColor actual_ = (image).pixelColor((x), (y));                                                           \
        if (!near(actual_, (expected)))                                                                                \
            QFAIL(qPrintable(QString("pixel (%1, %2) is %3, expected %4")                                              \
                                 .arg(x)                                                                               \
                                 .arg(y)                                                                               \
                                 .arg(describe(actual_), describe(expected))));                                        \
    } while (false)

}   // namespace

// Qt Test runs initTestCase() once, init() and cleanup() around each data row, and takes a test's
// rows from the slot of the same name ending in _data.
class TestVideoGlSurface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void canFastUpload_data();
    void canFastUpload();
    void colours_data();
    void colours();
    void alternatingColumns_data();
    void alternatingColumns();
    void aspectFit_data();
    void aspectFit();
    void unusableFrameShowsBlack_data();
    void unusableFrameShowsBlack();
    void framesFromAnotherThread();
    void olderContextShowsBlack();

private:
    bool openSurface(const QSize &size);
    // Needs an open surface: the pointer is null until openSurface() has run.
    QImage grab() { return surface->grabFramebuffer(); }

    QString noContext;   // why no OpenGL context at all can be made
    // Version the probe context really got; it stays 0.0 when noContext is set.
    QPair<int, int> glVersion;
    // Owned here and replaced by openSurface(), so state does not carry over between data rows.
    std::unique_ptr<VideoGlSurface> surface;
};

// Probes with an offscreen surface, so no window is needed to learn what the platform offers. The
// requested format is only a wish, so the version is read back from the context once it is
// current. A failure is kept as text for init() to report, as canFastUpload() can still run
// without OpenGL.
void TestVideoGlSurface::initTestCase()
{
    QOffscreenSurface offscreen;
    offscreen.setFormat(VideoGlSurface::requiredFormat());
    offscreen.create();
    QOpenGLContext context;
    context.setFormat(VideoGlSurface::requiredFormat());
    const QString platform = QGuiApplication::platformName();
    if (!context.create())
        noContext = QString("no OpenGL context can be created on the \"%1\" platform").arg(platform);
    else if (!context.makeCurrent(&offscreen))
        noContext = QString("an OpenGL context cannot be made current on \"%1\"").arg(platform);
    else
        glVersion = context.format().version();
}

// Every rendering test needs OpenGL 3.3; olderContextShowsBlack needs an older context (as with
// MESA_GL_VERSION_OVERRIDE=3.0) and is skipped elsewhere.
void TestVideoGlSurface::init()
{
    // Tests are told apart by slot name, so renaming canFastUpload or olderContextShowsBlack means
    // changing the strings here too.
    const QByteArray test = QTest::currentTestFunction();
    if (test == "canFastUpload")
        return;
    ZV_REQUIRE_TEST_ENV(noContext.isEmpty(), noContext);
    // Pairs compare major version first: 3.0 and 2.1 count as older, 3.3 and 4.1 do not.
    const bool older = glVersion < qMakePair(3, 3);
    if (test == "olderContextShowsBlack" && !older)
        QSKIP("needs an OpenGL context older than 3.3 (MESA_GL_VERSION_OVERRIDE=3.0 gives one)");
    if (test != "olderContextShowsBlack" && older) {
        const QString only =
            QString("OpenGL %1.%2 only, the surface needs 3.3 core").arg(glVersion.first).arg(glVersion.second);
        // With the override set the low version was asked for, so the test is skipped; otherwise
        // it is a shortcoming of the environment and goes through ZV_REQUIRE_TEST_ENV.
        if (qEnvironmentVariableIsSet("MESA_GL_VERSION_OVERRIDE"))
            QSKIP(qPrintable(only));
        ZV_REQUIRE_TEST_ENV(false, only);
    }
}

// Runs after a failed test too, where the failing macro has returned early and left the surface
// open.
void TestVideoGlSurface::cleanup()
{
    surface.reset();
}

// Succeeds only once the window is exposed and its OpenGL side is set up. The tests use the same
// size as image coordinates, so they count on a device pixel ratio of 1.
bool TestVideoGlSurface::openSurface(const QSize &size)
{
    surface = std::make_unique<VideoGlSurface>();
    surface->resize(size);
    surface->show();
    return QTest::qWaitForWindowExposed(surface.get()) && surface->isValid();
}

void TestVideoGlSurface::canFastUpload_data()
{
    QTest::addColumn<PixelFormat>("format");
    QTest::addColumn<bool>("fast");

    QTest::newRow("UYVY") << QVideoFrameFormat::Format_UYVY << true;
    QTest::newRow("YUYV") << QVideoFrameFormat::Format_YUYV << true;
    QTest::newRow("NV12") << QVideoFrameFormat::Format_NV12 << true;
    // Same layout as NV12 but with V before U, so accepting it as NV12 would swap the chroma.
    QTest::newRow("NV21") << QVideoFrameFormat::Format_NV21 << false;
    QTest::newRow("YUV420P") << QVideoFrameFormat::Format_YUV420P << false;
    QTest::newRow("Jpeg") << QVideoFrameFormat::Format_Jpeg << false;
    QTest::newRow("RGBA8888") << QVideoFrameFormat::Format_RGBA8888 << false;
    QTest::newRow("Invalid") << QVideoFrameFormat::Format_Invalid << false;
}

void TestVideoGlSurface::canFastUpload()
{
    QFETCH(PixelFormat, format);
    QFETCH(bool, fast);
    QCOMPARE(VideoGlSurface::canFastUpload(format), fast);
}

void TestVideoGlSurface::colours_data()
{
    QTest::addColumn<PixelFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("padded");

    const QList<QPair<const char *, PixelFormat>> formats = {{"NV12", QVideoFrameFormat::Format_NV12},
                                                             {"YUYV", QVideoFrameFormat::Format_YUYV},
                                                             {"UYVY", QVideoFrameFormat::Format_UYVY}};
    for (const auto &f : formats) {
        // 144 luma bytes and 288 packed bytes are both multiples of 16, so these lines have no
        // padding.
        QTest::addRow("%s even", f.first) << f.second << QSize(144, 32) << false;
        // Lines padded past the width (Qt pads to 16 bytes): the padding must never show.
        QTest::addRow("%s padded lines", f.first) << f.second << QSize(138, 30) << true;
        // 141 luma bytes are padded to 144 and 282 packed bytes to 288; the odd size also leaves a
        // chroma block and a texel only partly used.
        QTest::addRow("%s odd width and height", f.first) << f.second << QSize(141, 31) << true;
    }
}

// Each stripe of a known colour comes back within a small tolerance, top half and bottom half.
void TestVideoGlSurface::colours()
{
    QFETCH(PixelFormat, format);
    QFETCH(QSize, size);
    QFETCH(bool, padded);
    QVERIFY(openSurface(size));

    QVideoFrame frame = makeFrame(format, size, stripes(size));
    QVERIFY(frame.map(QVideoFrame::ReadOnly));
    const int lineBytes = format == QVideoFrameFormat::Format_NV12 ? size.width() : 2 * size.width();
    // Checks the test's own input: without real padding the padded rows would pass without testing
    // the stride.
    QCOMPARE(frame.bytesPerLine(0) > lineBytes, padded);
    frame.unmap();
    surface->setVideoFrame(frame);
    const QImage image = grab();
    QCOMPARE(image.size(), size);
    const int n = stripeCount();
    for (int i = 0; i < n; ++i) {
        // The centre of a stripe is clear of its edges, where neighbouring pixels share chroma.
        // The quarter and three-quarter heights fall in opposite halves: rows 7 and 23 of 31,
        // which change over at row 15.
        const int x = stripeCentre(size.width(), i);
        COMPARE_COLOUR(image, x, size.height() / 4, stripeColours().at(i));
        COMPARE_COLOUR(image, x, size.height() * 3 / 4, stripeColours().at(n - 1 - i));
    }
}

void TestVideoGlSurface::alternatingColumns_data()
{
    QTest::addColumn<PixelFormat>("format");
    QTest::addColumn<int>("width");

    QTest::newRow("NV12") << QVideoFrameFormat::Format_NV12 << 64;
    QTest::newRow("YUYV") << QVideoFrameFormat::Format_YUYV << 64;
    QTest::newRow("UYVY") << QVideoFrameFormat::Format_UYVY << 64;
    // At width 63 the last texel carries one real pixel, x = 62, which must come out black.
    QTest::newRow("YUYV odd width") << QVideoFrameFormat::Format_YUYV << 63;
    QTest::newRow("UYVY odd width") << QVideoFrameFormat::Format_UYVY << 63;
}

// Even columns black, odd ones white: the packed formats pick each pixel's luma by its parity.
void TestVideoGlSurface::alternatingColumns()
{
    QFETCH(PixelFormat, format);
    QFETCH(int, width);
    const QSize size(width, 16);
    QVERIFY(openSurface(size));

    // Black and white have the same neutral chroma, so sharing it within a pair changes nothing
    // and only a wrong luma choice can fail. Frame and surface have the same size, so no scaling
    // blends the columns.
    surface->setVideoFrame(
        makeFrame(format, size, [](int x, int) { return x % 2 ? QColor(Qt::white) : QColor(Qt::black); }));
    const QImage image = grab();
    for (int x = 0; x < width; ++x)
        COMPARE_COLOUR(image, x, 8, x % 2 ? QColor(Qt::white) : QColor(Qt::black));
}

void TestVideoGlSurface::aspectFit_data()
{
    QTest::addColumn<PixelFormat>("format");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QSize>("surfaceSize");
    QTest::addColumn<QRect>("picture");

    // 1920 x 1080 on 1920 x 1200 at a tenth of the size: bands of 6 rows above and below.
    QTest::newRow("letterbox NV12") << QVideoFrameFormat::Format_NV12 << QSize(192, 108) << QSize(192, 120)
                                    << QRect(0, 6, 192, 108);
    QTest::newRow("letterbox YUYV") << QVideoFrameFormat::Format_YUYV << QSize(192, 108) << QSize(192, 120)
                                    << QRect(0, 6, 192, 108);
    // The height already fits at scale 1, which leaves (200 - 100) / 2 = 50 columns on each side.
    QTest::newRow("pillarbox UYVY") << QVideoFrameFormat::Format_UYVY << QSize(100, 100) << QSize(200, 100)
                                    << QRect(50, 0, 100, 100);
    // Width allows a scale of 3 and height 3.33; the smaller wins, giving 192 x 108 with (120 -
    // 108) / 2 = 6 rows above.
    QTest::newRow("scaled up NV12") << QVideoFrameFormat::Format_NV12 << QSize(64, 36) << QSize(192, 120)
                                    << QRect(0, 6, 192, 108);
    // Height limits the scale to 80 / 320 = 0.25, giving 80 x 80 with 40 columns on each side.
    QTest::newRow("scaled down UYVY") << QVideoFrameFormat::Format_UYVY << QSize(320, 320) << QSize(160, 80)
                                      << QRect(40, 0, 80, 80);
}

// The picture is centred with its aspect kept, black around it, its first row at the top.
void TestVideoGlSurface::aspectFit()
{
    QFETCH(PixelFormat, format);
    QFETCH(QSize, frameSize);
    QFETCH(QSize, surfaceSize);
    QFETCH(QRect, picture);
    QVERIFY(openSurface(surfaceSize));

    const int half = frameSize.height() / 2;
    surface->setVideoFrame(
        makeFrame(format, frameSize, [half](int, int y) { return y < half ? QColor(Qt::red) : QColor(Qt::blue); }));
    const QImage image = grab();
    const int cx = picture.center().x();
    // Samples two pixels inside the edge, clear of any blending there. QRect::bottom() is the last
    // row inside: 6 + 108 - 1 = 113 for the letterbox, so blue is read at row 111.
    COMPARE_COLOUR(image, cx, picture.top() + 2, QColor(Qt::red));
    COMPARE_COLOUR(image, cx, picture.bottom() - 2, QColor(Qt::blue));
    COMPARE_COLOUR(image, picture.left() + 2, picture.top() + 2, QColor(Qt::red));
    COMPARE_COLOUR(image, picture.right() - 2, picture.bottom() - 2, QColor(Qt::blue));
    // Two pixels beyond the picture on each side. A side without a band falls off the image and is
    // skipped below: the letterbox gives left = -2 but top = 4 and bottom = 115.
    const QRect outside = picture.adjusted(-2, -2, 2, 2);
    const int cy = picture.center().y();
    if (outside.top() >= 0)
        COMPARE_COLOUR(image, cx, outside.top(), QColor(Qt::black));
    if (outside.bottom() < surfaceSize.height())
        COMPARE_COLOUR(image, cx, outside.bottom(), QColor(Qt::black));
    if (outside.left() >= 0)
        COMPARE_COLOUR(image, outside.left(), cy, QColor(Qt::black));
    if (outside.right() < surfaceSize.width())
        COMPARE_COLOUR(image, outside.right(), cy, QColor(Qt::black));
}

void TestVideoGlSurface::unusableFrameShowsBlack_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("invalid frame") << "invalid";
    QTest::newRow("RGB frame") << "rgba";
    QTest::newRow("YUV420P frame") << "yuv420p";
    QTest::newRow("MJPEG frame") << "jpeg";
    QTest::newRow("frame that cannot be mapped") << "unmappable";
    QTest::newRow("NV12 one row high (no chroma row)") << "nv12-one-row";
    QTest::newRow("NV12 one pixel wide (no chroma column)") << "nv12-one-column";
    QTest::newRow("YUYV one pixel wide (no whole texel)") << "yuyv-one-column";
    QTest::newRow("UYVY one pixel wide (no whole texel)") << "uyvy-one-column";
}

// An unusable frame turns a showing picture black; the next usable frame shows again.
void TestVideoGlSurface::unusableFrameShowsBlack()
{
    QFETCH(QString, kind);
    const QSize size(64, 32);
    QVERIFY(openSurface(size));
    // Shows red first, so that the black expected later has to come from the unusable frame and
    // not from a surface that never drew.
    surface->setVideoFrame(makeFrame(QVideoFrameFormat::Format_NV12, size, solid(Qt::red)));
    COMPARE_COLOUR(grab(), 32, 16, QColor(Qt::red));

    const QHash<QString, QPair<PixelFormat, QSize>> built = {
        {"rgba", {QVideoFrameFormat::Format_RGBA8888, size}},
        {"yuv420p", {QVideoFrameFormat::Format_YUV420P, size}},
        {"jpeg", {QVideoFrameFormat::Format_Jpeg, size}},
        {"unmappable", {QVideoFrameFormat::Format_NV12, size}},
        {"nv12-one-row", {QVideoFrameFormat::Format_NV12, QSize(64, 1)}},
        {"nv12-one-column", {QVideoFrameFormat::Format_NV12, QSize(1, 32)}},
        {"yuyv-one-column", {QVideoFrameFormat::Format_YUYV, QSize(1, 32)}},
        {"uyvy-one-column", {QVideoFrameFormat::Format_UYVY, QSize(1, 32)}},
    };
    // Stays default-constructed, and so invalid, for the "invalid" kind, which has no entry in the
    // table. The others are built white, so anything drawn from them would stand out against
    // black.
    QVideoFrame frame;
    if (built.contains(kind))
        frame = makeFrame(built[kind].first, built[kind].second, solid(Qt::white));
    if (kind == "unmappable")
        QVERIFY(frame.map(QVideoFrame::WriteOnly));   // held by a writer: a read-only map fails
    // The writer lets go before grab() paints, so the case holds only if the surface tries to map
    // the frame within this call.
    surface->setVideoFrame(frame);
    if (kind == "unmappable")
        frame.unmap();

    const QImage black = grab();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            COMPARE_COLOUR(black, x, y, QColor(Qt::black));

    // Two frames without a grab between them: the later one must win, and the picture must recover
    // from black.
    surface->setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUYV, size, solid(Qt::red)));
    surface->setVideoFrame(makeFrame(QVideoFrameFormat::Format_UYVY, size, solid(Qt::green)));
    COMPARE_COLOUR(grab(), 32, 16, QColor(Qt::green));
}

// Frames of changing formats and sizes handed over from another thread while the GUI thread
// paints: no torn read of the planes, and the last frame handed over is the one shown.
void TestVideoGlSurface::framesFromAnotherThread()
{
    const QSize size(160, 120);
    QVERIFY(openSurface(size));
    // Neighbouring entries differ in size and usability, so the surface has to keep changing its
    // layout while it paints.
    const QList<QVideoFrame> frames = {
        makeFrame(QVideoFrameFormat::Format_NV12, QSize(320, 240), solid(Qt::red)),
        makeFrame(QVideoFrameFormat::Format_YUYV, QSize(34, 18), solid(Qt::blue)),
        QVideoFrame(),
        makeFrame(QVideoFrameFormat::Format_UYVY, QSize(255, 101), solid(Qt::white)),
        makeFrame(QVideoFrameFormat::Format_RGBA8888, QSize(16, 16), solid(Qt::white)),
        makeFrame(QVideoFrameFormat::Format_NV12, QSize(17, 9), stripes(QSize(17, 9))),
    };
    // No frame in the list is green all over, so green at all three points checked below
    // identifies this one.
    const QVideoFrame last = makeFrame(QVideoFrameFormat::Format_NV12, QSize(80, 60), solid(Qt::green));

    // The producer keeps going until the painter has drawn a number of times alongside it.
    VideoGlSurface *target = surface.get();
    std::atomic<int> paints{0};
    std::unique_ptr<QThread> producer(QThread::create([&frames, &last, &paints, target] {
        // Runs for at least 2000 frames and 40 paints, whichever takes longer. It relies on the
        // GUI thread to go on painting; waiting for the thread there instead would never end.
        for (int i = 0; i < 2000 || paints.load() < 40; ++i)
            target->setVideoFrame(frames.at(i % frames.size()));
        target->setVideoFrame(last);
    }));
    producer->start();
    // Keep checks that return early out of this loop: the producer still uses the surface and the
    // locals it captured by reference.
    while (!producer->isFinished()) {
        grab();
        QCoreApplication::processEvents();
        ++paints;
    }
    // The thread has already reported that it finished, so this returns at once unless something
    // is wrong.
    QVERIFY(producer->wait(10000));
    QCoreApplication::processEvents();

    const QImage image = grab();
    // 80 x 60 has the surface's 4:3 shape and scales by 2 to fill it, so points near two opposite
    // corners must be green as well as the centre.
    COMPARE_COLOUR(image, 2, 2, QColor(Qt::green));
    COMPARE_COLOUR(image, 80, 60, QColor(Qt::green));
    COMPARE_COLOUR(image, 157, 117, QColor(Qt::green));
    QVERIFY(paints.load() >= 40);
}

// Without the 3.3 functions the surface warns once and stays black instead of calling into
// unresolved entry points.
void TestVideoGlSurface::olderContextShowsBlack()
{
    const QSize size(64, 32);
    // Has to be set before the surface opens, and the test also fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[VideoGlSurface\\] OpenGL 3\\.3 core functions unavailable"));
    QVERIFY(openSurface(size));
    // White, so that any drawing would show against the expected black.
    surface->setVideoFrame(makeFrame(QVideoFrameFormat::Format_NV12, size, solid(Qt::white)));
    const QImage image = grab();
    QCOMPARE(image.size(), size);
    COMPARE_COLOUR(image, 32, 16, QColor(Qt::black));
    // Destroys the surface within the test, so that teardown without the 3.3 functions is
    // exercised here; cleanup() then finds nothing to do.
    surface.reset();
}

ZV_TEST_MAIN(TestVideoGlSurface)
#include "tst_videogl_surface.moc"
