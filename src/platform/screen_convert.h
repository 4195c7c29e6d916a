// RGB565 frames to the screen's 32-bit pixels, through the emulated gamma ramp.
//
// The sdl, headless and web backends show the program's RGB565 frames through this one
// conversion (the web backend in a canvas's byte order). The display's gamma ramp is
// emulated here and only here: it is applied while converting for the screen, never to
// the frame buffer and never to the desktop's own ramp, so nothing stays dark if the
// program is killed during a fade.
//
// Channels widen to 8 bits exactly (5-bit 31 -> 255, 6-bit 63 -> 255: the top bits repeat
// into the bottom), then go through the ramp (entry >> 8). The ramp acts on each channel
// alone, so the conversion needs only small per-channel tables, rebuilt when the ramp
// changes: 32 red, 64 green and 32 blue bytes for the vector paths (byte shuffles or, in
// the browser, swizzles as 16-entry look-ups, or one 128-entry byte permute where
// AVX-512 VBMI is there, chosen once per process where the processor has them), and for
// the plain path one 2048-entry table of red and green by the top eleven bits plus a
// 32-entry blue table (8 KiB, where one table of all 65536 colours took 256 KiB and
// missed the cache on every other pixel). A converter belongs to one thread (the one
// presenting).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The identity ramp: entry i = i * 257 (0 -> 0, 255 -> 65535).
GammaRamp identityGammaRamp();

// The number of RGB565 colours, for tables that hold all of them.
constexpr int kRgb565Colours = 65536;

// 5-bit and 6-bit channel values widened to 8 bits without losing the top of the range.
constexpr std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
constexpr std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }

class ScreenConverter {
public:
    static constexpr int kRedGreenSize = 2048;  // indexed by the colour's top 11 bits
    static constexpr int kBlueSize = 32;

    // Starts with the identity ramp.
    ScreenConverter();

    // Makes `ramp` the one in force; rebuilds the tables only if it differs.
    void setRamp(const GammaRamp& ramp);

    // The screen pixel (0x00RRGGBB) of one RGB565 colour under the ramp in force.
    std::uint32_t pixel(std::uint16_t rgb565) const { return redGreen_[rgb565 >> 5] | blue_[rgb565 & 31]; }

    // The ways to convert, each giving the same pixels: the plain tables, or byte
    // shuffles 16 (SSSE3) or 32 (AVX2) pixels a step, or byte permutes 16 pixels a step
    // (AVX-512 VBMI), on x86 processors that have them; or byte swizzles 16 pixels a
    // step in the browser build (WebAssembly SIMD).
    enum class Path { Plain, Ssse3, Avx2, Avx512, Simd128 };
    // The fastest path this processor offers (checked once).
    static Path bestPath();
    // Whether this build on this processor offers `path`.
    static bool offers(Path path);

    // Converts a width x height picture; pitches are in pixels of each side.
    void convert(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                 std::uint32_t* target, int targetPitchPixels) const;
    // The same along a given path (tests); one not offered takes bestPath().
    void convertVia(Path path, const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                    std::uint32_t* target, int targetPitchPixels) const;

    // The same into a browser canvas's byte order (its ImageData): red, green, blue and
    // 255 in memory for each pixel, along the fastest path.
    void convertToRgba(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                       std::uint32_t* target, int targetPitchPixels) const;

    // How many times the tables were built (tests: rebuilt only on change).
    int buildCount() const { return buildCount_; }

private:
    void rebuild();
    void convertPlain(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                      std::uint32_t* target, int targetPitchPixels) const;

    GammaRamp ramp_;
    int buildCount_ = 0;
    // The ramped 8-bit value of every channel value (the vector path's look-ups).
    alignas(16) std::uint8_t red8_[32];
    alignas(16) std::uint8_t green8_[64];
    alignas(16) std::uint8_t blue8_[32];
    // The plain path: red and green in place by (colour >> 5), blue by (colour & 31).
    std::uint32_t redGreen_[kRedGreenSize];
    std::uint32_t blue_[kBlueSize];
};

}  // namespace platform
