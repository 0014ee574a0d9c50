#pragma once
// The console: the widget that shows the target computer's picture and turns the user's keys and
// mouse into input for the KVM device. One class, its definitions split by concern:
//   console/orbelvideo.cpp           construction, destruction, the first camera open, the resource report
//   console/orbelvideo_link.cpp      the current device's serial link
//   console/orbelvideo_commands.cpp  the device's own commands and the console's handling of replies
//   capture/orbelvideo_capture.cpp   camera choice, start, close and camera consent
//   capture/orbelvideo_open.cpp      the camera open sequence and its start-up serial connection
//   capture/orbelvideo_format.cpp    applying the negotiated format, the resolution check
//   capture/orbelvideo_chooser.cpp   the camera chooser dialog
//   console/orbelvideo_status.cpp    status texts and the debug overlay line
//   console/orbelvideo_input.cpp     key forwarding, on-screen keys and pasted text, the event filter
//   console/orbelvideo_mouse.cpp     mouse forwarding
//   console/orbelvideo_focus.cpp     focus, window and application state: input gate and keyboard hook
//   console/orbelvideo_view.cpp      resize handling: the picture's rectangle, the OpenGL surface, the chrome
//   console/orbelvideo_panel.cpp     building the floating tool panel, the tool switch and their connections
//                                    (the panel's grip is a class of its own: console/flowpaneldraghandle.cpp)
//   console/orbelvideo_chrome.cpp    tool switch and panel: placement, stored anchor, dragging, showing
//   console/orbelvideo_fullscreen.cpp full screen: entering, leaving, and what follows a leave
//   console/orbelvideo_popups.cpp    the Mouse Control panel, the on-screen keyboard and the dialogs:
//                                    made, shown under the panel, hidden; the console's move and show
//   capture/orbelvideo_frames.cpp    frame path, painter rendering, the OpenGL surface
//   capture/orbelvideo_borders.cpp   black-border measurement and its check image
//   capture/orbelvideo_audio.cpp     audio input pairing and the sound passthrough
//   capture/orbelvideo_recording.cpp recording and snapshots
// Every block below is divided into the same sections, in this order: capture, view, input,
// device link, chrome. Add a declaration to its own section of its own block.
// GUI thread only.

#include <QByteArray>
#include <QCameraDevice>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMediaRecorder>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QIODevice>
#include <QVariantMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVideoFrame>
#include <QWidget>

#include <memory>

#include "capture/frame_rules.h"

class SerialFrameWriter;
class NativeFrameWindow;

#include "capture/jpeg_check.h"
#include "console/chrome_placement.h"
#include "console/device_command_rules.h"
#include "console/input_gate.h"
#include "console/keyboard_hook.h"
#include "platform/gui/key_layer.h"
#include "platform/gui/platformconsent.h"
#include "platform/media/recorder_backend.h"

class QAudioDevice;
class QAudioFormat;
class QAudioInput;
class QAudioOutput;
class QAudioSink;
class QAudioSource;
class QCamera;
class QCameraFormat;
class QIODevice;
class QLabel;
class QMediaCaptureSession;
class QMediaDevices;
class QMoveEvent;
class QShowEvent;
class QPushButton;
class QStatusBar;
class QWindowStateChangeEvent;
class QTimer;
class QVideoSink;
class DeviceUartManager;
class FlowPanelDragHandle;
class VideoGlSurface;
class NewSoftKeyboard;
class mouse;
struct FrameDecodeState;

class OrbelVideo : public QWidget, public KeyboardHookClient
{
    Q_OBJECT
    // Tests and benchmarks (tests/console, bench/) reach the console's state through this class.
    friend class OrbelVideoTestAccess;
    // The panel's grip moves the panel and re-anchors the switch.
    friend class FlowPanelDragHandle;

public:
    explicit OrbelVideo(QWidget *parent = nullptr);
    ~OrbelVideo() override;

