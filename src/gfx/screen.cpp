// The published frame size.
#include "gfx/screen.h"

// All four values stay zero until publishScreenSize sets them together.
std::int32_t screenWidth = 0;
std::int32_t screenHeight = 0;
std::int32_t screenPixels = 0;
std::int32_t screenBytes = 0;

void publishScreenSize(std::int32_t width, std::int32_t height) {
    screenWidth = width;
    screenHeight = height;
    screenPixels = width * height;
    // Each RGB565 pixel takes two bytes, so 512 x 384 gives 393216 bytes.
    screenBytes = width * height * 2;
}
