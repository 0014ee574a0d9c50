/*
 * Keeps a private copy of the latest frame and draws it through YUV to RGB shaders. setVideoFrame
 * maps the frame, storePlanes copies its bytes and layout under frameMutex, and a repaint is
 * scheduled. paintGL takes the same mutex, places the quad, uploads the planes as textures and
 * draws with the program that fits pixelFormat. initializeGL creates the GL objects, and glReady
 * decides whether painting, resizing and cleanup may touch them. Clearing a frame only resets its
 * description; the plane buffers stay.
 */
#include "capture/videogl_surface.h"
#include "capture/capture_log.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// Positions arrive in clip space from fillQuad, so no matrix is needed. Locations 0 and 1 must
// match the attribute indices set there.
const char *const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main()
{
    v_uv = a_uv;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
)";

// Full-range BT.601; the top of the quad shows the first row of the frame.
const char *const kFragmentHead = R"(#version 330 core
in vec2 v_uv;
out vec4 fragColor;
vec4 yuvToRgb(float y, float u, float v)
{
    float du = u - 0.5;
    float dv = v - 0.5;
    return vec4(y + 1.402 * dv, y - 0.344136 * du - 0.714136 * dv, y + 1.772 * du, 1.0);
}
vec2 frameCoord()
{
    return vec2(v_uv.x, 1.0 - v_uv.y);
}
)";

// Both planes are sampled at the same normalized coordinate, so the half-size chroma plane needs
// no scaling of its own.
const char *const kNv12Body = R"(
uniform sampler2D texY;
uniform sampler2D texUV;
void main()
{
    vec2 tc = frameCoord();
    vec2 uv = texture(texUV, tc).rg;
    fragColor = yuvToRgb(texture(texY, tc).r, uv.r, uv.g);
}
)";

// A texel holds two pixels; the luma channel is chosen by the parity of the pixel column. The
// channel order of the packed format comes in as macros (YUYV: Y0 U Y1 V, UYVY: U Y0 V Y1).
const char *const kPackedBody = R"(
uniform sampler2D packedTex;
uniform int imageWidth;
void main()
{
    vec2 tc = frameCoord();
    float xi = floor(tc.x * float(imageWidth));
    vec4 t = texture(packedTex, vec2((xi + 0.5) / float(imageWidth), tc.y));
    float y = mod(xi, 2.0) < 0.5 ? t.Y_EVEN : t.Y_ODD;
    fragColor = yuvToRgb(y, t.U, t.V);
}
)";
// A texel's four bytes arrive as r, g, b and a. In YUYV, pixel column 5 falls in texel 2 and is
// odd, so its luma is that texel's b.
const char *const kYuyvChannels = "#define Y_EVEN r\n#define Y_ODD b\n#define U g\n#define V a\n";
const char *const kUyvyChannels = "#define Y_EVEN g\n#define Y_ODD a\n#define U r\n#define V b\n";

// Two triangles sharing the diagonal from corner 0 to corner 2, in the corner order of fillQuad:
// bottom left, bottom right, top right, top left.
const GLuint kQuadIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr GLsizei kVertexStride = 4 * sizeof(GLfloat);

// Reuses the buffer while the size stays the same, so a steady stream does not reallocate for each
// frame.
void copyPlane(QByteArray &target, const uchar *source, qsizetype size)
{
    if (target.size() != size)
        target.resize(size);
    std::memcpy(target.data(), source, size_t(size));
}

}   // namespace

VideoGlSurface::VideoGlSurface(QWidget *parent)
    : QOpenGLWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The old picture is not kept between paints, so paintGL has to clear and redraw the whole
    // surface.
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    // The format must be set before the widget creates its context.
    setFormat(requiredFormat());
}

VideoGlSurface::~VideoGlSurface()
{
    // Textures and buffers live in the context's share group, which outlives this widget.
    const bool current = context() && glReady;
    // GL names can be deleted only with a context current. Without glReady none were generated and
    // the 3.3 functions are unresolved, so that part is skipped.
    if (current)
        makeCurrent();
    delete uyvyProgram;
    delete yuyvProgram;
    delete nv12Program;
    if (current) {
        const GLuint textures[2] = {textureY, textureUV};
        const GLuint buffers[2] = {vbo, ebo};
        glDeleteTextures(2, textures);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vao);
        doneCurrent();
    }
}

bool VideoGlSurface::canFastUpload(QVideoFrameFormat::PixelFormat format)
{
    // A format added here also needs its plane sizes in storePlanes and a draw case in paintGL.
    return format == QVideoFrameFormat::Format_UYVY || format == QVideoFrameFormat::Format_YUYV
        || format == QVideoFrameFormat::Format_NV12;
}

QSurfaceFormat VideoGlSurface::requiredFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // Compares major, then minor: 2.0 is raised to 3.3 core, while 4.1 keeps its version and
    // profile.
    if (format.version() < qMakePair(3, 3)) {
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
    }
    return format;
}

