// The frame's size, published once by GfxLib::init and read by every renderer.
//
// The frame buffer is screenPixels RGB565 words (red bits 15-11, green 10-5, blue 4-0),
// rows of screenWidth pixels from top to bottom, packed: 1024 bytes a row at 512 x 384.
#pragma once

#include <cstdint>

extern std::int32_t screenWidth;   // 512
extern std::int32_t screenHeight;  // 384
extern std::int32_t screenPixels;  // width x height: 196608
extern std::int32_t screenBytes;   // width x height x 2: 393216

// Sets the four values from a width and height (GfxLib::init on success, and tests
// that draw without a display).
void publishScreenSize(std::int32_t width, std::int32_t height);