    // ---- capture ----
    // All system video inputs in system order; logs the list every time.
    QList<QCameraDevice> getUvcDeviceList();
    // Replaces the content of cameras with the system video inputs, logging them.
    void enumerateCameras(QList<QCameraDevice> &cameras);
    static bool isUsbVideoLikeDevice(const QCameraDevice &camera);
    // The device's own capture device, else a USB capture device, else the first; empty for none.
    static QByteArray pickPreferredInitialCameraId(const QList<QCameraDevice> &cameras);
    // Puts the camera with this id on the console (closing the previous one and its serial port).
    void openCamera(const QByteArray &id);
    // Releases the camera; closeUart also closes the device's serial port and announces
    // cameraClosed one event-loop turn later.
    void closeCamera(bool closeUart);
    // Gives the camera up for the preview grid: the serial port stays open, no cameraClosed.
    void parkMainCameraForGridLayout();
    bool isUvcHeldByExclusiveMainCanvas(const QByteArray &id) const;
    // The console has the camera of this id open on the canvas, streaming or not (a stream that
    // failed); not after a close or a park.
    bool isUvcOpenOnMainCanvas(const QByteArray &id) const;
    // The size the picture is laid out with (capture size, else decoded picture, else frame).
    QSize videoContentSizeForLayout() const;
    // Where the picture is drawn inside the console; cached until the frame size or console size changes.
    QRect getActualVideoDisplayRect() const;
    void invalidateActualVideoDisplayRect();
    // Saves the top-left 256 x 128 of the current frame as "check.jpg" beside the program.
    bool saveBlackBorderCheckImage();
    // Pairs the camera with its audio input (stored binding, else the rules), stores the choice
    // (not when the binding could not be read), attaches the input to the capture session and
    // plays it on the default output.
    void setupUvcAudioPlayback(const QCameraDevice &camera);
    void reapplyUvcAudioForCurrentCamera();
    // The audio input id bound to the current device's row; empty when unbound, without a row or
    // when the row could not be read.
    QByteArray savedAudioInputDeviceIdFromDb() const;
    // Stores the binding in the current device's row (an empty id: automatic pairing); false when
    // it was not stored (no row, or the write failed).
    bool saveAudioInputDeviceBindingForCurrentDevice(const QByteArray &audioInputId);
    static bool isLikelyUsbUacAudioInputEndpoint(const QAudioDevice &device);
    // Suspends or resumes the sound with the video stream.
    void syncAudioPassthroughState();
    bool isVideoStreamActiveForAudio() const;
    QCameraDevice currentCameraDevice() const;
    // The device on the canvas has left the camera list: its camera and link close, the console
    // forgets it (no device key: keys and mouse go nowhere), says so, and waits for that device.
    void loseMainCamera();
    // The identity (platform/media/camera_identity.h) of the lost device the console waits for;
    // empty when it waits for none. Any camera opened ends the wait.
    QByteArray awaitedDeviceIdentity() const { return m_awaitedDeviceIdentity; }
    // Ranked choice over all the device's formats; a null format when nothing qualifies.
    QCameraFormat findBestSupportedFormat(const QCameraDevice &device);
    // Same as onBtnDeviceClicked.
    void showVideoDeviceDialog();

    // ---- view ----
    // ---- input ----
    // Keys: one CH9329 keyboard frame per key on the current device's link. key_pass is the entry
    // of the on-screen keyboard and the keyboard hook; it returns whether the frame went out.
    bool key_pass(int key, int action) override;
    bool sendKeyValue(int key, int action);
    bool sendKeyEvent(int key, int action);
    void printHexData(const QByteArray &data, const QString &prefix);
    // Types the clipboard's text as key strokes.
    void pasteTextAsKeyEvents();
    // Mouse: false when pos is outside the picture; otherwise the clamped target position and
    // the border-free size.
    bool convertMousePositionToVideoCoordinates(const QPoint &pos, int &x, int &y, int &validWidth, int &validHeight);
    bool sendMouseCoordinates(int x, int y, unsigned char buttons, unsigned char wheel);
    void enableMouseThrottle(bool enabled);
    void setMouseThrottleInterval(int interval);
    void setMouseMinDistance(int distance);
    void resetMouseThrottleSettings();
    // Re-centres a visible Mouse Control panel under the tool panel; nothing calls it.
    void updateMousePosition();
    // The system keyboard hook, started and stopped under systemHookActive.
    bool isAppReallyInForeground() const override;
    bool keyboardHookWanted() const override { return systemHookActive; }
    QWidget *keyboardHookWidget() override { return this; }
    bool &accessibilityDialogGuard() override { return accessibilityDialogShown; }
    void startSystemKeyboardHook();
    static void stopSystemKeyboardHook();
    // Before the device window switches to the preview grid.
    void stopKeyboardHookForLayoutSwitch();
    bool checkKeyboardCapturePermission() const;
    void requestKeyboardCapturePermission();
    void showPermissionDialog();

