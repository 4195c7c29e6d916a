// The process-wide colour tables every blend of the show goes through.
//
// Pixels are RGB565 (red bits 15-11, green 10-5, blue 4-0). No effect computes colours
// per pixel; it looks them up:
//   average of a and b          halfTable[a] + halfTable[b]
//   saturating sum of a and b   saturateTable[halfTable[a] + halfTable[b]]
// halfTable halves each channel and drops the bit that would cross into the next
// channel, so the sum of two entries never carries between channels; saturateTable
// doubles each channel of such a sum back, clamping at the channel's maximum.
// Constants: the compiler computes them, so nothing builds them at run time and any
// thread may read them.
#pragma once

#include <array>
#include <cstdint>

constexpr int kGreyRampSize = 256;
constexpr int kBlendTableSize = 65536;

// The RGB565 word of 8-bit channels: the top 5, 6 and 5 bits of red, green and blue.
constexpr std::uint16_t packRgb565(int r8, int g8, int b8) {
    return static_cast<std::uint16_t>(((r8 & 0xF8) << 8) | ((g8 & 0xFC) << 3) | (b8 >> 3));
}

// greyRamp[i]: the RGB565 grey of brightness i (red and blue i / 8, green i / 4).
extern const std::array<std::uint16_t, kGreyRampSize> greyRamp;
// halfTable[c] = (c >> 1) & 0x7BCF: each channel halved; a halved green is always even.
extern const std::array<std::uint16_t, kBlendTableSize> halfTable;
// saturateTable[c]: each channel of c doubled, or at its maximum when its top bit is set.
extern const std::array<std::uint16_t, kBlendTableSize> saturateTable;
