/*
 * Plain functions of their arguments, with no stored state, behind the frameless window's mouse
 * handling and key trace. A pointer position becomes a set of edges, which picks the cursor and,
 * with the drag distance, gives the new geometry. Positions for the edge test count from the
 * window's own corner, while geometries and centring use the coordinates of the rectangle passed
 * in. The trace functions build their line from the key code, its text and, for a release, the
 * held modifiers and key class.
 */
#include "app/frame_rules.h"
#include "console/key_names.h"

#include <QStringList>

#include <cstdlib>

namespace {

constexpr int kLeadingBand = 6;    // left and top: x or y from 0 to 5
constexpr int kTrailingBand = 5;   // right and bottom: the last five columns or rows
constexpr int kCentreTolerancePx = 5;

}   // namespace

Qt::Edges resizeEdgesAt(const QPoint &pos, const QSize &window, int titleBarHeight)
{
    const int w = window.width();
    const int h = window.height();
    // With a 30 px title bar, y = 5 goes on to the bands below, but y = 6 gives no edge even at x
    // = 0, so the bar's sides don't resize.
    if (titleBarHeight > 0 && QRect(0, 0, w, titleBarHeight).contains(pos) && pos.y() > kLeadingBand - 1)
        return {};
    Qt::Edges edges;
    if (pos.x() < kLeadingBand)
        edges |= Qt::LeftEdge;
    if (pos.x() >= w - kTrailingBand)
        edges |= Qt::RightEdge;
    if (pos.y() < kLeadingBand)
        edges |= Qt::TopEdge;
    if (pos.y() >= h - kTrailingBand)
        edges |= Qt::BottomEdge;
    return edges;
}

Qt::CursorShape cursorForEdges(Qt::Edges edges)
{
    // Asks for both bits, as a plain mask test would take one edge for a corner. The corners must
    // be tested before the single edges.
    const auto has = [edges](Qt::Edges both) { return (edges & both) == both; };
    if (!edges)
        return Qt::ArrowCursor;
    if (has(Qt::TopEdge | Qt::LeftEdge))
        return Qt::SizeFDiagCursor;
    if (has(Qt::TopEdge | Qt::RightEdge))
        return Qt::SizeBDiagCursor;
    if (has(Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (has(Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

QRect resizedGeometry(const QRect &start, Qt::Edges edges, const QPoint &delta, const QSize &minimum)
{
    const int dx = delta.x();
    const int dy = delta.y();
    int x = start.x();
    int y = start.y();
    int w = start.width();
    int h = start.height();
    // Position and width change together, so the right side stays put. From x = 100 and width 800
    // with minimum 640, dx = 100 gives x = 200 and width 700; dx = 200 would leave 600, so both
    // keep their start values.
    if ((edges & Qt::LeftEdge) && start.width() - dx >= minimum.width()) {
        x = start.x() + dx;
        w = start.width() - dx;
    }
    if ((edges & Qt::RightEdge) && start.width() + dx >= minimum.width())
        w = start.width() + dx;
    if ((edges & Qt::TopEdge) && start.height() - dy >= minimum.height()) {
        y = start.y() + dy;
        h = start.height() - dy;
    }
    if ((edges & Qt::BottomEdge) && start.height() + dy >= minimum.height())
        h = start.height() + dy;
    return QRect(x, y, w, h);
}

QPoint centredWindowPosition(const QSize &window, const QRect &screen)
{
    // An 800 px window on a 1920 px screen gets an offset of 560; one wider than the screen gets
    // 0, so its left side stays on the screen.
    const int x = qMax(0, (screen.width() - window.width()) / 2);
    const int y = qMax(0, (screen.height() - window.height()) / 2);
    return screen.topLeft() + QPoint(x, y);
}

bool isFarFromPosition(const QPoint &pos, const QPoint &target)
{
    return std::abs(pos.x() - target.x()) > kCentreTolerancePx || std::abs(pos.y() - target.y()) > kCentreTolerancePx;
}

QString keyClassName(int key)
{
    if (key >= 0x01000030 && key <= 0x01000052)
        return QStringLiteral("功能键");
    if (key >= 0x01000061 && key <= 0x010000DD)
        return QStringLiteral("多媒体键");
    if (key >= 0x01001250 && key <= 0x01001262)
        return QStringLiteral("Dead键");
    return QString();
}

QString keyPressTrace(int key, const QString &text)
{
    // The last two strings go in with one call, so a "%1" inside the key's text is not taken for a
    // placeholder.
    return QStringLiteral("Key Pressed: %1 (0x%2) Text: '%3'").arg(key).arg(QString::number(uint(key), 16), text);
}

QString keyReleaseTrace(int key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    QString line =
        QStringLiteral("Key Released: %1 (0x%2) Text: '%3'").arg(key).arg(QString::number(uint(key), 16), text);
    const QString held = modifierNames(modifiers);
    if (!held.isEmpty())
        line += QStringLiteral(" Modifiers: ") + held;
    const QString kind = keyClassName(key);
    if (!kind.isEmpty())
        line += QStringLiteral(" 类型: ") + kind;
    return line;
}