    // ---- device link ----
    // The device key of m_currentDeviceId's identity; empty while no camera id is set.
    QString getCurrentDeviceDid() const;
    QStringList presentDeviceKeys() const;   // the device keys of the cameras listed now
    // The camera identity of a device key: the device on screen, else a camera listed now; empty
    // for none. The link asks it before it opens a port on its own (UartManager::isAnotherDevicesPort).
    QByteArray cameraIdentityOfDevice(const QString &did) const;
    // Earlier versions keyed a camera's row by Qt's id: such a row becomes the row of the camera's
    // identity, once, where that identity has none. True when a row was taken over.
    static bool takeOverEarlierDeviceRow(const QByteArray &cameraId);
    void closeSerialPort();
    bool openSerialPort(const QString &portName, int baudRate);
    bool sendSerialData(const QByteArray &data);
    bool sendRawUartData(const QByteArray &data);
    // A writer to the current device's port for frames sent from another thread (null without an
    // open port); the console's own frames go through it until stopSerialFrameWriter().
    std::shared_ptr<SerialFrameWriter> startSerialFrameWriter();
    void stopSerialFrameWriter();
    // The current device's port exists and is open.
    bool isDeviceUartConnected() const;
    bool isDeviceUartConnected(const QString &did) const;
    // Applies the port and rate chosen in the Mouse Control panel (run when the panel hides).
    void updateSerialPortSettings();
    // Keeps the reply signals of the current device's manager, and only those, connected.
    void ensureUartInfoSignalConnected();
    void disconnectDeviceReplies();
    // The device row of the camera with this id.
    QVariantMap getUartConfigForUvc(const QByteArray &cameraId);
    void setUartProtocol(int protocol);
    void handleMouseDialogClosed();
    // Cursor correction of the current device: loaded from its row, applied, or applied and stored.
    void loadCursorCorrectionSettingForCurrentDevice();
    void applyCursorCorrectionRuntime(bool enabled);
    void setCursorCorrectionEnabled(bool enabled);
    bool isCursorCorrectionEnabled() const { return cursorCorrectionEnabled; }
    // The device's own commands. The jiggle and restart return whether they were sent; without a
    // device or an open port, or when the link did not take the command, a box says so.
    int cachedMouseAutoMoveState() const;   // jiggle byte of the last device report, -1 unknown
    bool sendMouseAutoMoveCommand(bool enable);
    bool sendDeviceRestartCommand();
    // Asks for the device report without showing it (the U-disk button and the status bar follow).
    void refreshDeviceInfoOnce();
    void cancelPendingDeviceInfoRequest();

    // ---- chrome ----
    // Publishes the status texts (each signal only when its text changed) and the overlay line.
    void updateWatermark();
    void setWatermarkDebugInfoVisible(bool visible);
    // Hides the Mouse Control panel and the on-screen keyboard; both stay made, the tool panel stays.
    void closePopupWindows();
    // Shows the console again after the multi-window button hid it (the device window calls it).
    void showVideoDisplay();
    // Moves a dialog centred under the tool panel's bottom edge, kept on the screen there.
    void centerPopupWindow(QWidget *popup);
    // Detach a popup on its first show, then show it under the tool panel. The keyboard never takes
    // the activation: its clicks leave the input with the console.
    void showMouseControl();
    void showNewSoftKeyboard();
    // The U-disk button's icon and tool tip from the cached U-disk direction.
    void updateUdiskSwitchButtonIcon();
    // Shows the tool panel at the switch's anchor and hides the switch, or the reverse; the
    // caller keeps flowPanelVisible.
    void setFlowPanelVisible(bool visible);
    void setFlowEnable(bool enabled);
    void showFlowPanel();
    static QPixmap createGreenPixmap(const QPixmap &source);
    static QPixmap createWhitePixmap(const QPixmap &source);
    static QPixmap createGoldenPixmap(const QPixmap &source);
    static QPixmap createRedPixmap(const QPixmap &source);
    static void polishToolbarIconButton(QPushButton *button);

    // ---- capture ----
    QByteArray m_currentDeviceId;     // the camera opened last; read directly by the device window
    mutable QByteArray didIdentity;   // the identity currentDid was made from
    mutable QString currentDid;
    QByteArray m_awaitedDeviceIdentity;

signals:
    // ---- capture ----
    void cameraStarted();
    void cameraClosed();
    void cameraPermissionDenied();
    void cameraPermissionGranted();
    void uvcInputsChanged();
    // Frame width / height, on a frame of another size than the last one told (a new camera's first too).
    void aspectRatioChanged(double aspect);

    // ---- view ----
    // ---- input ----
    // ---- device link ----
    // The port and rate the start-up serial connection of openCamera tried.
    void uartConfigLoaded(const QString &portName, int baudRate);

