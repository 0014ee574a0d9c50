// The console's private state as the tests and benchmarks of tests/console and bench/ reach it:
// the one friend class OrbelVideo declares.
#pragma once

#include <cmath>

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QPushButton>
#include <QTimer>
#include <QVideoSink>

#include "capture/videogl_surface.h"
#include "console/orbelvideo.h"

// Gives tests a static way into a console's private members and methods; the class holds no state
// of its own, and each call works on the console passed in. Accessors that return a reference let
// a test write a field directly, past the console's own code, while those taking a const console
// only read. Pointers handed out stay owned as before, so a test borrows them and must not delete
// them. Some helpers join several members into one condition, and others call a private step at
// once so that the test need not bring about the event behind it.
class OrbelVideoTestAccess
{
public:
    // ---- capture ----
    static QByteArray &currentDeviceId(OrbelVideo &c) { return c.m_currentDeviceId; }
    // Takes no id of its own: the call uses whatever currentDeviceId holds, so a test that wants
    // another device writes that field first.
    static void connectStartupSerialLink(OrbelVideo &c) { c.connectStartupSerialLink(c.m_currentDeviceId); }
    // Borrowed from the console's smart pointer: null without a camera, and dangling once the
    // console drops or replaces it, so fetch it again after a reopen.
    static QCamera *camera(OrbelVideo &c) { return c.m_camera.get(); }
    static bool hasCamera(const OrbelVideo &c) { return bool(c.m_camera); }
    static QVideoSink *sink(OrbelVideo &c) { return c.m_videoSink.get(); }
    static bool &cameraActive(OrbelVideo &c) { return c.cameraActive; }
    static QSize &videoResolution(OrbelVideo &c) { return c.videoResolution; }
    // Overload resolution goes by the constness of the console: a const one yields this copy, a
    // non-const one the live reference above, which later changes show through.
    static QSize videoResolution(const OrbelVideo &c) { return c.videoResolution; }
    static double &videoFps(OrbelVideo &c) { return c.videoFps; }
    static QTimer *resolutionTimer(const OrbelVideo &c) { return c.resolutionCheckTimer; }
    static void checkResolution(OrbelVideo &c) { c.checkAndSwitchToMaxResolution(); }
    static int resolutionSwitchCount(const OrbelVideo &c) { return c.resolutionSwitchCount; }
    // Frames
    static qint64 &lastFrameMs(OrbelVideo &c) { return c.lastFrameMs; }
    // Useful as a difference between two readings: a first reading of 100 and a later one of 130
    // mean 30 frames in between, which is how waitForStream and receivedFrames use it.
    static int frameSerial(const OrbelVideo &c) { return c.frameSerial; }
    static void processFrame(OrbelVideo &c, const QVideoFrame &frame) { c.processVideoFrame(frame); }
    // A reference to the live image, not a snapshot; copy it before feeding another frame if the
    // old picture is to be compared.
    static const QImage &decodedImage(const OrbelVideo &c) { return c.decodedImage; }
    static int decodedFrameSerial(const OrbelVideo &c) { return c.decodedFrameSerial; }
    static bool decodeBusy(const OrbelVideo &c) { return c.decodeBusy; }
    static const QVideoFrame &lastVideoFrame(const OrbelVideo &c) { return c.lastVideoFrame; }
    // Either form counts as a picture: a valid video frame is enough even while the decoded image
    // is still null.
    static bool hasPicture(const OrbelVideo &c) { return !c.decodedImage.isNull() || c.lastVideoFrame.isValid(); }
    static bool frameWindowShown(const OrbelVideo &c) { return c.frameWindowShown; }
    static double &measuredFps(OrbelVideo &c) { return c.measuredFps; }
    static double measuredFps(const OrbelVideo &c) { return c.measuredFps; }
    // Frames painted over the last second at fps (none for 0), as the painter would count them.
    static void paintFrames(OrbelVideo &c, double fps)
    {
        // The stamps come from the console's own paint clock, since a time from another clock
        // could not be compared with frames the console counts itself.
        const qint64 now = c.paintClock.elapsed();
        const int frames = int(std::lround(fps));
        // Both ends are included: 30 fps gives 31 stamps from now - 1000 to now, which enclose 30
        // intervals. The frames > 0 test stands in the loop condition because k = 0 would
        // otherwise pass for 0 fps and divide by zero. A fraction shifts the end slightly: 29.97
        // fps also rounds to 30 frames, and the last stamp falls at now + 1.
        for (int k = 0; k <= frames && frames > 0; ++k)
            c.paintedWindow.framePainted(now - 1000 + qint64(std::lround(k * 1000.0 / fps)), c.videoResolution);
    }
    static quint64 paintedFrames(const OrbelVideo &c) { return c.paintedFrames; }
    // A reference to the pointer itself, so a test can swap or clear it; assigning does not delete
    // the surface it pointed to.
    static VideoGlSurface *&videoGlSurface(OrbelVideo &c) { return c.videoGlSurface; }
    static VideoGlSurface *glSurface(const OrbelVideo &c) { return c.videoGlSurface; }
    static bool glSurfaceShown(const OrbelVideo &c) { return c.glSurfaceShown; }
    // Black borders
    static image_blank_info &imageInfo(OrbelVideo &c) { return c.image_info; }
    static bool &cursorCorrectionEnabled(OrbelVideo &c) { return c.cursorCorrectionEnabled; }
    static bool cursorCorrectionEnabled(const OrbelVideo &c) { return c.cursorCorrectionEnabled; }
    static bool &forceBorderCheck(OrbelVideo &c) { return c.forceBorderCheck; }
    static bool forceBorderCheck(const OrbelVideo &c) { return c.forceBorderCheck; }
    static bool borderCheckBusy(const OrbelVideo &c) { return c.borderCheckBusy; }
    // Sound
    static bool inputAttached(const OrbelVideo &c)
    {
        // An input that merely exists is not enough: the session must hold this very object. The
        // session is looked at only once there is an input.
        return c.m_audioInput && c.m_captureSession->audioInput() == c.m_audioInput.get();
    }
    // The input the session and the passthrough source use.
    static QByteArray pairedInputId(const OrbelVideo &c)
    {
        // Empty unless both objects exist, so one comparison with an expected id checks the
        // pairing and the id together.
        return c.m_audioInput && c.m_audioSource ? c.m_audioInput->device().id() : QByteArray();
    }
    // The input the session uses while the passthrough plays.
    static QByteArray pairedInput(const OrbelVideo &c)
    {
        // Differs from pairedInputId in asking for the sink instead of the source: after playback
        // alone is dropped, this one is empty.
        return c.m_audioInput && c.m_audioSink ? c.m_audioInput->device().id() : QByteArray();
    }
    // Goes by the objects in place, not by the state of the streams, so it does not prove that
    // samples are flowing.
    static bool playing(const OrbelVideo &c) { return c.m_audioSource && c.m_audioSink && c.m_audioSinkIo; }
    static bool hasAudioObjects(const OrbelVideo &c)
    {
        // Not the opposite of playing: one leftover of the five makes this true, so false is the
        // proof that a teardown cleared them all.
        return c.m_audioInput || c.m_audioSource || c.m_audioSink || c.m_audioSourceIo || c.m_audioSinkIo;
    }
    static quint64 generation(const OrbelVideo &c) { return c.audioSetupGeneration; }
    static QAudioSource *audioSource(const OrbelVideo &c) { return c.m_audioSource.get(); }
    static quint64 audioUnderruns(const OrbelVideo &c) { return c.audioUnderruns; }
    // The input's period and the speaker's buffer as the two streams took them.
    static qsizetype sourceBufferBytes(const OrbelVideo &c)
    {
        // -1 means there is no stream, which keeps that case apart from a size of 0 reported by an
        // existing one.
        return c.m_audioSource ? c.m_audioSource->bufferSize() : -1;
    }
    static qsizetype sinkBufferBytes(const OrbelVideo &c) { return c.m_audioSink ? c.m_audioSink->bufferSize() : -1; }
    // The input's device, whose readyRead runs the pump; the speaker's queue (written, less played).
    static QIODevice *audioSourceIo(const OrbelVideo &c) { return c.m_audioSourceIo; }
    static qint64 speakerQueueBytes(const OrbelVideo &c)
    {
        // Played time is turned into bytes of the sink's own format before subtracting. At 48 kHz,
        // stereo, 16 bit, a millisecond is 192 bytes: 19200 written and 60000 us played (11520
        // bytes) leave 7680 queued, or 40 ms. Without a sink the result is -1.
        return c.m_audioSink
            ? c.audioSinkWritten - c.m_audioSink->format().bytesForDuration(c.m_audioSink->processedUSecs())
            : -1;
    }
    static QAudioFormat sinkFormat(const OrbelVideo &c)
    {
        // Without a sink this is a default QAudioFormat, whose isValid() is false.
        return c.m_audioSink ? c.m_audioSink->format() : QAudioFormat();
    }
    // As when the system has no default output: capture stays, nothing plays.
    static void dropPlayback(OrbelVideo &c) { c.detachCaptureSessionAudioOutput(); }
    // True while either half is left, whereas playing needs the source, the sink and its device
    // together; use this one to check that playback is gone.
    static bool playsSound(const OrbelVideo &c) { return c.m_audioSink || c.m_audioSinkIo; }
    static void dropSound(OrbelVideo &c)
    {
        // dropPlayback makes only the second of these calls; detaching the input as well ends
        // capture too.
        c.detachCaptureSessionAudioInput();
        c.detachCaptureSessionAudioOutput();
    }
    // Recording
    static bool isRecording(const OrbelVideo &c) { return c.isRecording; }
    static RecorderBackend *recorder(const OrbelVideo &c) { return c.m_mediaRecorder.get(); }
    static RecorderBackend *ensureRecorder(OrbelVideo &c)
    {
        // Runs the console's own setup before reading the pointer, whereas recorder() reports what
        // is there now, null included.
        c.ensureMediaRecorder();
        return c.m_mediaRecorder.get();
    }
    static QTimer *limitTimer(const OrbelVideo &c) { return c.recordAutoStopTimer; }
    static bool recordTimersRunning(const OrbelVideo &c)
    {
        // One running timer is enough for true, so false after a stop shows that all three were
        // stopped.
        return c.recordBlinkTimer->isActive() || c.recordElapsedTimer->isActive() || c.recordAutoStopTimer->isActive();
    }

