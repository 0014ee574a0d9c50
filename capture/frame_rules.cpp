/*
 * Decides, frame by frame, when to look for black borders, where the picture goes, and what rate
 * and size to report. The free functions hold no state: the frame counter and the rectangle cache
 * belong to the caller and are changed through references. PaintedFrameWindow keeps its own state,
 * updated by framePainted and read against the caller's clock, so all times must come from the
 * same millisecond clock.
 */
#include "capture/frame_rules.h"

#include <algorithm>

bool isLandscapeFrame(const QSize &frameSize)
{
    return frameSize.width() > frameSize.height();
}

bool isBorderKnown(int top, int left, int bottom, int right)
{
    return top > 0 || left > 0 || bottom > 0 || right > 0;
}

int borderCheckPeriod(bool borderKnown)
{
    return borderKnown ? 1800 : 90;
}

bool isBorderCheckFrameDue(quint64 k, bool borderKnown)
{
    return k == 0 || (k + 1) % quint64(borderCheckPeriod(borderKnown)) == 0;
}

BorderCheckCadenceStep advanceBorderCheckCadence(quint64 &landscapeFrameCounter, const QSize &frameSize,
                                                 bool borderKnown, bool cursorCorrectionEnabled, bool forceBorderCheck)
{
    BorderCheckCadenceStep step;
    if (!isLandscapeFrame(frameSize))
        return step;
    // The old value is used, so the first landscape frame is 0 and due at once; with period 90 the
    // next are 89 and 179.
    const quint64 k = landscapeFrameCounter++;
    step.counted = true;
    step.due = isBorderCheckFrameDue(k, borderKnown);
    // Forcing skips the cadence, not the landscape test above or the correction switch.
    step.requestCheck = cursorCorrectionEnabled && (step.due || forceBorderCheck);
    return step;
}

bool shouldStartBorderCheck(bool cursorCorrectionEnabled, bool borderCheckBusy, bool frameValid)
{
    return cursorCorrectionEnabled && !borderCheckBusy && frameValid;
}

QSize videoContentSizeForLayout(const QSize &avfImageSize, const QSize &videoResolution, const QSize &decodedImageSize,
                                const QSize &lastFrameSize)
{
    if (!avfImageSize.isEmpty())
        return avfImageSize;
    if (videoResolution.width() >= 1 && videoResolution.height() >= 1)
        return videoResolution;
    if (!decodedImageSize.isEmpty())
        return decodedImageSize;
    // isValid accepts 0 x 0, unlike the tests above; fitVideoDisplayRect then gives the whole
    // widget.
    if (lastFrameSize.isValid())
        return lastFrameSize;
    return QSize(-1, -1);
}

QRect fitVideoDisplayRect(const QSize &contentSize, const QSize &widgetSize)
{
    const int W = widgetSize.width();
    const int H = widgetSize.height();
    const int iw = contentSize.width();
    const int ih = contentSize.height();
    if (iw < 1 || ih < 1 || W < 1 || H < 1)
        return QRect(0, 0, W, H);
    // The smaller ratio keeps both sides inside: 1280 x 720 in 640 x 480 gives 0.5, so 640 x 360
    // at (0, 60).
    const double scale = std::min(double(W) / iw, double(H) / ih);
    const int dw = int(scale * iw);
    const int dh = int(scale * ih);
    return QRect((W - dw) / 2, (H - dh) / 2, dw, dh);
}

QRect cachedVideoDisplayRect(QRect &cache, bool &cacheValid, const QSize &contentSize, const QSize &widgetSize)
{
    // The sizes are ignored while the cache is valid, so the caller must clear cacheValid when
    // either changes.
    if (!cacheValid) {
        cache = fitVideoDisplayRect(contentSize, widgetSize);
        cacheValid = true;
    }
    return cache;
}

void PaintedFrameWindow::framePainted(qint64 nowMs, const QSize &size)
{
    if (!m_painted || nowMs - m_windowStartMs > 2 * kWindowMs) {
        // First frame, or after a pause: the rate starts again from this frame.
        m_windowStartMs = nowMs;
        m_framesInWindow = 0;
        m_rate = 0.0;
    } else if (nowMs - m_windowStartMs >= kWindowMs) {
        // The frame closing a window counts in the next one: at 40 ms spacing, frames 0 to 960
        // make 25, and the one at 1000 sets the rate to 25.
        m_rate = m_framesInWindow * 1000.0 / double(nowMs - m_windowStartMs);
        m_windowStartMs = nowMs;
        m_framesInWindow = 0;
    }
    ++m_framesInWindow;
    m_painted = true;
    m_lastPaintMs = nowMs;
    m_size = size;
}

double PaintedFrameWindow::rate(qint64 nowMs) const
{
    return isFresh(nowMs) ? m_rate : 0.0;
}

QSize PaintedFrameWindow::size(qint64 nowMs) const
{
    return isFresh(nowMs) ? m_size : QSize();
}
