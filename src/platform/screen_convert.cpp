// RGB565 -> 0x00RRGGBB with the emulated gamma ramp; see screen_convert.h.
#include "platform/screen_convert.h"

#include <cstring>

namespace platform {

GammaRamp identityGammaRamp() {
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint16_t>(i * 257);
        ramp.red[i] = v;
        ramp.green[i] = v;
        ramp.blue[i] = v;
    }
    return ramp;
}

ScreenConverter::ScreenConverter() : ramp_(identityGammaRamp()) { rebuild(); }

void ScreenConverter::setRamp(const GammaRamp& ramp) {
    if (std::memcmp(&ramp, &ramp_, sizeof ramp) == 0) return;
    ramp_ = ramp;
    rebuild();
}

// One pass over the 65536 colours, from three per-channel parts (32 + 64 + 32 entries),
// so a rebuild costs about as much as converting a third of a frame.
void ScreenConverter::rebuild() {
    std::uint32_t redPart[32], greenPart[64], bluePart[32];
    for (std::uint32_t v = 0; v < 32; ++v) {
        redPart[v] = static_cast<std::uint32_t>(ramp_.red[expand5(v)] >> 8) << 16;
        bluePart[v] = static_cast<std::uint32_t>(ramp_.blue[expand5(v)] >> 8);
    }
    for (std::uint32_t v = 0; v < 64; ++v) {
        greenPart[v] = static_cast<std::uint32_t>(ramp_.green[expand6(v)] >> 8) << 8;
    }
    std::uint32_t* out = table_;
    for (std::uint32_t r = 0; r < 32; ++r) {
        for (std::uint32_t g = 0; g < 64; ++g) {
            const std::uint32_t rg = redPart[r] | greenPart[g];
            for (std::uint32_t b = 0; b < 32; ++b) *out++ = rg | bluePart[b];
        }
    }
    ++buildCount_;
}

void ScreenConverter::convert(const std::uint16_t* source, int width, int height,
                              int sourcePitchPixels, std::uint32_t* target,
                              int targetPitchPixels) const {
    const std::uint32_t* __restrict table = table_;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* __restrict in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* __restrict out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        int x = 0;
        // Four pixels per pass from one 64-bit read: four independent look-ups in flight
        // and a quarter of the index reads.
        for (; x + 4 <= width; x += 4) {
            std::uint64_t four;
            std::memcpy(&four, in + x, sizeof four);
            const std::uint32_t a = table[four & 0xFFFF];
            const std::uint32_t b = table[(four >> 16) & 0xFFFF];
            const std::uint32_t c = table[(four >> 32) & 0xFFFF];
            const std::uint32_t d = table[four >> 48];
            out[x] = a;
            out[x + 1] = b;
            out[x + 2] = c;
            out[x + 3] = d;
        }
        for (; x < width; ++x) out[x] = table[in[x]];
    }
}

}  // namespace platform
