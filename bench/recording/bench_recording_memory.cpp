// Memory kept per recording: one console makes 40 recordings of 3 s with sound on the fake camera
// (1080p60 MJPEG, the device's 440 Hz input) through the record button, the stop box and the save
// dialog, as a user makes them. After the 1st, 10th, 20th and 40th (and before the first) it prints
// resident memory, the live heap (bytes malloc has handed out and not had back, after malloc_trim,
// so the allocator's caching does not count) and the recorder's pipelines alive. The bytes per
// recording are taken from the 10th to the 40th, past the warm-up.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>

#include <cstdio>

#include "env/process_memory.h"
#include "fakecamcontrol.h"
#include "recording_camera.h"
#include "link/dbmanager.h"
#include "orbelvideo_test_access.h"
#include "recorder_pipeline_watch.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

constexpr int kRecordings = 40;
constexpr int kRecordingMs = 3000;
constexpr int kSettleMs = 1000;   // for the retired recorder's deferred deletion

struct Memory
{
    qint64 residentBytes = 0;
    qint64 heapBytes = 0;
    int pipelinesAlive = 0;
    int pipelinesMade = 0;
};

Memory memoryNow()
{
    QTest::qWait(kSettleMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    Memory m;
    m.residentBytes = residentBytes();
    m.heapBytes = qint64(info.uordblks + info.hblkhd);
    m.pipelinesAlive = recorderPipelinesAlive();
    m.pipelinesMade = recorderPipelinesMade();
    return m;
}

void print(int recordings, const Memory &m)
{
    std::printf("  after %2d recordings: resident %6.1f MB, live heap %6.1f MB, recorder pipelines alive %d of %d "
                "made\n",
                recordings, m.residentBytes / 1e6, m.heapBytes / 1e6, m.pipelinesAlive, m.pipelinesMade);
}

bool recordOnce(OrbelVideo &console, const QString &target)
{
    setSaveFileRunner([target](const SaveFileQuestion &) { return target; });
    QSignalSpy status(&console, &OrbelVideo::statusBarMessageRequested);
    console.onBtnRecordClicked();
    RecorderBackend *recorder = A::recorder(console);
    if (!recorder
        || !QTest::qWaitFor([&] { return recorder->recorderState() == QMediaRecorder::RecordingState; }, 5000))
        return false;
    QTest::qWait(kRecordingMs);
    console.onBtnRecordClicked();   // "stop?" answered Ok, saved to target
    const bool saved = QTest::qWaitFor([&] { return status.contains({QStringLiteral("视频已保存")}); }, 20000);
    return saved && QFile::remove(target);
}

int run(FakeCamControl &control, const QString &dir)
{
    setModalBoxRunner([](QMessageBox &box) { box.button(QMessageBox::Ok)->click(); });
    if (!showRecordingCamera(control))
        return 1;
    int failed = 0;
    {
        OrbelVideo console;
        console.resize(1280, 720);
        console.show();
        QSignalSpy started(&console, &OrbelVideo::cameraStarted);
        if (!started.wait(10000) || !QTest::qWaitFor([&] { return A::hasPicture(console); }, 10000)) {
            std::printf("  the console shows no picture\n");
            return 1;
        }
        std::printf("1080p60 MJPEG with the device's sound, console 1280x720 shown, %s, %d recordings of %d ms\n",
                    qPrintable(QGuiApplication::platformName()), kRecordings, kRecordingMs);
        print(0, memoryNow());
        Memory tenth;
        for (int n = 1; n <= kRecordings; ++n) {
            if (!recordOnce(console, QDir(dir).filePath(QStringLiteral("rec%1.mp4").arg(n)))) {
                std::printf("  recording %d failed\n", n);
                ++failed;
            }
            if (n == 1 || n == 10 || n == 20 || n == kRecordings) {
                const Memory m = memoryNow();
                print(n, m);
                if (n == 10)
                    tenth = m;
                if (n == kRecordings)
                    std::printf(
                        "  kept per recording from the 10th to the %dth: resident %+.1f kB, live heap %+.1f kB\n",
                        kRecordings, (m.residentBytes - tenth.residentBytes) / 1e3 / (kRecordings - 10),
                        (m.heapBytes - tenth.heapBytes) / 1e3 / (kRecordings - 10));
            }
        }
    }
    setModalBoxRunner({});
    setSaveFileRunner({});
    control.setCameras({});
    return failed == 0 ? 0 : 1;
}

}   // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qunsetenv("ZAVRION_GPU_VIDEO");
    qunsetenv("ZAVRION_RECORDER");
    QTemporaryDir dir;
    FakeCamControl control(dir.path());
    QApplication app(argc, argv);
    watchRecorderPipelines();
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false\nzv.*.info=false"));
    DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db")));
    return run(control, dir.path());
}
