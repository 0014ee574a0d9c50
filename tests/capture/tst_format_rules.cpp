/*
 * Checks the rules that pick a camera format: the size and rate limits, the tier numbers, the
 * negotiated and the fallback choice, the warnings they log and the match with a format read back.
 * Table rows write formats as tokens such as Jpeg:3840x2160@60; helpers turn them into
 * CameraFormat values and turn the choice back into a token to compare. A _data function fills the
 * table that the test of the same name fetches, so column names and types must agree between the
 * two. The captured log messages are the one shared state, installed before the first test and
 * cleared before every row.
 */
#include "capture/format_rules.h"
#include "format_tokens.h"

#include <QtTest>

using namespace FormatRules;

class TestFormatRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    // QtTest runs init() before every data row, not just every function, so a warning logged by
    // one row cannot satisfy the next.
    void init() { LogCapture::messages.clear(); }

    void limits_data();
    void limits();
    void tier_data();
    void tier();
    void negotiate_data();
    void negotiate();
    void fallback_data();
    void fallback();
    void warnings_data();
    void warnings();
    void matches_data();
    void matches();
    void preferenceListAppendsRgbx();
    void sizeTexts_data();
    void sizeTexts();
};

void TestFormatRules::limits_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("within");
    QTest::newRow("4K at 60") << "Jpeg:3840x2160@60" << true;
    QTest::newRow("width 3841") << "Jpeg:3841x1080@30" << false;
    QTest::newRow("height 2161") << "Jpeg:1920x2161@30" << false;
    // Same pixel count as landscape 4K, but the height of 3840 is over 2160: the limits are not
    // swapped for portrait.
    QTest::newRow("portrait 4K") << "Jpeg:2160x3840@30" << false;
    // Both sides are below their maximum, yet the product is 9,000,000 against 3840 x 2160 =
    // 8,294,400, so here it is the area that exceeds the limit.
    QTest::newRow("area beyond 4K") << "Jpeg:-3000x-3000@30" << false;
    QTest::newRow("60.4 rounds to 60") << "Jpeg:1920x1080@60.4" << true;
    QTest::newRow("60.5 rounds to 61") << "Jpeg:1920x1080@60.5" << false;
    QTest::newRow("59.94") << "Jpeg:1920x1080@59.94" << true;
    // The size is far inside the limits, so the rate alone has to reject this one.
    QTest::newRow("120") << "Jpeg:640x480@120" << false;
}

void TestFormatRules::limits()
{
    QFETCH(QString, format);
    QFETCH(bool, within);
    QCOMPARE(isWithinFormatLimits(formatFromToken(format)), within);
}

// A lower tier is the better one: in negotiate_data() an NV12 1080p30 (tier 3) wins over 1440p30
// (tier 4).
void TestFormatRules::tier_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("tier");
    QTest::newRow("4K 59.94 rounds to 60") << "NV12:3840x2160@59.94" << 0;
    // 59.4 rounds to 59 and misses the 60 class, so it shares tier 1 with 30 fps, while 59.94
    // above rounds to 60.
    QTest::newRow("4K 59.4") << "NV12:3840x2160@59.4" << 1;
    QTest::newRow("4K 30") << "NV12:3840x2160@30" << 1;
    // Portrait gets the same tier as landscape, so the tier alone cannot put landscape first;
    // negotiation needs a separate orientation key.
    QTest::newRow("portrait 4K 60") << "NV12:2160x3840@60" << 0;
    QTest::newRow("1080p 60") << "NV12:1920x1080@60" << 2;
    QTest::newRow("1080p 29.97") << "NV12:1920x1080@29.97" << 3;
    // 1440p has more pixels than 1080p but a worse tier: tiers do not follow the area.
    QTest::newRow("1440p 60") << "NV12:2560x1440@60" << 4;
}

void TestFormatRules::tier()
{
    QFETCH(QString, format);
    QFETCH(int, tier);
    QCOMPARE(formatTier(formatFromToken(format)), tier);
}

