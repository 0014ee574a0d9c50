/*
 * Turns mouse positions and buttons into the values sent for the remote screen, as pure functions
 * without state. Positions are scaled from the display rectangle to the video, then shifted and
 * limited to the area inside the borders; buttons become a bit mask.
 */
#include "console/mouse_mapping.h"

#include <algorithm>

namespace {

// The five bits buttonBit hands out, 0x01 to 0x10; kOtherButton is the next bit, outside the mask.
constexpr unsigned char kHeldMask = 0x1F;
constexpr unsigned char kOtherButton = 0x20;

}   // namespace

QSize mouseSourceSize(const QSize &videoResolution)
{
    if (videoResolution.width() < 1 || videoResolution.height() < 1)
        return QSize(1920, 1080);
    return videoResolution;
}

QSize mouseValidSize(const QSize &videoResolution, const MouseBorders &borders)
{
    const QSize source = mouseSourceSize(videoResolution);
    // Not limited: borders as wide as the video give zero or less, and isInsideValidArea then
    // rejects each point.
    return QSize(source.width() - (borders.left + borders.right), source.height() - (borders.top + borders.bottom));
}

bool mapMousePositionToVideoCoordinates(const QPoint &pos, const QRect &displayRect, const QSize &videoResolution,
                                        const MouseBorders &borders, MouseVideoPoint &out)
{
    // A rectangle of zero width or height contains no point, so the divisions below cannot be by
    // zero. On false, out is untouched.
    if (!displayRect.contains(pos))
        return false;
    const QSize source = mouseSourceSize(videoResolution);
    const QSize valid = mouseValidSize(videoResolution, borders);
    // With a 1920 wide source shown 960 wide from x = 100, position 580 gives 2 * 480 = 960; a
    // left border of 240 makes that 720.
    const int sourceX = int(double(source.width()) / double(displayRect.width())
                            * double(pos.x() - displayRect.left()));
    const int sourceY = int(double(source.height()) / double(displayRect.height())
                            * double(pos.y() - displayRect.top()));
    out.validWidth = valid.width();
    out.validHeight = valid.height();
    // Positions over a border land on the nearest edge of the valid area.
    out.x = std::max(std::min(valid.width() - 1, sourceX - borders.left), 0);
    out.y = std::max(std::min(valid.height() - 1, sourceY - borders.top), 0);
    return true;
}

QPoint clampToDisplayRect(const QPoint &pos, const QRect &rect)
{
    // An empty rectangle has right() below left(); std::clamp needs ordered bounds, hence the max.
    return QPoint(std::clamp(pos.x(), rect.left(), std::max(rect.left(), rect.right())),
                  std::clamp(pos.y(), rect.top(), std::max(rect.top(), rect.bottom())));
}

bool isInsideValidArea(const MouseVideoPoint &point)
{
    return point.x >= 0 && point.x < point.validWidth && point.y >= 0 && point.y < point.validHeight;
}

namespace {

// The button's bit among the five, 0 for any other.
unsigned char buttonBit(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0x01;
    case Qt::RightButton: return 0x02;
    case Qt::MiddleButton: return 0x04;
    case Qt::BackButton: return 0x08;
    case Qt::ForwardButton: return 0x10;
    default: return 0;
    }
}

}   // namespace

unsigned char mouseHeldButtons(Qt::MouseButtons held)
{
    // Qt's values for these five buttons equal the bits of buttonBit.
    return static_cast<unsigned char>(held.toInt() & kHeldMask);
}

unsigned char mousePressButtons(Qt::MouseButton button, Qt::MouseButtons held)
{
    const unsigned char bit = buttonBit(button);
    return static_cast<unsigned char>((bit ? bit : kOtherButton) | mouseHeldButtons(held));
}

unsigned char mouseReleaseButtons(Qt::MouseButton button, Qt::MouseButtons held)
{
    const unsigned char bit = buttonBit(button);
    if (!bit)
        return 0;
    // Removes the released button even if held still lists it: releasing right with 0x03 held
    // leaves 0x01.
    return static_cast<unsigned char>(mouseHeldButtons(held) & (kHeldMask & ~bit));
}

unsigned char mouseWheelByte(int verticalDelta, unsigned char step)
{
    if (verticalDelta > 0)
        return step;
    // Only the direction counts; a step of 3 downwards becomes 253, which is -3 as a signed byte.
    if (verticalDelta < 0)
        return static_cast<unsigned char>(-int(step));
    return 0;
}

const char *mouseButtonName(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return "左键";
    case Qt::RightButton: return "右键";
    case Qt::MiddleButton: return "中键";
    case Qt::BackButton: return "侧键1(后退)";
    default: return "侧键2(前进)";
    }
}
