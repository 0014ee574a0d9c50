#pragma once
// Rules of the frameless main window, free of widgets: which edges a point touches, the cursor for
// them, the geometry of a running edge resize, where the window is centred, and the texts of its
// key trace.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

// The edges under pos (window coordinates) of a window of the given size. Left and top bands are
// 6 px wide, right and bottom bands 5 px. Inside a visible title bar's height (titleBarHeight > 0)
// only the top band, y <= 5, counts.
Qt::Edges resizeEdgesAt(const QPoint &pos, const QSize &window, int titleBarHeight);

// The cursor shown over the given edges: diagonal at the corners, arrow for none.
Qt::CursorShape cursorForEdges(Qt::Edges edges);

// The geometry after dragging the given edges by delta from start. A side that would go below the
// minimum keeps its start position (no clamping).
QRect resizedGeometry(const QRect &start, Qt::Edges edges, const QPoint &delta, const QSize &minimum);

// Top-left corner that centres a window of the given size on a screen: (screen - window) / 2 on
// each axis, truncated, never below 0, measured from the screen's own top-left corner.
QPoint centredWindowPosition(const QSize &window, const QRect &screen);

// Whether a window at pos stands more than 5 px from target on either axis.
bool isFarFromPosition(const QPoint &pos, const QPoint &target);

// The key trace lines: "Key Pressed: 65 (0x41) Text: 'a'"; a release adds " Modifiers: ..." when
// modifiers are held and " 类型: ..." for a classed key.
QString keyPressTrace(int key, const QString &text);
QString keyReleaseTrace(int key, const QString &text, Qt::KeyboardModifiers modifiers);

// The key trace's class of a Qt key code: "功能键", "多媒体键", "Dead键", or empty.
QString keyClassName(int key);