    // ---- chrome ----
    // Status texts for the main window's status bar.
    void calcChanged(const QString &calc);
    void mouseChanged(const QString &mouse);
    void uartStatusChanged(bool connected, const QString &status);
    void statusBarMessageRequested(const QString &message);
    // The multi-window button with multi_same_display on: the device window shows the preview grid.
    void previewGridRequested();

public slots:
    // ---- capture ----
    void finishCloseCameraTeardown();
    void onVideoInputsChangedDebounced();
    void onVideoInputsChangedForPreferred();
    void startCameraWithPermission();
    void requestCameraPermissionEarly();
    void requestMicrophonePermissionEarly();
    void processVideoFrame(const QVideoFrame &frame);
    void onBtnCaptureClicked();
    void onBtnRecordClicked();
    // Asks before a quit while recording; true when the quit may go on (the recording is kept).
    bool confirmQuitWhileRecording();
    void onMediaRecorderStateChanged(QMediaRecorder::RecorderState state);
    void onMediaRecorderError(QMediaRecorder::Error error, const QString &errorString);
    void onRecorderWriteFailed(const QString &errorString);
    void onRecordBlinkTick();
    void onRecordElapsedTick();
    // Camera chooser dialog; nothing in the tool panel invokes it.
    void onBtnDeviceClicked();

    // ---- view ----
    // ---- input ----
    // The on-screen keyboard's texts (NewSoftKeyboard::keyPressed).
    void handleKeyboardInput(const QString &character);
    void processThrottledMouseEvent();
    void sendThrottledMouseCoordinates();
    void updateMouseThrottleSettings(int interval = 16, int minDistance = 2);
    // ---- device link ----
    void onBtnInfoClicked();
    void onBtnUdiskSwitchClicked();
    void onDeviceInfoPayloadReceived(const QString &deviceDid, const QByteArray &payload);
    void onDeviceGeneralReply(const QString &deviceDid, unsigned char rsp_code, const QString &origin);
    // The current device's link changed or was lost: the status follows at once.
    void onDeviceUartStatusChanged(bool connected);
    void onDeviceUartPortLost(const QString &deviceDid, const QString &error);
    // Opens portName when it is given and valid; an empty name opens nothing.
    bool initializeUartSystem(const QString &portName = QString(), int baudRate = 2000000);
    // ---- chrome ----
    // The popups, each made on first use: shown under the tool panel, or hidden.
    void onBtnMouseClicked();
    void toggleKeyboard();
    void onBtnKeyboardClicked();
    // The parameter-and-control dialog for the current device, run modally.
    void onBtnSettingsClicked();
    // The device settings dialog (btnAtx and the main window's device menu), run modally.
    void showDeviceSettingsDialog();
    void onBtnToolSwitchClicked();
    void onBtnMultiWindowClicked();
    void onBtnFullScreenClicked();
    void onBtnCloseClicked();
    // Takes the console out of its parent onto its screen in full screen, or puts it back; the
    // argument is not used.
    void toggleFullScreen(QWidget *videoWidget = nullptr);
    // After any leave of full screen: the camera is closed and opened again (not while recording).
    void handleFullScreenExit();

protected:
    // ---- capture ----
    // ---- view ----
    void paintEvent(QPaintEvent *event) override;
    // A new size makes the picture's rectangle be computed again and stretches the OpenGL surface.
    void resizeEvent(QResizeEvent *event) override;
    // ---- input ----
    // While keys go out, the program's shortcuts (its menu bar's mnemonics, Alt alone) leave them
    // to the console.
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void changeEvent(QEvent *event) override;
    // ---- device link ----
    // ---- chrome ----
    // A change of the console's place hides the popups.
    void moveEvent(QMoveEvent *event) override;
    // Re-places the chrome and takes the focus.
    void showEvent(QShowEvent *event) override;

private:
    // ---- capture ----
    void openInitialCamera();
    void openPendingCameraAfterPermission();
    void restartVideoInputsDebounce();
    // Forgets the current device and waits for the one of that identity (see loseMainCamera).
    void awaitLostDevice(const QByteArray &identity);
    // The device of that identity is no longer shown or awaited: a port it lost is not opened
    // again when it comes back.
    void forgetLostPortOfDeviceLeft(const QByteArray &identity);
    void onOpenCameraPermissionResult(PlatformConsent::Status status);
    void showCameraPermissionDialog();
    // Frame path: presentation by the OpenGL surface or by the painter after a pool conversion.
    void markValidVideoFrameForAudio();
    // videoResolution and the picture's shape (aspectRatioChanged) after the frame's size.
    void followFrameSize(const QSize &size);
    void presentVideoFrame(const QVideoFrame &frame);
    void ensureVideoGlSurface();
    // With the OpenGL path on, a hidden surface made with the console, so that its window is
    // OpenGL-capable before it is shown: a surface made later makes Qt recreate the native window.
    void prepareVideoGlSurface();
    void hideVideoGlSurface();   // kept for the next frame of the OpenGL path
    void releaseVideoGlSurface();
    void kickAsyncFrameDecode(const QVideoFrame &frame);
    void startAsyncFrameDecodeWorker();
    void onFrameDecoded(const QImage &image, const QSize &frameSize, int serial, int generation, bool presented);
    // The platform's frame window, when asked for and there is one; follows the console's place,
    // visibility and child widgets.
    std::shared_ptr<NativeFrameWindow> nativeFrameWindow();
    void syncNativeFrameWindow();
    void countPaintedFrame();
    void advanceDecodeGeneration();   // every change of decodeGeneration goes through here
    void scheduleVideoPaintUpdate();
    void logRenderReport(const QVideoFrame &frame) const;
    // Black-border check on the pool; one at a time.
    bool scheduleJpegBorderCheckAsync(const QVideoFrame &frame);
    void onBorderCheckFinished(const image_blank_info &info, int rc, bool accepted, const QByteArray &deviceId);
    // Sound: teardown of each side, the stream watch, the pump and the close's share.
    void detachCaptureSessionAudioInput();
    void attachSessionAudioInput();
    void detachCaptureSessionAudioOutput();
    void startAudioStreamWatch();
    void stopAudioStreamWatch();
    bool startAudioCapture(const QAudioDevice &input, const QAudioFormat &format, quint64 generation);
    void startAudioPlayback(const QAudioFormat &format, quint64 generation);
    void pumpAudio(quint64 generation);
    bool recordsPassthroughSound() const;   // a recording takes the sound pumpAudio reads
    void playAudio(const QByteArray &data);
    void releaseAudioForCameraClose();
    void releaseAudioStreams();
    void releaseDeadSoundInput();
    void releaseDeadSoundInputLater(quint64 generation);
    bool soundInputListed() const;
    // Looks every so often for the paired input gone or back, or, with none paired, one listed late.
    void startSoundInputWatch();
    void onAudioInputsChanged();
    // Recording and snapshots.
    void performScreenshotSave();
    void beginScreenRecordingFromUvc();
    void ensureMediaRecorder();
    void stopMediaRecorder();
    // The save step owns tempFile: a camera close while its dialogs are open leaves it alone.
    void finalizeRecordingSaveToDisk(const QString &tempFile);
    bool recordingLacksSound(const QString &file);
    static bool hasRecordedContent(const QString &file, bool cutShort);
    void cleanupRecordingUi();
    void autoStopRecording();
    // Detaches the recorder and deletes it, later when this runs inside one of its signals.
    void retireMediaRecorder(bool fromItsOwnSignal);
    // Stops a running recording and keeps its file, telling where (the close's share).
    void stopRecordingForCameraClose();
    QString finishRecordingAndKeep();   // where the recording went; empty when nothing was kept
    void tellRecordingKept(const QString &where);
    QString keepRecordingInVideos(const QString &file);
    QString recordingFileName() const;
    // Open sequence.
    static QCameraDevice findVideoInput(const QByteArray &id);
    bool isHealthyStreamOf(const QByteArray &id) const;
    void wireNewCamera(const QCameraDevice &device);
    void attachStartedCamera();
    void requestCameraPermissionForOpen();
    void onCameraActiveChanged(bool active);
    void connectStartupSerialLink(const QByteArray &id);
    void negotiateCaptureFormat(const QCameraDevice &device);
    // Capture size and negotiated rate into the main window's status labels.
    void writeCaptureStatusReport();
    // Resolution check.
    void checkAndSwitchToMaxResolution();   // each timeout of resolutionCheckTimer
    QSize getMaxSupportedResolution();
    bool switchToResolution(const QSize &target);
    void startResolutionCheck();
    void stopResolutionCheck();

