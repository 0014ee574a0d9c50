/*
 * Checks the border measurement of a JPEG frame end to end: synthetic frames are painted, saved in
 * a temporary directory and passed by path to jpeg_check, whose return value and filled record are
 * compared. A return of 0 comes with the picture size and four border widths, a return of 1 with
 * whatever size was known by then. The helpers that write files answer with an empty path on
 * failure, and the tests stop on that before calling the check. Both helpers draw on one file
 * counter, so their names do not collide.
 */
#include "capture/jpeg_check.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// Frames are black with white rectangles (the target's desktop and any extra bright spots) and
// saved as JPEG the way the console saves "stream.tmp". Edges on the 8-pixel block grid decode
// exactly; quality 100 keeps the few off-grid edges sharp.
class TestJpegCheck : public QObject
{
    Q_OBJECT

private slots:
    void borders_data();
    void borders();
    void bordersDoNotCarryCallerValues();
    void borderColours_data();
    void borderColours();
    void failures_data();
    void failures();

private:
    QString writeFrame(const QSize &size, const QList<QRect> &bright, int quality = -1, QColor black = Qt::black,
                       QColor white = Qt::white);
    QString writeBytes(const QByteArray &bytes);

    QTemporaryDir dir;
    int fileCount = 0;
};

QString TestJpegCheck::writeFrame(const QSize &size, const QList<QRect> &bright, int quality, QColor black,
                                  QColor white)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(black);
    QPainter painter(&image);
    for (const QRect &r : bright)
        painter.fillRect(r, white);
    painter.end();
    const QString path = dir.filePath(QStringLiteral("frame%1.jpg").arg(++fileCount));
    if (!image.save(path, "JPG", quality))
        return QString();
    return path;
}

QString TestJpegCheck::writeBytes(const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("bytes%1.tmp").arg(++fileCount));
    QFile file(path);
    // An empty array writes 0 bytes and passes this comparison, which the empty-file row needs.
    // The destructor closes the file on return, so the caller reads finished content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestJpegCheck::borders_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("bright");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QList<int>>("expected");   // top, left, bottom, right

    const QSize hd(1920, 1080);
    const QRect sideBars(40, 0, 1840, 1080);
    // The real margins are 180 rows and 320 columns, but the scan looks no further than 128 rows
    // and 256 columns, so these limits are reported.
    QTest::newRow("720p desktop centred: scan window limits")
        << hd << QList<QRect>{{320, 180, 1280, 720}} << -1 << QList<int>{128, 256, 128, 256};
    QTest::newRow("40-column side bars") << hd << QList<QRect>{sideBars} << -1 << QList<int>{0, 40, 0, 40};
    QTest::newRow("64-row letterbox") << hd << QList<QRect>{{0, 64, 1920, 952}} << -1 << QList<int>{64, 0, 64, 0};
    QTest::newRow("bars on all sides") << hd << QList<QRect>{{40, 64, 1840, 952}} << -1 << QList<int>{64, 40, 64, 40};
    QTest::newRow("all black") << hd << QList<QRect>{} << -1 << QList<int>{128, 256, 128, 256};
    QTest::newRow("no border") << hd << QList<QRect>{{0, 0, 1920, 1080}} << -1 << QList<int>{0, 0, 0, 0};
    QTest::newRow("smallest measured size, black")
        << QSize(256, 128) << QList<QRect>{} << -1 << QList<int>{128, 256, 128, 256};
    // The added spot covers columns 16 to 39 in rows 118 to 127, so the left margin is 40 wide at
    // first and 16 for the last 10 rows of the scan window. Ten rows are enough for 16 to be
    // accepted, and the right bar, though 40 wide, is reported as 16 too. With 9 rows, in the next
    // entry, no border is reported at all.
    QTest::newRow("narrowed at row 118: stable for 10 rows")
        << hd << QList<QRect>{sideBars, {16, 118, 24, 10}} << 100 << QList<int>{0, 16, 0, 16};
    QTest::newRow("narrowed at row 119: not stable")
        << hd << QList<QRect>{sideBars, {16, 119, 24, 9}} << 100 << QList<int>{0, 0, 0, 0};
    // The right side must be black over the width measured on the left. A spot in the right bar,
    // far down in rows 1016 to 1023, therefore cancels the left border as well.
    QTest::newRow("right border not black")
        << hd << QList<QRect>{sideBars, {1904, 1016, 8, 8}} << -1 << QList<int>{0, 0, 0, 0};
    QTest::newRow("bottom border missing") << hd << QList<QRect>{{0, 64, 1920, 1016}} << -1 << QList<int>{0, 0, 0, 0};
}

void TestJpegCheck::borders()
{
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, bright);
    QFETCH(int, quality);
    QFETCH(QList<int>, expected);
    const QString path = writeFrame(size, bright, quality);
    QVERIFY(!path.isEmpty());
    image_blank_info info;
    QCOMPARE(jpeg_check(path.toUtf8().constData(), &info), 0);
    QCOMPARE(info.width, size.width());
    QCOMPARE(info.height, size.height());
    QCOMPARE((QList<int>{info.top, info.left, info.bottom, info.right}), expected);
}

