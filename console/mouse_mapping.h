#pragma once
// How a mouse event over the console becomes a CH9329 absolute-mouse report: the position
// through the rectangle the picture is drawn in to source pixels less the black borders, the
// buttons byte and the wheel byte. No state, no I/O.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtCore/qnamespace.h>

struct MouseBorders
{
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// A console position in target pixels, and the border-free size the report is scaled to.
struct MouseVideoPoint
{
    int x = 0;
    int y = 0;
    int validWidth = 0;
    int validHeight = 0;
};

// The captured size, or 1920 x 1080 while a side of it is below 1.
QSize mouseSourceSize(const QSize &videoResolution);
// The source size less left + right and top + bottom borders.
QSize mouseValidSize(const QSize &videoResolution, const MouseBorders &borders);

// False, with out untouched, when pos lies outside displayRect (its edges count as inside).
// Otherwise out holds the position scaled into source pixels, less the left and top borders and
// clamped into the valid size, so that a point on a black band lands on the nearest edge.
bool mapMousePositionToVideoCoordinates(const QPoint &pos, const QRect &displayRect, const QSize &videoResolution,
                                        const MouseBorders &borders, MouseVideoPoint &out);
// The nearest point of rect (for a release that ends outside the picture).
QPoint clampToDisplayRect(const QPoint &pos, const QRect &rect);
// After the clamp this fails only when the borders use up a whole side of the source.
bool isInsideValidArea(const MouseVideoPoint &point);

// Buttons byte of a press: the pressed button's bit (0x20 for one beyond the five) with the held ones.
unsigned char mousePressButtons(Qt::MouseButton button, Qt::MouseButtons held);
// Buttons byte of a release: the held ones without the released button; every button up for
// one beyond the five.
unsigned char mouseReleaseButtons(Qt::MouseButton button, Qt::MouseButtons held);
// Buttons byte of a move or a wheel turn.
unsigned char mouseHeldButtons(Qt::MouseButtons held);
// Wheel byte: step away from the user (positive delta), its negation towards, 0 for none.
unsigned char mouseWheelByte(int verticalDelta, unsigned char step);
// Name of the button in the out-of-area log.
const char *mouseButtonName(Qt::MouseButton button);
