#pragma once
// Where the console's chrome goes: the tool switch and the floating tool panel over the picture
// (their place kept as fractions of the console's size), the drags that move them, the popups and
// dialogs placed under the panel, the screen that full screen takes, and the record button's green
// icon. No widgets, no state.
//
// clamp(v, 0, m) below is v limited to 0..m, and 0 when m is negative; a / 2 truncates toward zero.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QVariant>

#include <optional>

// The switch's anchor: without a custom place the switch sits centred at the top, 4 px down.
struct ToolSwitchAnchor
{
    bool custom = false;
    double relX = 0.5;   // fraction of the console's width
    double relY = 0.0;   // fraction of the console's height
};

// A stored fraction: absent, not a number, infinite or NaN reads as the fallback.
double storedFraction(const QVariant &value, double fallback);

// The switch's top-left: custom (clamp(trunc(relX * w), 0, w - tw), clamp(trunc(relY * h), 0, h - th)),
// else ((w - tw) / 2, 4) clamped the same way. None while a side of the console is below 1.
std::optional<QPoint> toolSwitchPosition(const QSize &console, const QSize &toolSwitch, const ToolSwitchAnchor &anchor);

// Where the panel opens before the clamp: centred on the switch's centre line (switchWidth, 32 when
// there is no switch), its top level with the anchor: the custom anchor unclamped, else a visible
// switch's place, else ((w - switchWidth) / 2, 4). None while a side of the console is below 1.
std::optional<QPoint> flowPanelAnchorTarget(const QSize &console, int switchWidth, const ToolSwitchAnchor &anchor,
                                            const std::optional<QPoint> &visibleSwitchPos, const QSize &panel);

// The panel's top-left kept inside the console (its left edge at 0 when it is the wider). None
// while a side of the console is below 1.
std::optional<QPoint> clampFlowPanel(const QSize &console, const QSize &panel, const QPoint &target);

// The custom anchor of the switch's place at the end of its drag. None while a side is below 1.
std::optional<ToolSwitchAnchor> anchorFromToolSwitch(const QSize &console, const QPoint &switchPos);

// The custom anchor after a drag of the panel: the switch's centre line on the panel's (half the
// switch's width, 16 without a switch), its top at the panel's top. None while a side is below 1.
std::optional<ToolSwitchAnchor> anchorFromFlowPanel(const QSize &console, const QRect &panel,
                                                    const std::optional<int> &switchWidth);

// A press becomes a drag once the Manhattan distance from it reaches the platform's drag distance.
bool dragDistanceReached(const QPoint &press, const QPoint &pos, int startDragDistance);
// An event position in whole pixels, halves away from zero.
QPoint roundedPoint(const QPointF &pos);
// The switch during a drag: the cursor plus the grab offset, kept inside the console.
QPoint toolSwitchDragPosition(const QPoint &cursor, const QPoint &grabOffset, const QSize &console,
                              const QSize &toolSwitch);

// A popup under the panel: horizontally centred on the console's centre, its top at the panel's
// bottom edge when the panel shows, else 50 px below the centre. Global coordinates, unclamped.
struct PopupPlacement
{
    QPoint topLeft;
    bool underFlowPanel = false;
};
PopupPlacement popupUnderFlowPanel(const QPoint &consoleCentre, const std::optional<int> &panelBottom, int popupWidth);

// A dialog centred under the anchor (the panel's bottom centre) and kept on the screen's full
// geometry; a dialog larger than the screen sits at the screen's top-left.
QPoint centeredUnderAnchor(const QPoint &anchor, const QSize &popup, const QRect &screen);

// The first screen whose geometry holds the point; -1 for none.
int screenIndexAt(const QList<QRect> &screens, const QPoint &point);
// The screen full screen takes: the first that holds the window's centre, else the console's
// centre, else the window's top-left; -1 when none does (the caller takes the primary screen).
int fullScreenScreenIndex(const QList<QRect> &screens, const QPoint &windowCentre, const QPoint &consoleCentre,
                          const QPoint &windowTopLeft);

// An ARGB32 copy in which every pixel that is not fully transparent takes #4CAF50, keeping its alpha.
QImage greenTinted(const QImage &source);
