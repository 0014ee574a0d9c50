// The recorder back ends' rules: which back end records, GStreamer's names of Qt's pixel and
// sample formats, and the timing of the passthrough's sound chunks by their sample count.
#include <QtTest>

#include "platform/media/recorder_rules.h"

// Lets the test table store the enum as a column and QFETCH read it back.
Q_DECLARE_METATYPE(RecorderKind)

class TestRecorderRules : public QObject
{
    Q_OBJECT

private slots:
    void kind_data();
    void kind();
    void videoFormatNames_data();
    void videoFormatNames();
    void audioCaps_data();
    void audioCaps();
    void soundClock_data();
    void soundClock();
};

// The version decides first, with the change between 6.6.2 and 6.6.3. A request can override it,
// but the own pipeline is chosen only where it is built in.
void TestRecorderRules::kind_data()
{
    QTest::addColumn<QString>("qt");
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<QString>("override");
    QTest::addColumn<RecorderKind>("kind");
    const auto own = RecorderKind::OwnPipeline;
    const auto qtRec = RecorderKind::QtRecorder;
    QTest::newRow("6.4.2: own pipeline") << "6.4.2" << true << "" << own;
    QTest::newRow("6.6.2: own pipeline") << "6.6.2" << true << "" << own;
    QTest::newRow("6.6.3: Qt's recorder") << "6.6.3" << true << "" << qtRec;
    QTest::newRow("6.8.0: Qt's recorder") << "6.8.0" << true << "" << qtRec;
    QTest::newRow("6.4.2 without the pipeline built in") << "6.4.2" << false << "" << qtRec;
    QTest::newRow("6.4.2, asked for Qt's recorder") << "6.4.2" << true << "qt" << qtRec;
    QTest::newRow("6.8.0, asked for the pipeline") << "6.8.0" << true << "pipeline" << own;
    // A request cannot bring in a pipeline that was not built, so the choice falls back to Qt's
    // recorder.
    QTest::newRow("6.8.0, asked for the pipeline, not built in") << "6.8.0" << false << "pipeline" << qtRec;
    // An unknown request is ignored rather than refused: the version rule applies, and 6.4.2 gives
    // the own pipeline.
    QTest::newRow("6.4.2, unknown request") << "6.4.2" << true << "ffmpeg" << own;
}

void TestRecorderRules::kind()
{
    QFETCH(QString, qt);
    QFETCH(bool, builtIn);
    QFETCH(QString, override);
    QFETCH(RecorderKind, kind);
    QCOMPARE(chooseRecorderKind(QVersionNumber::fromString(qt), builtIn, override), kind);
}

void TestRecorderRules::videoFormatNames_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("YUV420P (decoded MJPEG)") << QVideoFrameFormat::Format_YUV420P << "I420";
    QTest::newRow("NV12") << QVideoFrameFormat::Format_NV12 << "NV12";
    // The two libraries name the same byte layout differently, so the name cannot be derived from
    // Qt's enum text.
    QTest::newRow("YUYV") << QVideoFrameFormat::Format_YUYV << "YUY2";
    QTest::newRow("UYVY") << QVideoFrameFormat::Format_UYVY << "UYVY";
    QTest::newRow("YV12") << QVideoFrameFormat::Format_YV12 << "YV12";
    QTest::newRow("BGRA8888") << QVideoFrameFormat::Format_BGRA8888 << "BGRA";
    QTest::newRow("XRGB8888") << QVideoFrameFormat::Format_XRGB8888 << "xRGB";
    // An empty name is the answer for formats that have no raw equivalent, here a compressed one
    // and the invalid one.
    QTest::newRow("Jpeg: not raw") << QVideoFrameFormat::Format_Jpeg << "";
    QTest::newRow("invalid") << QVideoFrameFormat::Format_Invalid << "";
}

void TestRecorderRules::videoFormatNames()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QString, name);
    QCOMPARE(gstVideoFormatName(format), name);
}

void TestRecorderRules::audioCaps_data()
{
    // The sample format travels as a plain int and is cast back to the enum in the test.
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("caps");
    QTest::newRow("stereo 16-bit 48 kHz") << int(QAudioFormat::Int16) << 48000 << 2
                                          << "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2";
    QTest::newRow("mono float 44.1 kHz") << int(QAudioFormat::Float) << 44100 << 1
                                         << "audio/x-raw,format=F32LE,layout=interleaved,rate=44100,channels=1";
    QTest::newRow("8-bit") << int(QAudioFormat::UInt8) << 8000 << 1
                           << "audio/x-raw,format=U8,layout=interleaved,rate=8000,channels=1";
    // The mono and stereo rows have no channel-mask. With six channels a mask of zero is added,
    // which tells GStreamer that the channels have no speaker positions.
    QTest::newRow("six channels, unpositioned")
        << int(QAudioFormat::Int32) << 48000 << 6
        << "audio/x-raw,format=S32LE,layout=interleaved,rate=48000,channels=6,channel-mask=(bitmask)0x0";
    // This row and the next each spoil one property of an otherwise valid format; either is enough
    // for an empty text.
    QTest::newRow("no format") << int(QAudioFormat::Unknown) << 48000 << 2 << "";
    QTest::newRow("no rate") << int(QAudioFormat::Int16) << 0 << 2 << "";
}

