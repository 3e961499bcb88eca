// What the surface code of the layer shares with the window code.
#pragma once

#include "display/display.h"

namespace display::internal {

// Draws a top-down 32-bit picture (B, G, R, X) of width x height at
// (destX, destY) of the window's client area, clipped to it; rowStride is the
// distance between the picture's rows. 1 when drawn (or nothing was left to
// draw), 0 when the window is gone or refuses the drawing.
int DrawTopDown(HWND hWnd, long long destX, long long destY, long long width, long long height,
                const BYTE* topRow, long rowStride);

// The client size of the window and the screen position of its client origin.
int WindowGeometry(HWND hWnd, int* width, int* height, int* screenX, int* screenY);

} // namespace display::internal
