// CPU of a recording with sound on the fake camera (1080p60 MJPEG, the device's 440 Hz input),
// against the floor of the same console showing the same picture without recording, measured in
// the same run: the own pipeline, and Qt's recorder on the same picture. For each recording:
// frames the console received meanwhile, frames the file holds and the share of the camera's 60
// a second that a decoder (ffprobe) finds in it, idle and with 15 busy processes. Offscreen and
// under the test display (Xvfb with GLX), each recorder in a process of its own. First, the floor
// of the encode itself: the recorder's video chain alone on GStreamer's test source, with the load
// of the machine beside every figure.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

#include "bench/common/bench_cpu.h"
#include "recording_test_support.h"
#include "capture/mp4_tracks.h"
#include "fakecamcontrol.h"
#include "recording_camera.h"
#include "link/dbmanager.h"
#include "orbelvideo_test_access.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"

#include <gst/gst.h>

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 10000;

struct Figures
{
    double cores = 0;       // CPU time per wall time
    double delivered = 0;   // frames the console received
    quint64 inFile = 0;     // video samples of the recording
    double fileS = 0;       // its duration
    int decoded = 0;        // pictures ffprobe decodes from it
};

constexpr double kCameraFps = 60;

Figures measureIdle(OrbelVideo &console)
{
    QTest::qWait(kWarmUpMs);
    const int serial = A::frameSerial(console);
    const double cpu = zvbench::cpuMsNow();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    Figures f;
    f.cores = (zvbench::cpuMsNow() - cpu) / clock.elapsed();
    f.delivered = A::frameSerial(console) - serial;
    return f;
}

bool measureRecording(OrbelVideo &console, const QString &target, Figures *f)
{
    QSignalSpy status(&console, &OrbelVideo::statusBarMessageRequested);
    console.onBtnRecordClicked();
    RecorderBackend *recorder = A::recorder(console);
    if (!recorder
        || !QTest::qWaitFor([&] { return recorder->recorderState() == QMediaRecorder::RecordingState; }, 5000))
        return false;
    const int serial = A::frameSerial(console);
    const double cpu = zvbench::cpuMsNow();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    f->cores = (zvbench::cpuMsNow() - cpu) / clock.elapsed();
    f->delivered = A::frameSerial(console) - serial;
    console.onBtnRecordClicked();   // "stop?" answered Ok, saved to target
    if (!QTest::qWaitFor([&] { return status.contains({QStringLiteral("视频已保存")}); }, 20000))
        return false;
    const Mp4Tracks tracks = readMp4TracksFromFile(target);
    f->inFile = tracks.samplesOf("vide");
    f->fileS = tracks.durationS;
    const QString problem = ffprobeProblem(target, &f->decoded);
    if (!problem.isEmpty())
        std::printf("  %s\n", qPrintable(problem));
    return tracks.samplesOf("soun") > 0 && problem.isEmpty();
}

bool runConsole(const QString &target, Figures *idle, Figures *recording)
{
    OrbelVideo console;
    console.resize(1280, 720);
    console.show();
    QSignalSpy started(&console, &OrbelVideo::cameraStarted);
    if (!started.wait(10000) || !QTest::qWaitFor([&] { return A::hasPicture(console); }, 10000))
        return false;
    *idle = measureIdle(console);
    return measureRecording(console, target, recording);
}