// Columns: the device's formats in platform order, and the chosen format ("a|b" when the two are
// equal under every key and either may win).
void TestFormatRules::negotiate_data()
{
    QTest::addColumn<QString>("formats");
    QTest::addColumn<QString>("chosen");
    // 4096x2160 has the largest area but is too wide. Of the two left, 4K at 30 beats 1080p at 60,
    // since area is compared before rate.
    QTest::newRow("larger MJPEG area before rate, 4096 filtered")
        << "Jpeg:1920x1080@60, Jpeg:4096x2160@30, Jpeg:3840x2160@30"
        << "Jpeg:3840x2160@30";
    QTest::newRow("MJPEG 60.4 accepted") << "NV12:1920x1080@30, Jpeg:1920x1080@60.4"
                                         << "Jpeg:1920x1080@60.4";
    // With its only MJPEG entry filtered out, the choice moves on to NV12 even though that picture
    // is smaller.
    QTest::newRow("MJPEG 60.5 filtered") << "Jpeg:1920x1080@60.5, NV12:1280x720@30"
                                         << "NV12:1280x720@30";
    QTest::newRow("MJPEG higher rate") << "Jpeg:1920x1080@29.97, Jpeg:1920x1080@30"
                                       << "Jpeg:1920x1080@30";
    QTest::newRow("MJPEG only portrait") << "Jpeg:720x1280@30, Jpeg:1080x1920@30"
                                         << "Jpeg:1080x1920@30";
    // A square ranks behind landscape like a portrait does: 1,166,400 pixels lose to 921,600.
    QTest::newRow("MJPEG square after landscape") << "Jpeg:1080x1080@30, Jpeg:1280x720@30"
                                                  << "Jpeg:1280x720@30";
    QTest::newRow("MJPEG before NV12") << "NV12:3840x2160@60, Jpeg:640x480@30"
                                       << "Jpeg:640x480@30";
    QTest::newRow("MJPEG tie") << "Jpeg:1920x1080@30, Jpeg:1920x1080@30"
                               << "Jpeg:1920x1080@30";
    QTest::newRow("NV12 1080p before larger 1440p") << "NV12:2560x1440@30, NV12:1920x1080@30, NV12:1280x720@60"
                                                    << "NV12:1920x1080@30";
    // Neither size is 4K or 1080p, so the tier does not separate them and the area decides before
    // the rate.
    QTest::newRow("NV12 other sizes by area") << "NV12:1280x720@60, NV12:2560x1440@30"
                                              << "NV12:2560x1440@30";
    QTest::newRow("NV12 4K60 before 4K30") << "NV12:3840x2160@30, NV12:3840x2160@59.94"
                                           << "NV12:3840x2160@59.94";
    QTest::newRow("NV12 4K30 before 1080p60") << "NV12:1920x1080@60, NV12:3840x2160@30"
                                              << "NV12:3840x2160@30";
    // By tier the portrait 1080p60 would win, so orientation has to be compared first.
    QTest::newRow("NV12 portrait after landscape") << "NV12:1080x1920@60, NV12:1280x720@30"
                                                   << "NV12:1280x720@30";
    QTest::newRow("NV12 before YUYV") << "YUYV:3840x2160@60, NV12:640x480@30"
                                      << "NV12:640x480@30";
    QTest::newRow("NV12 over limits, YUYV decides") << "NV12:4096x2160@30, YUYV:1280x720@30, YUYV:1920x1080@30"
                                                    << "YUYV:1920x1080@30";
    QTest::newRow("only UYVY: fallback") << "UYVY:1280x720@30, UYVY:1920x1080@30"
                                         << "UYVY:1920x1080@30";
    QTest::newRow("empty list") << ""
                                << "none";
    // MJPEG over the limits is not rescued by the fallback, whereas NV12 over the limits in the
    // last row is.
    QTest::newRow("only MJPEG over limits") << "Jpeg:4096x2160@30, Jpeg:1920x1080@120"
                                            << "none";
    QTest::newRow("only NV12 over limits: relaxed fallback") << "NV12:4096x2160@30"
                                                             << "NV12:4096x2160@30";
}

void TestFormatRules::negotiate()
{
    QFETCH(QString, formats);
    QFETCH(QString, chosen);
    const QList<CameraFormat> list = formatsFromTokens(formats);
    // A row passes when the result is one of the tokens between the bars; without a bar the token
    // must be equal. "none" stands for no choice.
    QVERIFY(chosen.split(QLatin1Char('|')).contains(chosenToken(list, negotiateCaptureFormat(list, "cam"))));
}