    // ---- view ----
    static bool &fullScreenActive(OrbelVideo &c) { return c.fullScreenActive; }
    static bool fullScreenActive(const OrbelVideo &c) { return c.fullScreenActive; }
    static QWidget *fullScreenSavedParent(const OrbelVideo &c) { return c.fullScreenSavedParent; }
    static QRect fullScreenSavedGeometry(const OrbelVideo &c) { return c.fullScreenSavedGeometry; }

    // ---- input ----
    static void setKeyLayer(OrbelVideo &c, std::unique_ptr<HostKeyLayer> layer) { c.installKeyLayer(std::move(layer)); }
    // A layer given to setKeyLayer is moved into the console and leaves the caller's unique_ptr
    // empty; this returns a reference and passes no ownership.
    static HostKeyLayer &keyLayer(OrbelVideo &c) { return c.hostKeyLayer(); }
    static bool &appActiveAndFocused(OrbelVideo &c) { return c.appActiveAndFocused; }
    static bool &systemHookActive(OrbelVideo &c) { return c.systemHookActive; }
    // Delivers the state as a plain call, so a test can play through activation changes without a
    // window manager taking part.
    static void applicationStateChanged(OrbelVideo &c, Qt::ApplicationState s) { c.onApplicationStateChanged(s); }
    static int lastMouseX(const OrbelVideo &c) { return c.lastMouseTargetX; }
    static int lastMouseY(const OrbelVideo &c) { return c.lastMouseTargetY; }
    // The same field lastMouseX reads, here as a reference, so a test can set the starting
    // position before it sends a move.
    static int &lastMouseTargetX(OrbelVideo &c) { return c.lastMouseTargetX; }
    static int &lastMouseTargetY(OrbelVideo &c) { return c.lastMouseTargetY; }
    static bool movePending(const OrbelVideo &c) { return c.mouseMovePending; }
    static QTimer *throttleTimer(const OrbelVideo &c) { return c.mouseThrottleTimer; }
    static void flushMouseStatus(OrbelVideo &c) { c.flushMouseStatusBarUpdate(); }

