// The program's own recorder on a real GStreamer pipeline, fed as the console feeds it: pictures
// at 60 a second, each stamped as it comes, without sound or with it. The room the file reserves for its index
// (31 minutes in the program, 20 seconds here) holds the index of a recording as long as that room
// was reserved for, so the recording ends whole instead of failing with a muxer error part way.
#include <QtTest>

#include "capture/mp4_tracks.h"
#include "platform/media/pipeline_recorder.h"

namespace {

constexpr int kReservedSeconds = 20;

QVideoFrame grayPicture()
{
    QVideoFrameFormat format(QSize(320, 240), QVideoFrameFormat::Format_YUV420P);
    format.setFrameRate(60);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    for (int p = 0; p < frame.planeCount(); ++p)
        std::fill_n(frame.bits(p), frame.mappedBytes(p), uchar(128));
    frame.unmap();
    return frame;
}

}   // namespace

class TestPipelineRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("ZAVRION_RECORDER_RESERVED_SECONDS", QByteArray::number(kReservedSeconds)); }
    void indexFitsItsReservedRoom_data();
    void indexFitsItsReservedRoom();
    void errorPartWayKeepsWhatWasRecorded();
};

void TestPipelineRecorder::indexFitsItsReservedRoom_data()
{
    QTest::addColumn<int>("soundRate");   // 0: no sound
    QTest::newRow("no sound") << 0;
    QTest::newRow("sound at 48 kHz") << 48000;
    QTest::newRow("sound at 96 kHz") << 96000;
}

void TestPipelineRecorder::indexFitsItsReservedRoom()
{
    QFETCH(int, soundRate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rec.mp4"));
    const QVideoFrame picture = grayPicture();
    QVERIFY(picture.isValid());

    PipelineRecorder recorder;
    QAudioFormat sound;
    if (soundRate > 0) {
        sound.setSampleRate(soundRate);
        sound.setChannelCount(2);
        sound.setSampleFormat(QAudioFormat::Int16);
    }
    recorder.setSoundFormat(sound);
    QSignalSpy errors(&recorder, &RecorderBackend::errorOccurred);
    QSignalSpy writeFailures(&recorder, &RecorderBackend::writeFailed);
    recorder.record(path);
    QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    qint64 soundFrames = 0;   // silence up to the clock, as the device's input delivers it
    connect(&pace, &QTimer::timeout, &recorder, [&] {
        recorder.addVideoFrame(picture);
        if (soundRate <= 0)
            return;
        const qint64 due = clock.elapsed() * soundRate / 1000;
        recorder.addSound(QByteArray(int(due - soundFrames) * sound.bytesPerFrame(), '\0'));
        soundFrames = due;
    });
    clock.start();
    pace.start(16);

    // Up to a second short of the room's end.
    const qint64 recordMs = (kReservedSeconds - 1) * 1000;
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty() || recorder.duration() >= recordMs, 3 * recordMs);
    pace.stop();
    QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().at(1).toString()));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 15000);
    QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().at(1).toString()));
    QVERIFY(writeFailures.isEmpty());

    const Mp4Tracks tracks = readMp4TracksFromFile(path);
    QVERIFY(tracks.readable);
    QVERIFY2(tracks.durationS >= recordMs / 1000.0 - 0.5, qPrintable(QString::number(tracks.durationS)));
    QVERIFY(tracks.samplesOf("vide") > 0);
    QCOMPARE(tracks.samplesOf("soun") > 0, soundRate > 0);
}

// The muxer's error at the end of a room too short for the recording (3 seconds here) stands for any
// error of the pipeline part way: the recording is cut short, its file plays up to the index's last
// rewrite before the error.
void TestPipelineRecorder::errorPartWayKeepsWhatWasRecorded()
{
    qputenv("ZAVRION_RECORDER_RESERVED_SECONDS", "3");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rec.mp4"));
    const QVideoFrame picture = grayPicture();
    QVERIFY(picture.isValid());

    PipelineRecorder recorder;
    QSignalSpy errors(&recorder, &RecorderBackend::errorOccurred);
    QSignalSpy cutShort(&recorder, &RecorderBackend::writeFailed);
    recorder.record(path);
    qputenv("ZAVRION_RECORDER_RESERVED_SECONDS", QByteArray::number(kReservedSeconds));
    QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    connect(&pace, &QTimer::timeout, &recorder, [&] { recorder.addVideoFrame(picture); });
    pace.start(16);
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty() || !cutShort.isEmpty(), 60000);
    pace.stop();
    QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().at(1).toString()));
    QCOMPARE(recorder.recorderState(), QMediaRecorder::StoppedState);

    const Mp4Tracks tracks = readMp4TracksFromFile(path);
    QVERIFY(tracks.readable);
    QVERIFY(tracks.samplesOf("vide") > 0);
    QVERIFY2(tracks.durationS >= 1.0, qPrintable(QString::number(tracks.durationS)));
}

QTEST_GUILESS_MAIN(TestPipelineRecorder)
#include "tst_pipeline_recorder.moc"
