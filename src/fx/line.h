// Straight lines of one colour, for the grid scene's ribbon.
//
// The line is stepped in floating point, one point per pixel of its longer axis, and
// each point is written straight into the frame: the start point is drawn, the end
// point is not. Points are guarded by their linear index only, so a point left of
// column 0 or right of the last column lands on the neighbouring row. Demo thread only.
#pragma once

#include <cstdint>

// Draws the n = max(|x1 - x0|, |y1 - y0|) points from (x0, y0) towards (x1, y1) into
// `dst` (pitch screenWidth); a point is written only when its index y x screenWidth + x
// lies in 1 .. screenPixels - 1 (the top-left pixel is never written).
void drawLine(std::uint16_t* dst, int x0, int y0, int x1, int y1, std::uint16_t colour);
