// Whole-frame blends of an 8-bit picture into the frame through the colour tables.
//
// The grid scene adds its full-screen logo to the frame with per-channel saturation;
// this is that pass: three table look-ups and one add per pixel (the picture's colour
// map is halved once per call, 256 entries, so the pixel loop reads one table less).
// Demo thread only; nothing allocates.
#pragma once

#include <cstdint>

// dst[k] = saturateTable[halfTable[dst[k]] + halfTable[colours[pixels[k]]]] for
// k = 0 .. count - 1: the picture, coloured by `colours` (256 RGB565 words, e.g. one
// level of a shade table), added to the frame.
void addPictureSaturated(std::uint16_t* dst, const std::uint8_t* pixels, const std::uint16_t* colours,
                         int count);
