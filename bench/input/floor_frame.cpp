/*
 * Turns a window position and size into a CH9329 absolute-mouse frame through coord_convert.
 */
#include "floor_frame.h"

FloorMouseFrame floorMouseFrame(int x, int y, int width, int height)
{
    const unsigned short screen[2] = {static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
    // Callers keep x and y non-negative: the cast wraps, so -1 would become 65535.
    const unsigned short point[2] = {static_cast<unsigned short>(x), static_cast<unsigned short>(y)};
    FloorMouseFrame out{};
    coord_convert(UART_PROTOCOL_CH9329, COORD_MODE_ABSOLUTE, screen, point, 0, 0, out.data());
    return out;
}
