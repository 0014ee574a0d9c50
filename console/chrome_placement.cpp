/*
 * Computes positions for the tool switch, the flow panel and popups, picks a screen and tints an
 * image, all from plain values without touching a widget. A moved switch is kept as fractions of
 * the console size, so its place follows a resize. The anchorFrom functions produce those
 * fractions, and toolSwitchPosition and flowPanelAnchorTarget turn them back into pixels. The
 * latter does not clamp; clampFlowPanel does that. The functions that return an optional give
 * nullopt for a console without area.
 */
#include "console/chrome_placement.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kDefaultTop = 4;
constexpr int kPopupDropBelowCentre = 50;
constexpr int kDefaultSwitchWidth = 32;
constexpr QRgb kGreen = 0x4CAF50;

// A negative m, from an item larger than the console, counts as 0, so the item sits at the left or
// top edge: clampTo(30, -20) is 0.
int clampTo(int v, int m)
{
    return std::max(std::min(std::max(m, 0), v), 0);
}

// A double toward zero, kept inside int (a stored fraction can be any finite number).
int truncated(double x)
{
    // Converting a double outside the range of int is undefined, so both ends are handled before
    // the cast.
    if (x >= double(INT_MAX))
        return INT_MAX;
    if (x <= double(INT_MIN))
        return INT_MIN;
    return int(x);
}

bool hasArea(const QSize &console)
{
    return console.width() >= 1 && console.height() >= 1;
}

}   // namespace

double storedFraction(const QVariant &value, double fallback)
{
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const double v = value.toDouble(&ok);
    // The text "inf" converts successfully, so ok alone would let a value through that is no
    // usable fraction.
    return ok && std::isfinite(v) ? v : fallback;
}

std::optional<QPoint> toolSwitchPosition(const QSize &console, const QSize &toolSwitch, const ToolSwitchAnchor &anchor)
{
    if (!hasArea(console))
        return std::nullopt;
    const int w = console.width(), h = console.height();
    const int maxX = w - toolSwitch.width(), maxY = h - toolSwitch.height();
    // The fraction gives the top left corner: 0.75 of a 1000 wide console is 750, which a 300 wide
    // switch has clamped to 700.
    if (anchor.custom)
        return QPoint(clampTo(truncated(anchor.relX * w), maxX), clampTo(truncated(anchor.relY * h), maxY));
    return QPoint(clampTo((w - toolSwitch.width()) / 2, maxX), clampTo(kDefaultTop, maxY));
}

std::optional<QPoint> flowPanelAnchorTarget(const QSize &console, int switchWidth, const ToolSwitchAnchor &anchor,
                                            const std::optional<QPoint> &visibleSwitchPos, const QSize &panel)
{
    if (!hasArea(console))
        return std::nullopt;
    const int w = console.width(), h = console.height();
    QPoint a;
    if (anchor.custom)
        a = QPoint(truncated(anchor.relX * w), truncated(anchor.relY * h));
    else if (visibleSwitchPos)
        a = *visibleSwitchPos;
    else
        a = QPoint((w - switchWidth) / 2, kDefaultTop);
    // Centres the panel on the switch: switch at 400, 32 wide, panel 200 wide gives 400 + 16 - 100
    // = 316.
    return QPoint(a.x() + switchWidth / 2 - panel.width() / 2, a.y());
}

std::optional<QPoint> clampFlowPanel(const QSize &console, const QSize &panel, const QPoint &target)
{
    if (!hasArea(console))
        return std::nullopt;
    return QPoint(clampTo(target.x(), console.width() - panel.width()),
                  clampTo(target.y(), console.height() - panel.height()));
}

std::optional<ToolSwitchAnchor> anchorFromToolSwitch(const QSize &console, const QPoint &switchPos)
{
    if (!hasArea(console))
        return std::nullopt;
    // The reverse of the custom branch in toolSwitchPosition.
    return ToolSwitchAnchor{true, double(switchPos.x()) / console.width(), double(switchPos.y()) / console.height()};
}

