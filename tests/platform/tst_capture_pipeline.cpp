// The adjustments of Qt's capture pipelines: the decoder's rule, a real JPEG decoder that gets
// old frames (dropped before decoding) and fresh ones (all decoded), Qt's own pipeline on the
// fake camera with its sink, queues and decoder adjusted, and a camera of several rates run at
// the one its format was chosen for, and cameras closed right after their open.
#include <QtTest>

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

#include <gst/gst.h>

#include <atomic>

#include "env/machine_load.h"
#include "fakecamcontrol.h"
#include "platform/media/capturepipeline.h"
#include "zv_test_main.h"

using namespace zvtest;

namespace {

constexpr qint64 kMs = 1000000;

// Qt's sink starts its surface on the GUI thread; after a second of waiting for it, it gives up
// with this warning.
constexpr char kSurfaceStartGaveUp[] = "Failed to start video surface due to main thread blocked.";
std::atomic<int> surfaceStartsGivenUp{0};
QtMessageHandler previousHandler = nullptr;

void countSurfaceStartsGivenUp(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String(kSurfaceStartGaveUp))
        surfaceStartsGivenUp.fetch_add(1);
    previousHandler(type, context, message);
}

GstPadProbeReturn countBuffer(GstPad *, GstPadProbeInfo *, gpointer counter)
{
    static_cast<std::atomic<int> *>(counter)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// videotestsrc (live, 10 fps) ! jpegenc ! [bin "camerabin": jpegdec] ! identity ! fakesink on one
// thread, the identity holding each decoded frame sleepUs (a decoder that slow); returns the
// frames the decoder put out.
// frames of a 10 fps camera through Qt's camera bin; the decoder's output takes sleepUs a frame,
// the camera's own output lateUs (a source slower than its clock).
int decodedFrames(int frames, int sleepUs, int lateUs = 0)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        qPrintable(QStringLiteral("videotestsrc is-live=true num-buffers=%1 ! video/x-raw,width=160,height=120,"
                                  "framerate=10/1 ! jpegenc ! identity sleep-time=%3 ! "
                                  "bin.( name=camerabin jpegdec name=decoder ) ! "
                                  "identity sleep-time=%2 ! fakesink sync=false")
                       .arg(frames)
                       .arg(sleepUs)
                       .arg(lateUs)),
        &error);
    if (!pipeline) {
        qWarning() << error->message;
        g_error_free(error);
        return -1;
    }
    std::atomic<int> decoded{0};
    GstElement *decoder = gst_bin_get_by_name_recurse_up(GST_BIN(pipeline), "decoder");
    GstPad *out = gst_element_get_static_pad(decoder, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &decoded, nullptr);
    gst_object_unref(out);
    gst_object_unref(decoder);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool finished = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return finished ? decoded.load() : -1;
}

}   // namespace

class TestCapturePipeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tooOld_data();
    void tooOld();
    void oldFramesAreDroppedBeforeDecoding();
    void qtPipelineIsAdjusted();
    void rateRange_data();
    void rateRange();
    void cameraRunsAtTheChosenRate_data();
    void cameraRunsAtTheChosenRate();
    void closeRightAfterOpen_data();
    void closeRightAfterOpen();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
};

void TestCapturePipeline::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    installCapturePipelineTuning();
}

void TestCapturePipeline::tooOld_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<bool>("previousDropped");
    QTest::addColumn<bool>("old");
    QTest::newRow("fresh") << qint64(0) << 33 * kMs << false << false;
    QTest::newRow("one frame time") << 33 * kMs << 33 * kMs << false << false;
    QTest::newRow("exactly two frame times") << 66 * kMs << 33 * kMs << false << false;
    QTest::newRow("just over two") << 66 * kMs + 1 << 33 * kMs << false << true;
    QTest::newRow("60 fps, 40 ms") << 40 * kMs << 16 * kMs << false << true;
    QTest::newRow("from the future") << -5 * kMs << 33 * kMs << false << false;
    QTest::newRow("no frame time") << 1000 * kMs << qint64(0) << false << false;
    QTest::newRow("old, after a dropped one") << 1000 * kMs << 33 * kMs << true << false;
    QTest::newRow("fresh, after a dropped one") << qint64(0) << 33 * kMs << true << false;
}

