// Line drawing by floating-point stepping.
#include "fx/line.h"

#include <algorithm>
#include <cstdlib>

#include "gfx/screen.h"

void drawLine(std::uint16_t* dst, int x0, int y0, int x1, int y1, std::uint16_t colour) {
    // Differences in 64 bits: the end points are arbitrary ints and must not overflow.
    const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
    const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n < 1) return;
    // One step per pixel of the longer axis; starting at the pixel centre (+0.5) makes the
    // truncation below round each point to its nearest pixel.
    const double stepX = static_cast<double>(dx) / static_cast<double>(n);
    const double stepY = static_cast<double>(dy) / static_cast<double>(n);
    double x = x0 + 0.5;
    double y = y0 + 0.5;
    const std::int64_t width = screenWidth;
    const std::int64_t pixels = screenPixels;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t k = static_cast<std::int64_t>(y) * width + static_cast<std::int64_t>(x);
        if (k > 0 && k < pixels) dst[k] = colour;
        x += stepX;
        y += stepY;
    }
}
