/*
 * Chooses between the two recorder back ends from the running Qt, the build and the environment,
 * and constructs the chosen one for the caller to own.
 */
#include "platform/media/recorder_backend.h"

#include "platform/core/platform_log.h"
#include "platform/media/qt_recorder.h"
#ifdef ZV_HAVE_PIPELINE_RECORDER
#include "platform/media/pipeline_recorder.h"
#endif

#include <QDebug>

RecorderKind recorderKindForThisRun()
{
#ifdef ZV_HAVE_PIPELINE_RECORDER
    constexpr bool pipelineBuiltIn = true;
#else
    constexpr bool pipelineBuiltIn = false;
#endif
    // qVersion() names the Qt loaded at run time, so replacing the library can change the choice
    // without a rebuild.
    return chooseRecorderKind(QVersionNumber::fromString(QString::fromLatin1(qVersion())), pipelineBuiltIn,
                              QString::fromLocal8Bit(qgetenv("ZAVRION_RECORDER")));
}

std::unique_ptr<RecorderBackend> makeRecorderBackend(QMediaCaptureSession *session)
{
#ifdef ZV_HAVE_PIPELINE_RECORDER
    if (recorderKindForThisRun() == RecorderKind::OwnPipeline) {
        qCDebug(zvPlatform) << "[RecorderBackend] 使用自有 GStreamer 录制管线";
        // The session is not passed on: this back end gets its input through addVideoFrame and
        // addSound.
        return std::make_unique<PipelineRecorder>();
    }
#endif
    qCDebug(zvPlatform) << "[RecorderBackend] 使用 QMediaRecorder";
    return std::make_unique<QtRecorderBackend>(session);
}