void TestCapturePipeline::tooOld()
{
    QFETCH(qint64, age);
    QFETCH(qint64, duration);
    QFETCH(bool, previousDropped);
    QFETCH(bool, old);
    QCOMPARE(isFrameTooOldToDecode(age, duration, previousDropped), old);
}

// With 350 ms per decoded frame at 10 fps, the frames that waited more than two frame times are
// dropped before decoding, but never two in a row; none is lost otherwise. At full speed every
// frame is decoded.
void TestCapturePipeline::oldFramesAreDroppedBeforeDecoding()
{
    const quint64 before = capturePipelineTuningCounts().framesDroppedBeforeDecode;
    QCOMPARE(decodedFrames(20, 0), 20);
    QCOMPARE(capturePipelineTuningCounts().framesDroppedBeforeDecode, before);

    const int decoded = decodedFrames(12, 350000);
    QVERIFY2(decoded >= 5 && decoded <= 8, qPrintable(QString::number(decoded)));
    QCOMPARE(capturePipelineTuningCounts().framesDroppedBeforeDecode, before + quint64(12 - decoded));

    // A camera whose every frame comes more than two frame times late still shows every other one.
    const int late = decodedFrames(12, 0, 250000);
    QVERIFY2(late >= 5, qPrintable(QString::number(late)));
}

// A camera on the fake device through Qt's own capture path: its sink, the two queues in front of
// it and the MJPEG decoder are adjusted, and the frames flow.
void TestCapturePipeline::qtPipelineIsAdjusted()
{
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats = {{QStringLiteral("MJPEG"), {640, 360}, 30}};
    cam.desktop = true;
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);

    const CapturePipelineTuningCounts before = capturePipelineTuningCounts();
    const QCameraDevice device = QMediaDevices::videoInputs().first();
    QCamera camera(device);
    camera.setCameraFormat(device.videoFormats().first());
    QMediaCaptureSession session;
    QVideoSink sink;
    int frames = 0;
    connect(&sink, &QVideoSink::videoFrameChanged, this, [&frames](const QVideoFrame &f) { frames += f.isValid(); });
    session.setVideoOutput(&sink);
    session.setCamera(&camera);
    camera.start();
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 10, 10000);
    const CapturePipelineTuningCounts after = capturePipelineTuningCounts();
    QCOMPARE(after.sinks - before.sinks, 1);
    QCOMPARE(after.queues - before.queues, 2);
    QVERIFY(after.decoders - before.decoders >= 1);
    camera.stop();
}

void TestCapturePipeline::rateRange_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<bool>("inside");
    QTest::newRow("60 takes 60/1") << 60.0 << 60 << 1 << true;
    QTest::newRow("60 leaves 30/1") << 60.0 << 30 << 1 << false;
    QTest::newRow("60 leaves 59.94") << 60.0 << 60000 << 1001 << false;
    QTest::newRow("29.97 as a float takes 30000/1001") << double(29.97f) << 30000 << 1001 << true;
    QTest::newRow("29.97 as a float leaves 30/1") << double(29.97f) << 30 << 1 << false;
    QTest::newRow("25 leaves 50/1") << 25.0 << 50 << 1 << false;
    QTest::newRow("5 takes 5/1") << 5.0 << 5 << 1 << true;
}

void TestCapturePipeline::rateRange()
{
    QFETCH(double, fps);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(bool, inside);
    const FrameRateRange range = frameRateRange(fps);
    const auto compare = [](int n1, int d1, int n2, int d2) { return gst_util_fraction_compare(n1, d1, n2, d2); };
    const bool within = compare(range.minNumerator, range.minDenominator, numerator, denominator) <= 0
        && compare(numerator, denominator, range.maxNumerator, range.maxDenominator) <= 0;
    QCOMPARE(within, inside);
}

void TestCapturePipeline::cameraRunsAtTheChosenRate_data()
{
    QTest::addColumn<QList<double>>("listed");
    QTest::addColumn<double>("chosen");
    QTest::addColumn<QString>("streamed");
    QTest::newRow("30 listed first, 60 chosen") << QList<double>{30, 60} << 60.0 << "MJPEG 640x360@60/1";
    QTest::newRow("60 listed first, 30 chosen") << QList<double>{60, 30} << 30.0 << "MJPEG 640x360@30/1";
    QTest::newRow("25 listed first, 50 chosen") << QList<double>{25, 50} << 50.0 << "MJPEG 640x360@50/1";
    QTest::newRow("50 listed first, 25 chosen") << QList<double>{50, 25} << 25.0 << "MJPEG 640x360@25/1";
    QTest::newRow("one rate") << QList<double>{30} << 30.0 << "MJPEG 640x360@30/1";
}

