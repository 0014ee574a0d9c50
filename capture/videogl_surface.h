#pragma once
// OpenGL surface of the console: shows NV12, YUYV and UYVY frames, converting YUV to RGB on the GPU.

#include <QByteArray>
#include <QMutex>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <functional>

class QOpenGLShaderProgram;

// A child widget laid over the console's whole rectangle. Mouse events pass through to the
// console. setVideoFrame copies the frame's planes under a mutex (so it may also be called from
// another thread); every paint uploads the stored planes and draws one aspect-fit quad on black.
class VideoGlSurface : public QOpenGLWidget, protected QOpenGLFunctions_3_3_Core
{
public:
    explicit VideoGlSurface(QWidget *parent = nullptr);
    ~VideoGlSurface() override;

    // True exactly for UYVY, YUYV and NV12.
    static bool canFastUpload(QVideoFrameFormat::PixelFormat format);
    // The application's default surface format, raised to OpenGL 3.3 core when it asks for less.
    // The surface uses it for its own context; on macOS set it as the default format before the
    // QApplication is created, so that every context of the window shares resources.
    static QSurfaceFormat requiredFormat();

    // Stores a copy of the frame's planes and schedules a repaint. Invalid, unmappable and
    // unsupported frames make the surface black until a usable frame arrives.
    void setVideoFrame(const QVideoFrame &frame);
    // Called on the widget's thread after a paint that showed a frame no paint showed before.
    void setFramePaintedHandler(std::function<void()> handler) { framePainted = std::move(handler); }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void clearFrame(bool keepSize);
    bool storePlanes(const QVideoFrame &mapped);
    void scheduleRepaint();
    QOpenGLShaderProgram *buildProgram(const QByteArray &fragmentSource, const char *warningTag);
    void fillQuad();
    void setTextureParameters();
    void uploadTexture(GLuint texture, GLint internalFormat, GLenum dataFormat, int width, int height, int alignment,
                       int rowLength, const QByteArray &data);
    void drawNv12();
    void drawPacked(QOpenGLShaderProgram *program);
    void drawElements(QOpenGLShaderProgram *program);

    QMutex frameMutex;
    int pixelFormat = 0;   // QVideoFrameFormat::PixelFormat of the stored frame; 0 draws nothing
    int frameWidth = 0;
    int frameHeight = 0;
    QByteArray plane0;   // Y of NV12, or the packed pixels of YUYV and UYVY
    QByteArray plane1;   // interleaved UV of NV12
    int stride0 = 0;
    int stride1 = 0;
    quint64 storedFrames = 0;   // frames stored so far; a paint that shows a new one reports it
    quint64 shownFrames = 0;
    std::function<void()> framePainted;

    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ebo = 0;
    GLuint textureY = 0;
    GLuint textureUV = 0;
    QOpenGLShaderProgram *nv12Program = nullptr;
    QOpenGLShaderProgram *yuyvProgram = nullptr;
    QOpenGLShaderProgram *uyvyProgram = nullptr;
    int viewportWidth = 1;
    int viewportHeight = 1;
    bool glReady = false;   // the context offers the OpenGL 3.3 core functions
};