void TestRecorderRules::audioCaps()
{
    QFETCH(int, sampleFormat);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, caps);
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::SampleFormat(sampleFormat));
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    QCOMPARE(gstAudioCapsText(format), caps);
}

void TestRecorderRules::soundClock_data()
{
    // Chunks of 480 frames at 48 kHz (10 ms each) read at the given running times (ms); the
    // times they are stamped with (ms) and the leading frames left out.
    QTest::addColumn<QList<int>>("readAtMs");
    // A stamp marks the start of a chunk. The first one comes from the clock: read at 100 ms and
    // 10 ms long, it began at 90. Later ones add up the chunk lengths.
    QTest::addColumn<QList<int>>("stampMs");
    // For the first chunk read at 4 ms, the start would be -6 ms. So 6 x 48 = 288 frames are
    // skipped and the stamp is 0; the 192 frames left last 4 ms, which puts the next chunk at 4.
    QTest::addColumn<QList<int>>("skipped");
    // Counts how often the clock replaced the count. In the backlog row, the chunk read at 111 is
    // stamped 200 against 101 by the clock, 99 ms ahead, and is kept. The one read at 112 would
    // get 210 against 102, 108 ms ahead, so it is stamped 102.
    QTest::addColumn<int>("resyncs");
    QTest::newRow("steady") << QList<int>{100, 110, 120, 130} << QList<int>{90, 100, 110, 120} << QList<int>{0, 0, 0, 0}
                            << 0;
    QTest::newRow("read jitter does not show")
        << QList<int>{100, 125, 128, 140, 190} << QList<int>{90, 100, 110, 120, 130} << QList<int>{0, 0, 0, 0, 0} << 0;
    // The chunk read at 300 would start at 290 by the clock but keeps 100 from the count. A lag of
    // 190 ms is thus still taken for a slow reader, while the 260 ms of the next row (390 against
    // 130) is not.
    QTest::newRow("a stalled reader catches up without a jump")
        << QList<int>{100, 300, 301, 302} << QList<int>{90, 100, 110, 120} << QList<int>{0, 0, 0, 0} << 0;
    // 100 + 4 chunks = 140 ms counted; a chunk read at 400 ms ends 250 ms after the count allows.
    QTest::newRow("after a suspend the count starts afresh")
        << QList<int>{100, 110, 120, 130, 400, 410} << QList<int>{90, 100, 110, 120, 390, 400}
        << QList<int>{0, 0, 0, 0, 0, 0} << 1;
    // The first chunk, read 4 ms into the recording, holds 6 ms (288 frames) heard before it.
    QTest::newRow("sound from before the start is left out")
        << QList<int>{4, 14, 24} << QList<int>{0, 4, 14} << QList<int>{288, 0, 0} << 0;
    // Sound that waited in the input's buffers arrives in a burst after the first chunk: once the
    // count runs more than 100 ms ahead of the clock it is stamped by the clock again.
    QTest::newRow("a backlog after the first chunk")
        << QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 120}
        << QList<int>{90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 102, 112, 122}
        << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 1;
}

void TestRecorderRules::soundClock()
{
    QFETCH(QList<int>, readAtMs);
    QFETCH(QList<int>, stampMs);
    QFETCH(QList<int>, skipped);
    QFETCH(int, resyncs);
    // One clock serves the whole row, since each stamp depends on the chunks before it; the read
    // times must be fed in order.
    SoundClock clock(48000);
    QList<int> stamps;
    QList<int> skips;
    for (int ms : readAtMs) {
        // The cast widens before the multiplication, which in int would overflow from 2148 ms on.
        const SoundClock::Stamp s = clock.stamp(qint64(ms) * 1000000, 480);
        stamps << int(s.ptsNs / 1000000);
        skips << int(s.skipFrames);
    }
    QCOMPARE(stamps, stampMs);
    QCOMPARE(skips, skipped);
    QCOMPARE(clock.resyncs(), resyncs);
    // 480 frames at 48000 per second last 10 ms, the chunk length all rows rely on.
    QCOMPARE(clock.durationNs(480), qint64(10000000));
}

// No application object is created, so the rules under test have to work without one.
QTEST_APPLESS_MAIN(TestRecorderRules)
#include "tst_recorder_rules.moc"
