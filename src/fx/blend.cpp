// Saturating picture blend.
#include "fx/blend.h"

#include "fx/colour_tables.h"

void addPictureSaturated(std::uint16_t* dst, const std::uint8_t* pixels, const std::uint16_t* colours,
                         int count) {
    std::uint16_t halfColours[256];
    for (int i = 0; i < 256; ++i) halfColours[i] = halfTable[colours[i]];
    for (int k = 0; k < count; ++k) dst[k] = saturateTable[halfTable[dst[k]] + halfColours[pixels[k]]];
}