// The fake camera records the format it streams, rate included.
void TestCapturePipeline::cameraRunsAtTheChosenRate()
{
    QFETCH(QList<double>, listed);
    QFETCH(double, chosen);
    QFETCH(QString, streamed);
    FakeCamera cam = FakeCamControl::captureDevice();
    cam.formats.clear();
    for (double fps : listed)
        cam.formats.append({QStringLiteral("MJPEG"), {640, 360}, fps});
    m_cams->setCameras({});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 0, 10000);
    m_cams->setCameras({cam});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    m_cams->clearEvents();

    const QCameraDevice device = QMediaDevices::videoInputs().first();
    QCameraFormat format;
    for (const QCameraFormat &f : device.videoFormats()) {
        if (qFuzzyCompare(double(f.maxFrameRate()), chosen))
            format = f;
    }
    QVERIFY(!format.isNull());
    QCamera camera(device);
    setCameraFormatAtItsRate(camera, format);
    QMediaCaptureSession session;
    QVideoSink sink;
    session.setVideoOutput(&sink);
    session.setCamera(&camera);
    camera.start();
    const auto streamedFormat = [&] {
        for (const FakeCamEvent &e : m_cams->events(cam.path)) {
            if (e.event == QLatin1String("format"))
                return e.detail;
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!streamedFormat().isEmpty(), 10000);
    QCOMPARE(streamedFormat(), streamed);
    camera.stop();
}

void TestCapturePipeline::closeRightAfterOpen_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("pixelFormat");
    QTest::addColumn<QSize>("size");
    QTest::newRow("MJPEG, decoded") << QVideoFrameFormat::Format_Jpeg << QSize(1920, 1080);
    QTest::newRow("NV12, raw") << QVideoFrameFormat::Format_NV12 << QSize(1920, 1080);
}

// Cameras closed while the GUI thread is still busy after their open, as a console is while it
// builds its window, so that Qt's sink still waits for it to start the surface: with the machine
// loaded, each close returns without waiting that wait out (at most by a rare chance), and the
// session's next camera shows frames.
void TestCapturePipeline::closeRightAfterOpen()
{
    QFETCH(QVideoFrameFormat::PixelFormat, pixelFormat);
    QFETCH(QSize, size);
    m_cams->setCameras({});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 0, 10000);
    m_cams->setCameras({FakeCamControl::captureDevice()});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
    const QCameraDevice device = QMediaDevices::videoInputs().first();
    QCameraFormat format;
    for (const QCameraFormat &f : device.videoFormats()) {
        if (f.resolution() == size && f.pixelFormat() == pixelFormat)
            format = f;
    }
    QVERIFY(!format.isNull());

    QMediaCaptureSession session;
    QVideoSink sink;
    int frames = 0;
    connect(&sink, &QVideoSink::videoFrameChanged, this, [&frames](const QVideoFrame &f) { frames += f.isValid(); });
    session.setVideoOutput(&sink);
    const QList<int> busyMs{50, 100, 150, 200, 250, 300, 50, 100, 150, 200, 250, 300};
    surfaceStartsGivenUp = 0;
    previousHandler = qInstallMessageHandler(countSurfaceStartsGivenUp);
    {
        MachineLoad load;
        for (int busy : busyMs) {
            QCamera camera(device);
            setCameraFormatAtItsRate(camera, format);
            camera.setActive(true);
            session.setCamera(&camera);
            QThread::msleep(busy);
            session.setCamera(nullptr);
        }
    }
    qInstallMessageHandler(previousHandler);
    QVERIFY2(
        surfaceStartsGivenUp * 10 <= busyMs.size(),
        qPrintable(
            QStringLiteral("%1 surface starts given up in %2 closes").arg(surfaceStartsGivenUp).arg(busyMs.size())));

    frames = 0;
    QCamera camera(device);
    setCameraFormatAtItsRate(camera, format);
    camera.setActive(true);
    session.setCamera(&camera);
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 5, 10000);
    session.setCamera(nullptr);
}

ZV_TEST_MAIN(TestCapturePipeline)
#include "tst_capture_pipeline.moc"
