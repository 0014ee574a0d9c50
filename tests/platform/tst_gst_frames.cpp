// Frames the console receives copied into the recorder's GStreamer buffers: every row of every
// plane lands at GStreamer's stride, whether Qt's stride matches it (640 wide) or not (722 wide:
// Qt pads rows to 16 bytes, GStreamer to 4).
#include <QtTest>

#include "platform/media/gst_frames.h"

namespace {

// The value wraps at 256, and plane, row and column all change it, so bytes from a wrong place
// show up. Plane 1, row 2, column 3 gives 71 + 26 + 3 = 100.
uchar pattern(int plane, int row, int column)
{
    return uchar(plane * 71 + row * 13 + column);
}

// Returns an invalid frame when mapping fails, so a caller has to check isValid() before using the
// result.
QVideoFrame filledFrame(QVideoFrameFormat::PixelFormat format, const QSize &size)
{
    QVideoFrame frame{QVideoFrameFormat(size, format)};
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    for (int p = 0; p < frame.planeCount(); ++p) {
        const int stride = frame.bytesPerLine(p);
        // The row count comes from the plane's own size, so the half-height chroma planes of I420
        // and NV12 are filled to their end and no further.
        const int rows = frame.mappedBytes(p) / stride;
        for (int r = 0; r < rows; ++r) {
            // Runs over the whole stride, so Qt's padding carries the pattern on too. A copy that
            // took Qt's rows for 724 bytes when they are 736 would start row 1 with pattern(0, 0,
            // 724) = 212 instead of 13.
            for (int c = 0; c < stride; ++c)
                frame.bits(p)[r * stride + c] = pattern(p, r, c);
        }
    }
    // A frame mapped for writing cannot be mapped again until it is unmapped, so a reader depends
    // on this.
    frame.unmap();
    return frame;
}

}   // namespace

class TestGstFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void planesCopied_data();
    void planesCopied();
    void frameOfAnotherSizeIsRefused();
};

void TestGstFrames::planesCopied_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("rows");       // per plane
    QTest::addColumn<QList<int>>("rowBytes");   // per plane
    // Written out by hand rather than taken from GstVideoInfo, so that the layout itself is under
    // test as well as the copy.
    QTest::addColumn<QList<int>>("strides");    // GStreamer's, per plane

    const QSize aligned(640, 480);
    const QSize odd(722, 480);
    QTest::newRow("I420 640") << QVideoFrameFormat::Format_YUV420P << aligned << QList<int>{480, 240, 240}
                              << QList<int>{640, 320, 320} << QList<int>{640, 320, 320};
    // GStreamer rounds 722 up to 724 and the chroma width 361 up to 364, so all three planes have
    // padding to skip.
    QTest::newRow("I420 722") << QVideoFrameFormat::Format_YUV420P << odd << QList<int>{480, 240, 240}
                              << QList<int>{722, 361, 361} << QList<int>{724, 364, 364};
    // The second plane interleaves both chroma samples: 361 pairs make 722 bytes a row, over half
    // the rows.
    QTest::newRow("NV12 722") << QVideoFrameFormat::Format_NV12 << odd << QList<int>{480, 240} << QList<int>{722, 722}
                              << QList<int>{724, 724};
    // Two bytes a pixel make 1444, already a multiple of 4, so GStreamer adds nothing while Qt
    // pads to 1456.
    QTest::newRow("YUYV 722") << QVideoFrameFormat::Format_YUYV << odd << QList<int>{480} << QList<int>{1444}
                              << QList<int>{1444};
    QTest::newRow("UYVY 640") << QVideoFrameFormat::Format_UYVY << aligned << QList<int>{480} << QList<int>{1280}
                              << QList<int>{1280};
    QTest::newRow("BGRA 722") << QVideoFrameFormat::Format_BGRA8888 << odd << QList<int>{480} << QList<int>{2888}
                              << QList<int>{2888};
}

void TestGstFrames::planesCopied()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QSize, size);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, rowBytes);
    QFETCH(QList<int>, strides);

    const QVideoFrame frame = filledFrame(format, size);
    QVERIFY(frame.isValid());
    GstVideoInfo info;
    QVERIFY(gstVideoInfoForFrame(frame.surfaceFormat(), &info));
    // The loop below runs over rows.size() planes, so a differing plane count has to end the test
    // here.
    QCOMPARE(int(GST_VIDEO_INFO_N_PLANES(&info)), rows.size());
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    QVERIFY(gstCopyFrame(frame, info, buffer));
    GstVideoFrame out;
    QVERIFY(gst_video_frame_map(&out, &info, buffer, GST_MAP_READ));
    // Mismatches are counted and compared once, after the unmap and unref, so a wrong byte does
    // not leave the function with the buffer still mapped.
    int wrong = 0;
    for (int p = 0; p < rows.size(); ++p) {
        // The expected stride is the one used to index the data below, so it must first be shown
        // to be the real one.
        QCOMPARE(GST_VIDEO_FRAME_PLANE_STRIDE(&out, p), strides.at(p));
        const auto *data = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&out, p));
        for (int r = 0; r < rows.at(p); ++r) {
            for (int c = 0; c < rowBytes.at(p); ++c)
                wrong += data[r * strides.at(p) + c] != pattern(p, r, c);
        }
    }
    gst_video_frame_unmap(&out);
    gst_buffer_unref(buffer);
    QCOMPARE(wrong, 0);
}

void TestGstFrames::frameOfAnotherSizeIsRefused()
{
    const QVideoFrame frame = filledFrame(QVideoFrameFormat::Format_NV12, QSize(640, 480));
    GstVideoInfo info;
    // Same pixel format as the frame, so the size is the only difference. The buffer is made for
    // the larger picture, so the refusal cannot come from a lack of room.
    QVERIFY(gstVideoInfoForFrame(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_NV12), &info));
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    QVERIFY(!gstCopyFrame(frame, info, buffer));
    gst_buffer_unref(buffer);
    // JPEG is compressed and has no planes or strides to describe, so no info can be made for it.
    QVERIFY(!gstVideoInfoForFrame(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_Jpeg), &info));
}

QTEST_GUILESS_MAIN(TestGstFrames)
#include "tst_gst_frames.moc"
