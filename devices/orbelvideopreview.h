#pragma once
// One tile of the device window's preview grid: its own camera, capture session and sink,
// independent of the console's, showing one capture device at a low cost (a light format, at
// most one repaint per 100 ms, the picture scaled and converted on a pool thread straight to its
// painted size). The grid opens and closes it, covers it with the main-occupied placeholder and asks
// whether it streams. GUI thread only (the conversion job works on its own copy of the frame).

#include <QByteArray>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QWidget>

#include <memory>

class QCamera;
class QFrame;
class QLabel;
class QMediaCaptureSession;
class QTimer;
class QVideoFrame;
class QVideoSink;
struct PreviewConversionLink;

class OrbelVideoPreview : public QWidget
{
    Q_OBJECT
    // Tests and benchmarks reach the tile's counters and parts through this class.
    friend class OrbelVideoPreviewTestAccess;

public:
    OrbelVideoPreview(int index, QWidget *parent);
    ~OrbelVideoPreview() override;

    // Keeps a running stream of the same camera (unless forced), restarts a stopped one, or
    // rebuilds camera and session; the format is chosen and set before the camera streams.
    void openCamera(const QCameraDevice &device, bool force);
    // An empty or unknown id closes the tile.
    void openCamera(const QByteArray &id, bool force);
    void closeCamera();
    void setMainOccupiedPlaceholder(bool on);
    bool isPreviewStreaming() const;
    // Streaming with a frame at most maxAgeMs old.
    bool isPreviewStreamHealthy(qint64 maxAgeMs) const;
    // Green border at 0, 180 and 360 ms, the normal chrome from 540 ms.
    void flashGreenBorderHint();
    void applyNormalChrome();
    void attachPreviewSession();
    void detachPreviewSession();
    void suspendVideoSurface();
    QWidget *videoInteractionTarget() const;
    // Id of the camera opened last; empty while closed.
    QByteArray boundCameraId() const { return boundId; }

    // Which of the device's formats the tile asks for; null: the camera's default.
    static QCameraFormat choosePreviewCameraFormat(const QCameraDevice &device);

signals:
    void zoomRequested(int slotIndex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onPreviewVideoFrame(const QVideoFrame &frame);
    void startConversion(const QVideoFrame &frame);
    void showConvertedImage(const QImage &image, quint64 generation);
    void startCamera(bool restartOnly, const QCameraDevice &device);
    void hideVideoLabel();
    void onFlashTick();

    int slotIndex;
    QFrame *previewSurface = nullptr;
    QLabel *videoLabel = nullptr;
    std::unique_ptr<QVideoSink> videoSink;
    qint64 lastRenderMs = 0;
    QLabel *placeholderLabel = nullptr;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QMediaCaptureSession> captureSession;
    QByteArray boundId;
    qint64 lastFrameMs = 0;
    QTimer *flashTimer = nullptr;
    int flashTick = 0;
    // The conversion job: one in flight; a result of an older generation (before a close or the
    // placeholder) is dropped.
    std::shared_ptr<PreviewConversionLink> conversionLink;
    bool conversionBusy = false;
    quint64 frameGeneration = 0;
    quint64 stampedFrames = 0;   // valid frames of an active camera
    quint64 paintedFrames = 0;   // pictures put on the label
};
