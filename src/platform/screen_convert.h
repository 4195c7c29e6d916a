// RGB565 frames to the screen's 32-bit pixels, through the emulated gamma ramp.
//
// Both the sdl and the headless backends show the program's RGB565 frames through this
// one conversion. The display's gamma ramp is emulated here and only here: it is applied
// while converting for the screen, never to the frame buffer and never to the desktop's
// own ramp, so nothing stays dark if the program is killed during a fade.
//
// The conversion is one look-up per pixel in a 65536-entry table from RGB565 to
// 0x00RRGGBB, rebuilt only when the ramp changes. Channels widen to 8 bits exactly
// (5-bit 31 -> 255, 6-bit 63 -> 255: the top bits repeat into the bottom), then go
// through the ramp (entry >> 8). A converter belongs to one thread (the one presenting).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The identity ramp: entry i = i * 257 (0 -> 0, 255 -> 65535).
GammaRamp identityGammaRamp();

// 5-bit and 6-bit channel values widened to 8 bits without losing the top of the range.
constexpr std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
constexpr std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }

class ScreenConverter {
public:
    static constexpr int kTableSize = 65536;

    // Starts with the identity ramp.
    ScreenConverter();

    // Makes `ramp` the one in force; rebuilds the table only if it differs.
    void setRamp(const GammaRamp& ramp);

    // The screen pixel (0x00RRGGBB) of one RGB565 colour under the ramp in force.
    std::uint32_t pixel(std::uint16_t rgb565) const { return table_[rgb565]; }

    // Converts a width x height picture; pitches are in pixels of each side.
    void convert(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                 std::uint32_t* target, int targetPitchPixels) const;

    // How many times the table was built (tests: rebuilt only on change).
    int buildCount() const { return buildCount_; }

private:
    void rebuild();

    GammaRamp ramp_;
    int buildCount_ = 0;
    std::uint32_t table_[kTableSize];
};

}  // namespace platform
