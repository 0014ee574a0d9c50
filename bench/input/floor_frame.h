#pragma once
// The absolute-mouse frame the floors of the input benchmark write for a position in their window:
// the console's own frame builder, the window's size as the screen.

#include <array>

#include "link/ch9329.h"

using FloorMouseFrame = std::array<unsigned char, CH9329_MOUSE_FRAME_LEN>;

FloorMouseFrame floorMouseFrame(int x, int y, int width, int height);