    // ---- device link ----
    static bool deviceInfoReportPending(const OrbelVideo &c) { return c.deviceInfoReportPending; }
    static QTimer *deviceInfoTimeoutTimer(const OrbelVideo &c) { return c.deviceInfoTimeoutTimer; }

    // ---- chrome ----
    static QLabel *watermarkLabel(const OrbelVideo &c) { return c.watermarkLabel; }
    // Makes the next updateWatermark recompute the link text at once.
    static void expireUartCheck(OrbelVideo &c) { c.uartCheckClock.invalidate(); }
    // The tool panel and the tool switch.
    static QWidget *flowPanel(const OrbelVideo &c) { return c.flowPanel; }
    static QPushButton *toolSwitch(const OrbelVideo &c) { return c.btnToolSwitch; }
    static bool flowPanelVisible(const OrbelVideo &c) { return c.flowPanelVisible; }
    static bool &flowEnabled(OrbelVideo &c) { return c.flowEnabled; }
    static ToolSwitchAnchor toolSwitchAnchor(const OrbelVideo &c)
    {
        // Filled by position, so the order here must follow the fields of ToolSwitchAnchor. The
        // result is a copy, fit for comparing the anchor before and after a drag.
        return ToolSwitchAnchor{c.toolSwitchHasCustomPos, c.toolSwitchRelX, c.toolSwitchRelY};
    }
    static bool toolSwitchDragging(const OrbelVideo &c) { return c.toolSwitchDragging; }
    // Calls the click handler itself; no mouse events are sent, so press, move and release
    // handling is not exercised.
    static void clickToolSwitch(OrbelVideo &c) { c.onBtnToolSwitchClicked(); }
    static QPushButton *makeFlowPanelButton(OrbelVideo &c, const QString &name, const QString &iconFile)
    {
        // The new button starts as a child of the console, so Qt's parent ownership deletes it
        // unless it is given another parent.
        return c.makeFlowPanelButton(name, iconFile, QString(), new QPushButton(&c));
    }
    static bool &multiSameDisplay(OrbelVideo &c) { return c.multiSameDisplay; }
    // The popups (the Mouse Control panel and the on-screen keyboard).
    static mouse *&mouseControl(OrbelVideo &c) { return c.mouseControl; }
    // A reference to the console's pointer: a test can look at the popup or put another in its
    // place, but assigning does not delete the previous one.
    static NewSoftKeyboard *&softKeyboard(OrbelVideo &c) { return c.softKeyboard; }
    static PopupPlacement popupPlacement(const OrbelVideo &c, int width)
    {
        return c.popupPlacementUnderFlowPanel(width);
    }
    static void cleanupPopupWindows(OrbelVideo &c) { c.cleanupPopupWindows(); }
    // The resource report.
    static void monitorMemoryUsage(OrbelVideo &c) { c.monitorMemoryUsage(); }
};