// One recorder on one platform, in a process of its own (ZAVRION_RECORDER and QT_QPA_PLATFORM
// set by the parent): the floor, then the recording.
int measureHere(FakeCamControl &control, const QString &dir)
{
    const QString target = dir + QStringLiteral("/bench.mp4");
    setModalBoxRunner([](QMessageBox &box) { box.button(QMessageBox::Ok)->click(); });
    setSaveFileRunner([&target](const SaveFileQuestion &) { return target; });
    if (!showRecordingCamera(control))
        return 1;
    const int busy = qEnvironmentVariableIntValue("ZV_BENCH_BUSY");
    std::unique_ptr<MachineLoad> load;
    if (busy > 0)
        load = std::make_unique<MachineLoad>(busy);
    Figures idle, rec;
    const bool ok = runConsole(target, &idle, &rec);
    load.reset();
    const QByteArray which = qgetenv("ZAVRION_RECORDER");
    std::printf("  %-14s %s: floor (console, no recording) %5.2f cores, %5.1f frames/s reached the console\n",
                which == "qt" ? "Qt's recorder:" : "own pipeline:",
                busy > 0 ? qPrintable(QStringLiteral("%1 busy processes").arg(busy)) : "idle", idle.cores,
                idle.delivered * 1000.0 / kMeasureMs);
    if (ok) {
        std::printf("  %-14s recording %5.2f cores (+%.2f over the floor); %.0f frames reached the console, "
                    "the file holds %llu over %.2f s, %d decoded: %.1f %% of %g a second\n",
                    "", rec.cores, rec.cores - idle.cores, rec.delivered, static_cast<unsigned long long>(rec.inFile),
                    rec.fileS, rec.decoded, 100.0 * rec.decoded / (kCameraFps * rec.fileS), kCameraFps);
    } else {
        std::printf("  %-14s the recording failed or lost its sound\n", "");
    }
    setModalBoxRunner({});
    setSaveFileRunner({});
    control.setCameras({});
    return ok ? 0 : 1;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

// Runs a pipeline to its end: its wall and CPU seconds, or false.
bool runToEnd(const QByteArray &description, double *wallS, double *cpuS)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline) {
        std::printf("  %s\n", error ? error->message : "no pipeline");
        g_clear_error(&error);
        return false;
    }
    const double cpu = zvbench::cpuMsNow();
    QElapsedTimer clock;
    clock.start();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    *wallS = clock.elapsed() / 1000.0;
    *cpuS = (zvbench::cpuMsNow() - cpu) / 1000.0;
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// The floor of the recorder's video encode: its chain alone, as fast as it goes, on 300 moving
// 1080p pictures of GStreamer's test source (whose own cost is taken off), with the recorder's
// threads and with x264's own default.
void printEncodeFloor()
{
    gst_init(nullptr, nullptr);
    constexpr int kPictures = 300;
    const QByteArray source = QByteArrayLiteral(
        "videotestsrc num-buffers=300 pattern=smpte horizontal-speed=8 ! "
        "video/x-raw,format=I420,width=1920,height=1080,framerate=60/1 ! queue");
    double sourceWall = 0, sourceCpu = 0;
    if (!runToEnd(source + " ! fakesink", &sourceWall, &sourceCpu))
        return;
    std::printf("The recorder's encode alone (videoconvert ! x264enc ultrafast zerolatency ! h264parse), %d moving "
                "1080p pictures, load average %s:\n",
                kPictures, loadAverage().constData());
    for (const char *threads : {"4", "0"}) {
        double wall = 0, cpu = 0;
        const QByteArray encode = source
            + " ! videoconvert ! video/x-raw,format={I420,NV12} ! x264enc "
              "speed-preset=ultrafast tune=zerolatency threads="
            + threads + " ! h264parse ! fakesink";
        if (!runToEnd(encode, &wall, &cpu))
            continue;
        std::printf("  threads=%s%s: %.0f pictures a second at most, %.2f cores at 60 a second\n", threads,
                    std::strcmp(threads, "0") == 0 ? " (x264's default)" : " (the recorder's)", kPictures / wall,
                    (cpu - sourceCpu) / (kPictures / kCameraFps));
    }
}

// Runs every recorder on every platform, each in a child process that may take 150 s at most
// (Qt 6.4's recorder can fail to stop).
int runChildren()
{
    QStringList platforms{QStringLiteral("offscreen")};
    if (qEnvironmentVariableIsSet("DISPLAY"))
        platforms << QStringLiteral("xcb");
    printEncodeFloor();
    bool ok = true;
    for (const QString &platform : platforms) {
        std::printf("1080p60 MJPEG with the device's sound, console 1280x720 shown, %s, %d ms each\n",
                    qPrintable(platform == QLatin1String("xcb") ? QStringLiteral("Xvfb with GLX") : platform),
                    kMeasureMs);
        for (const char *recorder : {"pipeline", "pipeline-busy", "qt"}) {
            const bool busy = std::strcmp(recorder, "pipeline-busy") == 0;
            if (busy)
                recorder = "pipeline";
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            env.insert(QStringLiteral("ZAVRION_RECORDER"), QString::fromLatin1(recorder));
            env.insert(QStringLiteral("ZV_BENCH_BUSY"), busy ? QStringLiteral("15") : QStringLiteral("0"));
            env.insert(QStringLiteral("ZV_BENCH_RECORDING_CHILD"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            std::printf("  load average %s\n", loadAverage().constData());
            child.start(QCoreApplication::applicationFilePath(), {});
            if (!child.waitForFinished(150000)) {
                child.kill();
                child.waitForFinished();
                std::printf("  %s: did not finish within 150 s\n", recorder);
            }
            ok = ok && (child.exitCode() == 0 || std::strcmp(recorder, "qt") == 0);
        }
    }
    return ok ? 0 : 1;
}

}   // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qunsetenv("ZAVRION_GPU_VIDEO");
    if (!qEnvironmentVariableIsSet("ZV_BENCH_RECORDING_CHILD")) {
        QCoreApplication app(argc, argv);
        return runChildren();
    }
    QTemporaryDir dir;
    FakeCamControl control(dir.path());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false\nzv.*.info=false"));
    DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db")));
    return measureHere(control, dir.path());
}