void TestFormatRules::fallback_data()
{
    QTest::addColumn<QString>("formats");
    QTest::addColumn<QString>("chosen");
    // UYVY is in preferenceList() and RGBA8888 is not, which counts before the larger area.
    QTest::newRow("listed before unlisted, whatever the area") << "RGBA8888:1920x1080@30, UYVY:1280x720@30"
                                                               << "UYVY:1280x720@30";
    // YUV420P is first in preferenceList() and UYVY fourth, so the smaller and slower entry wins.
    QTest::newRow("position before size and rate") << "UYVY:1920x1080@60, YUV420P:1280x720@30"
                                                   << "YUV420P:1280x720@30";
    QTest::newRow("RGBX8888 appended, before unlisted") << "RGBA8888:1920x1080@60, RGBX8888:640x480@30"
                                                        << "RGBX8888:640x480@30";
    QTest::newRow("area before rate") << "UYVY:1280x720@60, UYVY:1920x1080@30"
                                      << "UYVY:1920x1080@30";
    QTest::newRow("60 class") << "UYVY:1920x1080@50, UYVY:1920x1080@60"
                              << "UYVY:1920x1080@60";
    QTest::newRow("higher rate") << "UYVY:1920x1080@30, UYVY:1920x1080@50"
                                 << "UYVY:1920x1080@50";
    QTest::newRow("unlisted formats by area") << "RGBA8888:1280x720@60, BGRA8888:1920x1080@30"
                                              << "BGRA8888:1920x1080@30";
    QTest::newRow("unlisted tie") << "RGBA8888:1920x1080@30, BGRA8888:1920x1080@30"
                                  << "RGBA8888:1920x1080@30|BGRA8888:1920x1080@30";
    // The floor is compared without rounding: 14.99 would round to 15 but is rejected, unlike the
    // 60 fps limit, where 60.4 passes.
    QTest::newRow("29.97 passes the 15 fps floor") << "UYVY:1920x1080@14.99, UYVY:1280x720@29.97"
                                                   << "UYVY:1280x720@29.97";
    // The first pass takes landscape only, so an unlisted landscape format wins over a listed
    // portrait one.
    QTest::newRow("landscape candidate, portrait ignored") << "UYVY:1080x1920@60, RGBA8888:640x480@30"
                                                           << "RGBA8888:640x480@30";
    QTest::newRow("only portrait: relaxed") << "UYVY:1080x1920@30"
                                            << "UYVY:1080x1920@30";
    QTest::newRow("only NV12 4096: relaxed") << "NV12:4096x2160@30"
                                             << "NV12:4096x2160@30";
    // Both entries fail the first pass, one by width and one by orientation. In the relaxed pass
    // the list position still outranks the area.
    QTest::newRow("relaxed pass ranks too") << "BGRA8888:4096x2160@30, UYVY:1080x1920@30"
                                            << "UYVY:1080x1920@30";
    // Relaxing drops the orientation and size limits but not the 15 fps floor.
    QTest::newRow("below 15 fps") << "UYVY:1920x1080@10, RGBA8888:1280x720@14.9"
                                  << "none";
    // The product of -1 and -1 is a positive area, so the sides themselves have to be checked, in
    // the relaxed pass too.
    QTest::newRow("negative sizes never") << "UYVY:-1x-1@30"
                                          << "none";
    QTest::newRow("empty list") << ""
                                << "none";
    QTest::newRow("MJPEG step") << "UYVY:1920x1080@30, Jpeg:1280x720@30"
                                << "Jpeg:1280x720@30";
    // Tiers are not used here: the larger 1440p wins, where negotiateCaptureFormat() prefers
    // 1080p.
    QTest::newRow("NV12 step by family order") << "NV12:1920x1080@30, NV12:2560x1440@30"
                                               << "NV12:2560x1440@30";
    // YUYV stands behind UYVY in preferenceList(), but it has a step of its own that runs before
    // the list is consulted.
    QTest::newRow("YUYV step") << "UYVY:1920x1080@30, YUYV:640x480@30"
                               << "YUYV:640x480@30";
}

void TestFormatRules::fallback()
{
    QFETCH(QString, formats);
    QFETCH(QString, chosen);
    const QList<CameraFormat> list = formatsFromTokens(formats);
    QVERIFY(chosen.split(QLatin1Char('|')).contains(chosenToken(list, findBestSupportedFormat(list, "cam"))));
}

