// The colour theme shared by every picture: a cool night side (ink, indigo, blue, cyan,
// ice) and a warm ember side (plum, magenta, coral, amber, cream), meeting in white.
#pragma once

#include <vector>

#include "art/art_image.h"

namespace art::theme {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kInk{10, 8, 28};
constexpr Rgb kIndigo{42, 26, 104};
constexpr Rgb kBlue{38, 96, 214};
constexpr Rgb kCyan{76, 204, 250};
constexpr Rgb kIce{204, 242, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kPlum{62, 14, 64};
constexpr Rgb kMagenta{204, 44, 142};
constexpr Rgb kCoral{255, 100, 96};
constexpr Rgb kAmber{255, 172, 72};
constexpr Rgb kCream{255, 234, 178};


// The two ramps most pictures are built from; painting with rampColour(stops, t) at
// the positions the palette samples gives exact palette colours.
inline const std::vector<Stop>& coolRamp() {
    static const std::vector<Stop> stops = {{0.0, kBlack}, {0.12, kInk},  {0.3, kIndigo},
                                            {0.55, kBlue}, {0.78, kCyan}, {0.92, kIce}, {1.0, kWhite}};
    return stops;
}
inline const std::vector<Stop>& warmRamp() {
    static const std::vector<Stop> stops = {{0.0, kBlack}, {0.14, kPlum},  {0.42, kMagenta},
                                            {0.64, kCoral}, {0.8, kAmber}, {0.93, kCream}, {1.0, kWhite}};
    return stops;
}

// Colours along the two ramps, t from 0 (black) to 1 (white).
inline Rgb cool(double t) { return rampColour(coolRamp(), t < 0 ? 0 : (t > 1 ? 1 : t)); }
inline Rgb warm(double t) { return rampColour(warmRamp(), t < 0 ? 0 : (t > 1 ? 1 : t)); }

// The palette of the textures and logos: 128 cool entries, then 128 warm ones.
inline Palette coolWarmPalette() {
    Palette palette;
    const auto& c = coolRamp();
    const auto& w = warmRamp();
    palette.addRamp(128, {c[0], c[1], c[2], c[3], c[4], c[5], c[6]});
    palette.addRamp(128, {w[0], w[1], w[2], w[3], w[4], w[5], w[6]});
    return palette;
}

}  // namespace art::theme
