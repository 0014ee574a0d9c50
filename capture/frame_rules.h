#pragma once
// Per-frame rules of the console: when a landscape frame asks for a black-border check, and
// where the picture sits inside the console.

#include <QRect>
#include <QSize>
#include <QtGlobal>

// Landscape means wider than high.
bool isLandscapeFrame(const QSize &frameSize);
// A border is known once any measured side is greater than 0.
bool isBorderKnown(int top, int left, int bottom, int right);
// 90 while no border is known, 1800 once one is.
int borderCheckPeriod(bool borderKnown);
// The landscape frame with 0-based number k is due when k is 0 or k + 1 is a multiple of the period.
bool isBorderCheckFrameDue(quint64 k, bool borderKnown);

struct BorderCheckCadenceStep
{
    bool counted = false;        // the frame was landscape and advanced the counter
    bool due = false;            // on the cadence
    bool requestCheck = false;   // ask for a check; forceBorderCheck is cleared once one starts
};

// One frame through the cadence. landscapeFrameCounter is the process-wide count of landscape
// frames (counted whatever cursor correction says, never reset); portrait and square frames
// leave it alone and never ask for a check.
BorderCheckCadenceStep advanceBorderCheckCadence(quint64 &landscapeFrameCounter, const QSize &frameSize,
                                                 bool borderKnown, bool cursorCorrectionEnabled, bool forceBorderCheck);
// A requested check starts only with cursor correction on, no check running and a valid frame.
bool shouldStartBorderCheck(bool cursorCorrectionEnabled, bool borderCheckBusy, bool frameValid);

// The size the picture is laid out with: the AVFoundation image's (when not null), else the
// capture resolution (both sides at least 1), else the decoded image's (when not null), else the
// last frame's (pass QSize() for an invalid frame), else (-1, -1).
QSize videoContentSizeForLayout(const QSize &avfImageSize, const QSize &videoResolution, const QSize &decodedImageSize,
                                const QSize &lastFrameSize);
// Aspect fit of content into a widget of widgetSize, centred; sides truncated, spare space halved.
// The whole widget rectangle when either size has a side below 1.
QRect fitVideoDisplayRect(const QSize &contentSize, const QSize &widgetSize);
// fitVideoDisplayRect through the console's cache: a valid cache is returned as it stands.
QRect cachedVideoDisplayRect(QRect &cache, bool &cacheValid, const QSize &contentSize, const QSize &widgetSize);

// The frame rate and size the status bar shows: those of frames actually painted. The rate is
// taken over each window of kWindowMs; with no frame painted in the last window there is neither
// a rate nor a size (the stream stopped or the camera is gone).
class PaintedFrameWindow
{
public:
    static constexpr qint64 kWindowMs = 1000;

    void framePainted(qint64 nowMs, const QSize &size);
    // Frames per second of the last full window; 0 without a frame in the last kWindowMs.
    double rate(qint64 nowMs) const;
    // The last painted frame's size; invalid without a frame in the last kWindowMs.
    QSize size(qint64 nowMs) const;
    void clear() { *this = PaintedFrameWindow(); }

private:
    bool isFresh(qint64 nowMs) const { return m_painted && nowMs - m_lastPaintMs <= kWindowMs; }

    bool m_painted = false;
    qint64 m_windowStartMs = 0;
    int m_framesInWindow = 0;
    double m_rate = 0.0;
    qint64 m_lastPaintMs = 0;
    QSize m_size;
};