// A left margin that is not stable is not measured; it must not be replaced by what the record
// held before and then "confirmed" against the black right bar.
void TestJpegCheck::bordersDoNotCarryCallerValues()
{
    // The spot lies in rows 120 to 127, so the width of 16 holds for 8 rows, short of the 10 that
    // count as stable.
    const QString path = writeFrame({1920, 1080}, {{40, 0, 1840, 1080}, {16, 120, 8, 8}}, 100);
    QVERIFY(!path.isEmpty());
    // The record starts out with 64 and 40. The bars really are 40 wide, so a leftover 40 would be
    // confirmed by the right side.
    image_blank_info info{0, 0, 64, 40, 64, 40};
    QCOMPARE(jpeg_check(path.toUtf8().constData(), &info), 0);
    QCOMPARE((QList<int>{info.top, info.left, info.bottom, info.right}), (QList<int>{0, 0, 0, 0}));
}

// 40-column side bars of one colour beside a picture of another, saved at the console's quality.
void TestJpegCheck::borderColours_data()
{
    QTest::addColumn<QColor>("bars");
    QTest::addColumn<QColor>("picture");
    QTest::addColumn<QList<int>>("expected");   // top, left, bottom, right
    QTest::newRow("full-range black") << QColor(0, 0, 0) << QColor(Qt::white) << QList<int>{0, 40, 0, 40};
    QTest::newRow("limited-range black") << QColor(16, 16, 16) << QColor(Qt::white) << QList<int>{0, 40, 0, 40};
    // Colours up to (20, 18, 22) still count as black, while 32 in the dark-picture row and 40 in
    // the grey row do not. That is why bars of 16 are found even beside a picture of 32.
    QTest::newRow("limited-range black with noise")
        << QColor(20, 18, 22) << QColor(Qt::white) << QList<int>{0, 40, 0, 40};
    QTest::newRow("dark grey bars") << QColor(40, 40, 40) << QColor(Qt::white) << QList<int>{0, 0, 0, 0};
    QTest::newRow("dark picture, no bars") << QColor(32, 32, 32) << QColor(32, 32, 32) << QList<int>{0, 0, 0, 0};
    QTest::newRow("limited-range bars beside a dark picture")
        << QColor(16, 16, 16) << QColor(32, 32, 32) << QList<int>{0, 40, 0, 40};
}

void TestJpegCheck::borderColours()
{
    QFETCH(QColor, bars);
    QFETCH(QColor, picture);
    QFETCH(QList<int>, expected);
    const QString path = writeFrame({1920, 1080}, {{40, 0, 1840, 1080}}, -1, bars, picture);
    QVERIFY(!path.isEmpty());
    image_blank_info info;
    QCOMPARE(jpeg_check(path.toUtf8().constData(), &info), 0);
    QCOMPARE((QList<int>{info.top, info.left, info.bottom, info.right}), expected);
}

// The size column holds what the record must contain although the check fails. A picture of
// 256x127 is one row under the smallest measured size, yet its dimensions are still reported.
void TestJpegCheck::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");   // size reported before the failure, (0, 0) when none
    QTest::newRow("smaller than the scan window") << "small" << QSize(200, 100);
    QTest::newRow("one row short") << "short" << QSize(256, 127);
    QTest::newRow("truncated after half") << "truncated" << QSize(1920, 1080);
    QTest::newRow("truncated in the header") << "header" << QSize(0, 0);
    QTest::newRow("empty file") << "empty" << QSize(0, 0);
    QTest::newRow("PNG file") << "png" << QSize(0, 0);
    QTest::newRow("text file") << "text" << QSize(0, 0);
    QTest::newRow("missing file") << "missing" << QSize(0, 0);
}

void TestJpegCheck::failures()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QString path;
    if (kind == "small" || kind == "short") {
        path = writeFrame(size, {});
    } else if (kind == "truncated" || kind == "header") {
        QFile full(writeFrame({1920, 1080}, {{40, 0, 1840, 1080}}));
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray bytes = full.readAll();
        // Half the file keeps the header and loses picture data. The first 100 bytes end before
        // the dimensions, so the size stays (0, 0).
        path = writeBytes(kind == "truncated" ? bytes.left(bytes.size() / 2) : bytes.left(100));
    } else if (kind == "empty") {
        path = writeBytes(QByteArray());
    } else if (kind == "png") {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::black);
        path = dir.filePath("frame.png");
        QVERIFY(image.save(path, "PNG"));
    } else if (kind == "text") {
        path = writeBytes(QByteArray("not a picture\n").repeated(100));
    } else {
        path = dir.filePath("no-such-dir/stream.tmp");
    }
    // An empty path means that writing the sample failed. Without this stop the row could pass for
    // the wrong reason, since a failure is what it expects.
    QVERIFY(!path.isEmpty());
    image_blank_info info;
    QCOMPARE(jpeg_check(path.toUtf8().constData(), &info), 1);
    QCOMPARE(QSize(info.width, info.height), size);
}

QTEST_GUILESS_MAIN(TestJpegCheck)
#include "tst_jpeg_check.moc"