    // ---- view ----
    // ---- input ----
    // The input gate over the application's state, the console's input flag, the device key and its port.
    InputGateState inputGateState() const;   // the foreground part only
    InputRefusal inputRefusal() const;
    bool captureWindowKey(QKeyEvent *event);
    bool captureApplicationKey(QKeyEvent *event);
    void typeKey(int key);
    void sendCtrlAltDelSequence();
    // The status message for a key refused because the link is down, once until it is back.
    void announceKeyRefusedWhileLinkDown();
    // A release refused for want of a device or link: the key leaves the frame state unsent.
    void forgetReleasedKey(int key);
    // Qt's key events pass the platform's key layer, made on first use; what it delivers is
    // forwarded here. True when the key was sent.
    HostKeyLayer &hostKeyLayer();
    void installKeyLayer(std::unique_ptr<HostKeyLayer> layer);
    bool forwardHostKey(const HostKeyEvent &event);
    bool forwardKeyPress(const HostKeyEvent &event);
    bool forwardKeyRelease(const HostKeyEvent &event);
    int releasedKeyOf(const HostKeyEvent &event);
    // Mouse frames without the input gate (for the releases after focus loss).
    bool writeMouseFrame(int x, int y, unsigned char buttons, unsigned char wheel);
    void flushPendingMouseMove();
    void clearPendingMouseMove();
    // After focus loss or deactivation: every key and button still down on the target goes up.
    void releaseHeldInputOnTarget();
    void releaseHeldKeysOnTarget();
    void releaseHeldMouseButtonsOnTarget();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void resumeKeyboardHookAfterActivation();
    void stopKeyboardHookOnNextTurn();
    // The console's window: its activation and state (the console's own events when it is the
    // window, else seen by the event filter).
    void handleWindowActivationChange();
    void handleWindowStateChange(const QWindowStateChangeEvent *event);
    // ---- device link ----
    QWidget *mouseControlPanel() const;
    // False when the device's row could not be written; true without a device.
    bool persistCursorCorrectionSettingForCurrentDevice(bool enabled);
    // The device report the info button asked for: the flag and the timeout timer make the state.
    DeviceInfoWait deviceInfoWait() const;
    void setDeviceInfoWait(DeviceInfoWait state);
    void discardDeviceInfoTimeout();
    bool sendDeviceInfoQueryForReport();
    void onDeviceInfoTimeout();
    DeviceUartManager *uartForParameterCommand();
    bool commandSent(bool sent, const QString &title);
    // ---- chrome ----
    void flushMouseStatusBarUpdate();
    void publishUartStatus();
    void refreshStatusLabels();
    QStatusBar *writeMainWindowStatusLabels(const QString &size, const QString &rate);
    // The tool panel and the switch, built once by the constructor in this order.
    void initFlowPanel();
    void setupUI();
    void setupConnections();
    void initFlowStyle();
    QPushButton *makeFlowPanelButton(const QString &name, const QString &iconFile, const QString &toolTip,
                                     QPushButton *button);
    void addRecordButtonColumn(QWidget *row, QPushButton *button);
    void connectPlaceholderButtons();
    void setupToolSwitchButtonIcon();
    void handleUartConfigLoaded();
    void hideFlowPanelFromCancel();
    void onFullscreenButtonClicked();
    // The switch's anchor: stored as fractions of the console's size under "OrbelVideo".
    void loadToolSwitchRelativePosition();
    void saveToolSwitchRelativePosition();
    void storeToolSwitchAnchor();
    void applyToolSwitchPosition();
    void positionToolSwitchClamped(const QPoint &p);
    void positionFlowPanelAtToolSwitchAnchor();
    void positionFlowPanelClamped(const QPoint &p);
    // Sizes the panel to its contents (the recording seconds shown or gone), kept inside the console.
    void fitFlowPanel();
    void syncToolSwitchAnchorFromFlowPanel();
    QPoint flowPanelTopLeftForDrag() const;
    // The tool switch's press, drag and release (the event filter's first job); true consumes.
    bool handleToolSwitchEvent(QEvent *event);
    // Keeps the panel, the switch and the overlay above the OpenGL surface.
    void raiseVideoChrome();
    // Full screen.
    int chooseFullScreenScreen() const;
    void enterFullScreen();
    void leaveFullScreen();
    void returnFromFullScreen();
    void restoreFocusAfterFullScreen();
    void returnAfterOutsideFullScreenExit();
    void updateFlowPanelAfterFullScreen(const char *log);
    // Popups: where one opens under the panel (global), the console's chrome after a change of
    // size or show, and the clean-up at destruction.
    PopupPlacement popupPlacementUnderFlowPanel(int popupWidth) const;
    void updateChildWidgetsPosition();
    void cleanupPopupWindows();
    // The 30-second resource report.
    void monitorMemoryUsage();
    void performMemoryCleanup();
    void forceGarbageCollection();
    void optimizeWindowsRendering();