// The warnings operators search the log for.
void TestFormatRules::warnings_data()
{
    QTest::addColumn<QString>("formats");
    QTest::addColumn<bool>("negotiate");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no formats")
        << "" << false
        << QStringList{"[OrbelVideo::findBestSupportedFormat] No supported formats reported by the device!"};
    // 10 fps fails both passes, so the log shows the whole path: nothing found, constraints
    // relaxed, still nothing found.
    QTest::newRow("below 15 fps")
        << "UYVY:1920x1080@10" << false
        << QStringList{"[OrbelVideo::findBestSupportedFormat] No suitable landscape formats found after filtering.",
                       "[OrbelVideo::findBestSupportedFormat] Fallback: No landscape formats found. Relaxing "
                       "constraints to allow any valid resolution.",
                       "[OrbelVideo::findBestSupportedFormat] Fallback failed: Still no suitable formats found."};
    QTest::newRow("negotiation falls back")
        << "UYVY:1280x720@30" << true
        << QStringList{
               "[openCamera] ⚠⚠⚠ 未发现符合限制的MJPEG格式（≤3840x2160, ≤60FPS），按优先级选择：NV12 > YUY2 ⚠⚠⚠",
               "[openCamera] ⚠⚠⚠⚠⚠ 严重警告：设备不支持MJPEG、NV12或YUY2格式！⚠⚠⚠⚠⚠",
               "[openCamera] ⚠ 警告：选择的格式不是MJPEG/NV12/YUY2，而是 UYVY"};
    // Nothing is chosen, so the format name in the first message reads Invalid, and the second
    // message reports that no format is available.
    QTest::newRow("negotiation finds nothing")
        << "Jpeg:4096x2160@30" << true
        << QStringList{"[openCamera] ⚠ 警告：选择的格式不是MJPEG/NV12/YUY2，而是 Invalid",
                       "[openCamera] ⚠⚠⚠ 没有找到任何可用格式，保持原有逻辑 ⚠⚠⚠"};
}

void TestFormatRules::warnings()
{
    QFETCH(QString, formats);
    QFETCH(bool, negotiate);
    QFETCH(QStringList, expected);
    const QList<CameraFormat> list = formatsFromTokens(formats);
    // The returned choice is dropped on purpose; only the log matters in this test.
    negotiate ? negotiateCaptureFormat(list, "cam") : findBestSupportedFormat(list, "cam");
    // Every expected line must be there at warning level. Further messages do not fail the row,
    // and the order is not checked.
    for (const QString &line : expected)
        QVERIFY2(LogCapture::has(QtWarningMsg, line), qPrintable(line));
}

void TestFormatRules::matches_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<bool>("match");
    // The rate is left out of the match: only size and pixel format have to agree.
    QTest::newRow("other rate read back") << "Jpeg:1920x1080@60"
                                          << "Jpeg:1920x1080@30" << true;
    QTest::newRow("camera kept 720p") << "Jpeg:1920x1080@30"
                                      << "Jpeg:1280x720@30" << false;
    QTest::newRow("other pixel format") << "Jpeg:1920x1080@30"
                                        << "YUYV:1920x1080@30" << false;
    QTest::newRow("null read back") << "Jpeg:1920x1080@30"
                                    << "" << false;
}

void TestFormatRules::matches()
{
    QFETCH(QString, chosen);
    QFETCH(QString, actual);
    QFETCH(bool, match);
    // An empty token stands for a camera that reports no format, given as a default-built
    // CameraFormat instead of being parsed.
    const CameraFormat read = actual.isEmpty() ? CameraFormat{} : formatFromToken(actual);
    QCOMPARE(formatMatches(formatFromToken(chosen), read), match);
}

void TestFormatRules::preferenceListAppendsRgbx()
{
    using F = QVideoFrameFormat;
    // The order is part of the check, since the fallback ranks by position; a format added or
    // moved in the list has to be changed here as well.
    const QList<F::PixelFormat> expected{F::Format_YUV420P, F::Format_NV12, F::Format_NV21,    F::Format_UYVY,
                                         F::Format_YUYV,    F::Format_Jpeg, F::Format_RGBX8888};
    QCOMPARE(preferenceList(), expected);
}

void TestFormatRules::sizeTexts_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("capture size") << QSize(1920, 1080) << "1920x1080";
    QTest::newRow("portrait") << QSize(1080, 1920) << "1080x1920";
    // A default-built QSize is -1 by -1, and its text keeps the signs.
    QTest::newRow("not known yet") << QSize(-1, -1) << "-1x-1";
}

void TestFormatRules::sizeTexts()
{
    QFETCH(QSize, size);
    QFETCH(QString, text);
    QCOMPARE(sizeText(size), text);
}

QTEST_GUILESS_MAIN(TestFormatRules)
#include "tst_format_rules.moc"