void VideoGlSurface::setVideoFrame(const QVideoFrame &frame)
{
    if (!frame.isValid()) {
        clearFrame(false);
        scheduleRepaint();
        return;
    }
    // map() is not const, so a second handle to the same frame data is mapped.
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly)) {
        clearFrame(true);
        scheduleRepaint();
        return;
    }
    if (!storePlanes(mapped))
        clearFrame(false);
    // The bytes are copied by now, so the camera buffer can be released before the paint.
    mapped.unmap();
    scheduleRepaint();
}

void VideoGlSurface::clearFrame(bool keepSize)
{
    QMutexLocker locker(&frameMutex);
    // Format 0 alone makes paintGL stop after the black clear. storedFrames is left as it is, so a
    // cleared surface does not count as a new frame.
    pixelFormat = 0;
    if (!keepSize) {
        frameWidth = 0;
        frameHeight = 0;
    }
}

bool VideoGlSurface::storePlanes(const QVideoFrame &mapped)
{
    const QVideoFrameFormat::PixelFormat format = mapped.pixelFormat();
    if (!canFastUpload(format))
        return false;
    const bool nv12 = format == QVideoFrameFormat::Format_NV12;
    const int width = mapped.width();
    const int height = mapped.height();
    const int bytesPerLine0 = mapped.bytesPerLine(0);
    const int bytesPerLine1 = nv12 ? mapped.bytesPerLine(1) : 0;
    // Sizes follow the stride, padding included: NV12 at 1920x1080 with a stride of 2048 takes
    // 2048 * 1080 = 2211840 bytes of luma and 2048 * 540 = 1105920 of chroma.
    const qsizetype size0 = qsizetype(bytesPerLine0) * height;
    const qsizetype size1 = qsizetype(bytesPerLine1) * (height / 2);
    // A frame one pixel wide has no whole texel (packed) or chroma column (NV12) to sample:
    // an empty texture would read back as a constant, not as black.
    if (size0 < 1 || (nv12 && size1 < 1) || width / 2 < 1)
        return false;

    // Held until the planes and all the fields describing them are set, so a paint cannot pair new
    // bytes with an old size or stride.
    QMutexLocker locker(&frameMutex);
    copyPlane(plane0, mapped.bits(0), size0);
    if (nv12)
        copyPlane(plane1, mapped.bits(1), size1);
    else
        plane1.clear();
    pixelFormat = format;
    frameWidth = width;
    frameHeight = height;
    stride0 = bytesPerLine0;
    stride1 = bytesPerLine1;
    storedFrames += 1;
    return true;
}

void VideoGlSurface::scheduleRepaint()
{
    // QWidget::update() belongs to the widget's thread; a frame handed over elsewhere queues it.
    if (QThread::currentThread() == thread())
        update();
    else
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
}