    // ---- capture ----
    // Multimedia objects have no Qt parent; the console owns them.
    std::unique_ptr<QMediaCaptureSession> m_captureSession;
    std::unique_ptr<QVideoSink> m_videoSink;
    std::unique_ptr<QCamera> m_camera;   // from openCamera to closeCamera
    bool cameraActive = false;
    bool releaseGlOnClose = true;   // closeUart of the last closeCamera
    QSize videoResolution{-1, -1};
    QSize toldFrameSize;   // of the last aspectRatioChanged, whichever camera's frame it was
    double videoFps = 0.0;
    QByteArray pendingPermissionCameraId;   // chosen while camera consent was undetermined
    bool cameraPermissionDialogVisible = false;
    bool multiSameDisplay = false;   // app setting multi_same_display is "1"
    QMediaDevices *mediaDevices = nullptr;
    QTimer *videoInputsDebounceTimer = nullptr;
    QElapsedTimer constructionClock;
    // Frames (GUI thread only; the pool jobs get copies and the shared decodeState).
    QElapsedTimer lastFrameTimer;   // restarted by every accepted frame
    qint64 lastFrameMs = 0;         // ms since the epoch of the latest accepted frame
    QVideoFrame lastVideoFrame;
    int frameSerial = 0;
    int decodedFrameSerial = -1;
    QImage decodedImage;              // converted at the size it is drawn at
    QSize decodedFrameSize;           // size of the frame decodedImage came from
    QVideoFrame pendingDecodeFrame;   // newest frame waiting for conversion
    bool decodeBusy = false;
    int decodeGeneration = 0;
    std::shared_ptr<FrameDecodeState> decodeState;   // mirrors decodeGeneration for the jobs
    bool paintUpdateScheduled = false;
    VideoGlSurface *videoGlSurface = nullptr;   // child, made on the first frame of the OpenGL path
    bool glSurfaceShown = false;
    std::shared_ptr<NativeFrameWindow> frameWindow;
    QRect frameWindowGeometry;
    QList<QRect> frameWindowHoles;
    bool frameWindowShown = false;
    bool frameWindowUnavailable = false;   // the platform has none: asked once
    bool useAvfCapture = false;
    QImage avfImage;   // AVFoundation picture; takes precedence when not null
    mutable QRect displayRectCache;
    mutable bool displayRectCacheValid = false;
    mutable QSize displayRectCacheContent;                        // the picture size displayRectCache was made for
    int fpsFrameCount = 0;                                        // frames painted in the current frame-rate window
    QDateTime fpsWindowStart = QDateTime::currentDateTimeUtc();   // UTC: no time-zone lookup per frame
    double measuredFps = 0.0;
    PaintedFrameWindow paintedWindow;       // what the status bar's size and rate follow
    QElapsedTimer paintClock;               // its clock, from construction
    QTimer *statusRefreshTimer = nullptr;   // the status texts follow a stream that stops
    quint64 paintedFrames = 0;              // distinct frames painted (painter or OpenGL surface), never reset
    int paintedFrameSerial = -1;
    QElapsedTimer lastVideoPaint;   // spaces the coalesced repaints at the screen's rate
    // Black borders
    image_blank_info image_info;   // last accepted measurement
    bool cursorCorrectionEnabled = false;
    bool forceBorderCheck = false;   // measure on the next landscape frame
    bool borderCheckBusy = false;
    // Sound
    // The chosen input; attached to the session only for Qt's recorder (the own recorder takes the
    // passthrough's sound: one capture stream of the input, not two).
    std::unique_ptr<QAudioInput> m_audioInput;
    std::unique_ptr<QAudioOutput> m_audioOutput;   // never made: the session plays nothing itself
    std::unique_ptr<QAudioSource> m_audioSource;   // pull-mode capture from the paired input
    std::unique_ptr<QAudioSink> m_audioSink;       // push-mode playback on the default output
    // Owned by m_audioSource / m_audioSink, which delete them when the sound server goes.
    QPointer<QIODevice> m_audioSourceIo;
    QPointer<QIODevice> m_audioSinkIo;
    QByteArray m_audioInputId;          // the paired input, watched while the camera is open
    qint64 audioSinkWritten = 0;        // bytes written to m_audioSink since it started
    qint64 audioSinkPrimedUSecs = 0;    // its processedUSecs when last primed: plays once past
    quint64 audioSetupGeneration = 0;   // callbacks of an older pairing or close do nothing
    bool audioPassthroughActive = false;
    quint64 audioUnderruns = 0;   // the speaker ran dry, over the life of the console
    QTimer *audioStreamWatchTimer = nullptr;
    QTimer *soundInputWatchTimer = nullptr;   // looks for the paired input gone or back
    // Recording
    std::unique_ptr<RecorderBackend> m_mediaRecorder;   // see platform/media/recorder_backend.h
    QString recordTempFilePath;                         // inside a private temporary folder
    QElapsedTimer recordClock;
    bool isRecording = false;
    bool saveRecordingOnStop = false;
    bool discardRecordingOnStop = false;
    bool recordingAutoStopped = false;
    bool recordingWithSound = false;     // the recording was started with the device's sound
    QAudioFormat recordingSoundFormat;   // of the sound handed to the own recorder since its start
    QString recordingWriteError;         // an error cut the recording short; what was written is kept
    bool tearingDown = false;            // in the destructor: a kept recording is told by the log alone
    bool recordBlinkPhase = false;
    QTimer *recordBlinkTimer = nullptr;      // 500 ms
    QTimer *recordElapsedTimer = nullptr;    // 100 ms, precise
    QTimer *recordAutoStopTimer = nullptr;   // single shot, the recording limit
    // Resolution check: 15000 ms, 30000 ms once the running size is close to the best.
    QTimer *resolutionCheckTimer = nullptr;
    bool autoResolutionSwitch = true;
    int resolutionSwitchCount = 0;
    int maxResolutionSwitches = 3;

