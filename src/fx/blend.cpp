// Saturating blends: the arithmetic pass and the picture blend built on it.
#include "fx/blend.h"

#include "fx/wide_clones.h"

MIRAL_WIDE_CLONES
void addHalvesSaturated(std::uint16_t* dst, const std::uint16_t* halves, int count) {
    int k = 0;
    // Whole steps of eight pixels come first; for a count of 13 they cover pixels 0 to 7 and leave
    // k at 8.
    for (; k + 8 <= count; k += 8) addHalvesSaturated8(dst + k, halves + k);
    // The remaining count % 8 pixels take the scalar form of the same arithmetic, which gives the
    // same words as the vector step.
    for (; k < count; ++k) dst[k] = saturateHalves(static_cast<std::uint16_t>(halveColour(dst[k]) + halves[k]));
}

MIRAL_WIDE_CLONES
void addPictureSaturated(std::uint16_t* dst, const std::uint8_t* pixels, const std::uint16_t* colours,
                         int count) {
    // The palette is halved once per call, so each pixel needs only one lookup of an already
    // halved colour.
    std::uint16_t half[256];
    for (int i = 0; i < 256; ++i) half[i] = halveColour(colours[i]);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const std::uint8_t* p = pixels + k;
        const PixelVector8 added = {half[p[0]], half[p[1]], half[p[2]], half[p[3]],
                                    half[p[4]], half[p[5]], half[p[6]], half[p[7]]};
        addVectorSaturated8(dst + k, added);
    }
    for (; k < count; ++k) dst[k] = saturateHalves(static_cast<std::uint16_t>(halveColour(dst[k]) + half[pixels[k]]));
}