void VideoGlSurface::initializeGL()
{
    // On failure the function pointers of the base class must not be called; paintGL then clears
    // through the context's basic functions.
    glReady = initializeOpenGLFunctions();
    if (!glReady) {
        qCWarning(zvCapture).noquote() << "[VideoGlSurface] OpenGL 3.3 core functions unavailable, context version"
                                       << QString("%1.%2").arg(format().majorVersion()).arg(format().minorVersion());
        return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ebo);
    glGenTextures(1, &textureY);
    glGenTextures(1, &textureUV);

    // Qt can call initializeGL again with a new context, for example after a move to another
    // window, so programs from an earlier call are deleted first.
    delete nv12Program;
    nv12Program = buildProgram(kNv12Body, "[VideoGlSurface] NV12 shader:");
    delete yuyvProgram;
    yuyvProgram = buildProgram(QByteArray(kYuyvChannels) + kPackedBody, "[VideoGlSurface] YUYV shader:");
    delete uyvyProgram;
    uyvyProgram = buildProgram(QByteArray(kUyvyChannels) + kPackedBody, "[VideoGlSurface] UYVY shader:");

    // The index buffer binding is vertex-array state, so the quad's array holds it while filling.
    glBindVertexArray(vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
    // The vertex array is still bound, so this removes the index buffer from it; fillQuad
    // therefore binds ebo again before each draw.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

QOpenGLShaderProgram *VideoGlSurface::buildProgram(const QByteArray &fragmentBody, const char *warningTag)
{
    auto *program = new QOpenGLShaderProgram;
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    // The head goes first because #version must precede the channel macros and the body.
    program->addShaderFromSourceCode(QOpenGLShader::Fragment, QByteArray(kFragmentHead) + fragmentBody);
    // A program that failed to link is still returned; the draw methods test isLinked and leave
    // the surface black.
    if (!program->link())
        qCWarning(zvCapture).noquote() << warningTag << program->log();
    return program;
}

void VideoGlSurface::resizeGL(int w, int h)
{
    // At least 1, because fillQuad divides by both.
    viewportWidth = std::max(w, 1);
    viewportHeight = std::max(h, 1);
    if (glReady)
        glViewport(0, 0, viewportWidth, viewportHeight);
}

void VideoGlSurface::paintGL()
{
    if (!glReady) {
        QOpenGLFunctions *f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    // Held through the upload, which reads the plane buffers directly; a setVideoFrame on another
    // thread waits for it.
    QMutexLocker locker(&frameMutex);
    if (frameWidth < 1 || frameHeight < 1 || pixelFormat == 0)
        return;
    fillQuad();
    switch (pixelFormat) {
    case QVideoFrameFormat::Format_NV12: drawNv12(); break;
    case QVideoFrameFormat::Format_YUYV: drawPacked(yuyvProgram); break;
    case QVideoFrameFormat::Format_UYVY: drawPacked(uyvyProgram); break;
    default: break;
    }
    glBindVertexArray(0);
    // A repaint after a resize finds equal counts and reports nothing. Two frames stored between
    // paints are reported once.
    const bool newFrame = storedFrames != shownFrames;
    shownFrames = storedFrames;
    // Released before the handler runs: QMutex is not recursive, so a handler that calls
    // setVideoFrame would deadlock.
    locker.unlock();
    if (newFrame && framePainted)
        framePainted();
}

// The picture centred with its aspect kept, not snapped to whole pixels.
void VideoGlSurface::fillQuad()
{
    // A 1920x1080 frame in a 1280x800 viewport gets min(0.667, 0.741) and becomes 1280x720. That
    // puts left at -1, bottom at 80 / 800 - 1 = -0.9 and top at 0.9.
    const double scale = std::min(double(viewportWidth) / frameWidth, double(viewportHeight) / frameHeight);
    const float vw = float(viewportWidth);
    const float vh = float(viewportHeight);
    const float dw = float(frameWidth * scale);
    const float dh = float(frameHeight * scale);
    const float left = (vw - dw) / vw - 1.0f;
    const float bottom = (vh - dh) / vh - 1.0f;
    const float right = left + 2.0f * dw / vw;
    const float top = bottom + 2.0f * dh / vh;
    // Each corner is x, y, u, v. v is 0 at the bottom, which frameCoord turns round so that row 0
    // is on top.
    const GLfloat vertices[16] = {left, bottom, 0, 0, right, bottom, 1, 0, right, top, 1, 1, left, top, 0, 1};

    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void *>(2 * sizeof(GLfloat)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
}

void VideoGlSurface::setTextureParameters()
{
    // GL's default minifying filter expects mipmaps, and with only level 0 uploaded the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void VideoGlSurface::uploadTexture(GLuint texture, GLint internalFormat, GLenum dataFormat, int width, int height,
                                   int alignment, int rowLength, const QByteArray &data)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // Counted in pixels of dataFormat, not bytes; it makes GL skip the padding at the end of each
    // row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    setTextureParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, dataFormat, GL_UNSIGNED_BYTE, data.constData());
    // Pixel store settings belong to the context, so a row length left behind would skew the next
    // upload by other code.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void VideoGlSurface::drawNv12()
{
    if (!nv12Program || !nv12Program->isLinked())
        return;
    glActiveTexture(GL_TEXTURE0);
    uploadTexture(textureY, GL_R8, GL_RED, frameWidth, frameHeight, 1, stride0, plane0);
    glActiveTexture(GL_TEXTURE1);
    // A chroma texel is two bytes, so a stride of 1920 bytes is a row length of 960.
    uploadTexture(textureUV, GL_RG8, GL_RG, frameWidth / 2, frameHeight / 2, 1, stride1 / 2, plane1);
    nv12Program->bind();
    // A sampler uniform takes the texture unit's number, not the texture's name.
    nv12Program->setUniformValue("texY", 0);
    nv12Program->setUniformValue("texUV", 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textureY);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textureUV);
    drawElements(nv12Program);
}

void VideoGlSurface::drawPacked(QOpenGLShaderProgram *program)
{
    if (!program || !program->isLinked())
        return;
    glActiveTexture(GL_TEXTURE0);
    // One RGBA texel holds two pixels in four bytes: 1280 pixels with a stride of 2560 give a
    // width and a row length of 640.
    uploadTexture(textureY, GL_RGBA, GL_RGBA, frameWidth / 2, frameHeight, 4, stride0 / 4, plane0);
    program->bind();
    program->setUniformValue("packedTex", 0);
    program->setUniformValue("imageWidth", frameWidth);
    drawElements(program);
}

void VideoGlSurface::drawElements(QOpenGLShaderProgram *program)
{
    // With an index buffer bound, the null pointer means offset 0 in that buffer.
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    program->release();
    // drawNv12 leaves unit 1 active, so unit 0 is selected again for later GL code.
    glActiveTexture(GL_TEXTURE0);
}