    // ---- view ----
    bool fullScreenActive = false;              // the console is in its own full-screen mode
    QWidget *fullScreenSavedParent = nullptr;   // parent and geometry kept while in full screen
    QRect fullScreenSavedGeometry;
    bool fullScreenLeaving = false;   // toggleFullScreen is leaving; its own state change restores nothing
    // ---- input ----
    std::unique_ptr<HostKeyLayer> keyLayer;
    QHash<quint32, int> sentKeysByScanCode;   // the key value each held key's press went out as
    int lastMouseTargetX = -1;                // latest mouse position in target pixels
    int lastMouseTargetY = -1;
    bool appActiveAndFocused = true;
    bool keyCaptureEnabled = true;             // the event filter captures shortcuts sent to the application
    bool systemHookActive = false;             // the console started the keyboard hook and has not stopped it
    bool accessibilityDialogShown = false;     // re-entry guard of the accessibility box
    int coordMode = 0;                         // CoordMode of the mouse frames
    QTimer *mouseThrottleTimer = nullptr;      // single shot: sends the pending move
    QTimer *mouseStatusFlushTimer = nullptr;   // single shot, 33 ms: the mouse status text
    QPoint lastSentMousePos{-1, -1};           // position the throttle sent last
    QPoint pendingMousePos{-1, -1};            // newest move not sent yet
    unsigned char pendingMouseButtons = 0;     // buttons held during that move
    bool mouseMovePending = false;
    bool mouseThrottleEnabled = true;
    int mouseThrottleInterval = 3;   // ms; 1 once constructed
    int mouseMinDistance = 0;        // only logged
    unsigned char wheelStep = 1;
    unsigned char lastSentMouseButtons = 0;   // buttons of the last mouse frame that went out
    // ---- device link ----
    int uartProtocol = 0;                             // 0 CH9329, 1 the device's own protocol
    DeviceUartManager *infoSignalManager = nullptr;   // the manager whose replies reach the console
    bool linkDownKeyShown = false;                    // a key refused while the link is down was announced
    QString m_mousePrevPort;                          // port and rate noted when the Mouse Control panel opens
    int m_mousePrevBaud = 0;
    bool deviceInfoReportPending = false;       // the info button awaits a report to show
    QElapsedTimer commandResultClock;           // since a command's result was last posted
    QTimer *deviceInfoTimeoutTimer = nullptr;   // the 4000 ms wait for that report; null when none
    QMetaObject::Connection deviceInfoTimeoutConnection;
    // ---- chrome ----
    QLabel *watermarkLabel = nullptr;   // the debug overlay line
    bool watermarkEnabled = false;
    QString lastCalcText;   // last texts of calcChanged, mouseChanged, uartStatusChanged
    QString lastMouseText;
    QString lastUartText;
    QElapsedTimer uartCheckClock;   // since the link text was last recomputed
    QString lastSizeText;           // last texts written into the two status labels
    QString lastRateText;
    QElapsedTimer labelRefreshClock;
    // The record button and its red seconds label; null until the tool panel makes them.
    QPushButton *btnRecord = nullptr;
    QLabel *recordElapsedLabel = nullptr;
    QIcon recordIconNormal;
    QIcon recordIconGreen;
    // The floating tool panel and the tool switch.
    QWidget *flowPanel = nullptr;   // null after cleanupPopupWindows
    FlowPanelDragHandle *flowDragHandle = nullptr;
    QWidget *keyboardAnchor = nullptr;   // 2 px strip under the button row
    bool flowEnabled = true;             // activation and window changes may show the panel again
    bool flowPanelVisible = false;       // the panel is meant to show; the switch is hidden meanwhile
    QPushButton *btnToolSwitch = nullptr;
    double toolSwitchRelX = 0.5;   // the switch's anchor as fractions of the console's size
    double toolSwitchRelY = 0.0;
    bool toolSwitchHasCustomPos = false;
    bool toolSwitchDragging = false;
    QPoint toolSwitchPressPos;              // in the switch's coordinates
    QPoint toolSwitchGrabOffset;            // switch position minus cursor, in the console's coordinates
    QPushButton *btnFullscreen = nullptr;   // made with the console, taken into the panel
    QPushButton *btnKeyboard = nullptr;     // made with the console, taken into the panel
    QPushButton *btnMultiWindow = nullptr;
    QPushButton *btnUdiskSwitch = nullptr;
    // The popups (the Mouse Control panel and the on-screen keyboard), made on first use.
    mouse *mouseControl = nullptr;
    NewSoftKeyboard *softKeyboard = nullptr;
};