std::optional<ToolSwitchAnchor> anchorFromFlowPanel(const QSize &console, const QRect &panel,
                                                    const std::optional<int> &switchWidth)
{
    if (!hasArea(console))
        return std::nullopt;
    // Undoes flowPanelAnchorTarget: a panel at 316, 200 wide, with a 32 wide switch gives 316 +
    // 100 - 16 = 400. Halves are doubles here, so odd widths lose nothing.
    const double half = switchWidth ? *switchWidth * 0.5 : kDefaultSwitchWidth * 0.5;
    return ToolSwitchAnchor{true, (panel.x() + panel.width() * 0.5 - half) / console.width(),
                            double(panel.y()) / console.height()};
}

bool dragDistanceReached(const QPoint &press, const QPoint &pos, int startDragDistance)
{
    // The sum of both axes counts: a move of 6 across and 4 down reaches a distance of 10.
    return (pos - press).manhattanLength() >= startDragDistance;
}

QPoint roundedPoint(const QPointF &pos)
{
    return QPoint(int(std::lround(pos.x())), int(std::lround(pos.y())));
}

QPoint toolSwitchDragPosition(const QPoint &cursor, const QPoint &grabOffset, const QSize &console,
                              const QSize &toolSwitch)
{
    // grabOffset is added, so it runs from the cursor to the switch's corner: cursor 110 and
    // offset -10 give 100.
    const QPoint p = cursor + grabOffset;
    return QPoint(clampTo(p.x(), console.width() - toolSwitch.width()),
                  clampTo(p.y(), console.height() - toolSwitch.height()));
}

PopupPlacement popupUnderFlowPanel(const QPoint &consoleCentre, const std::optional<int> &panelBottom, int popupWidth)
{
    const int y = panelBottom ? *panelBottom : consoleCentre.y() + kPopupDropBelowCentre;
    // The flag tells the caller whether y came from the panel's bottom or from the fallback below
    // the centre.
    return PopupPlacement{QPoint(consoleCentre.x() - popupWidth / 2, y), panelBottom.has_value()};
}

QPoint centeredUnderAnchor(const QPoint &anchor, const QSize &popup, const QRect &screen)
{
    const QPoint pos(anchor.x() - popup.width() / 2, anchor.y());
    // max is applied last, so a popup larger than the screen keeps its left and top edges visible.
    // right() is left + width - 1: on a 1920 wide screen at 0, a 200 wide popup stops at 1719.
    return QPoint(std::max(screen.left(), std::min(pos.x(), screen.right() - popup.width())),
                  std::max(screen.top(), std::min(pos.y(), screen.bottom() - popup.height())));
}

int screenIndexAt(const QList<QRect> &screens, const QPoint &point)
{
    for (int i = 0; i < screens.size(); ++i) {
        // Where screens overlap, as mirrored ones do, the first in the list wins.
        if (screens.at(i).contains(point))
            return i;
    }
    return -1;
}

int fullScreenScreenIndex(const QList<QRect> &screens, const QPoint &windowCentre, const QPoint &consoleCentre,
                          const QPoint &windowTopLeft)
{
    // Tried in this order; a later point counts only when the earlier ones lie on no screen.
    for (const QPoint &p : {windowCentre, consoleCentre, windowTopLeft}) {
        if (const int i = screenIndexAt(screens, p); i >= 0)
            return i;
    }
    return -1;
}

QImage greenTinted(const QImage &source)
{
    // ARGB32 is not premultiplied, so the colour can be replaced without scaling it by alpha. Its
    // 32-bit pixels also make the QRgb cast valid.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            // Keeping each alpha preserves soft edges; fully transparent pixels stay as they are.
            if (alpha != 0)
                line[x] = qRgba(qRed(kGreen), qGreen(kGreen), qBlue(kGreen), alpha);
        }
    }
    return image;
}
