// The colour tables: grey ramp, halving table and saturating table.
#include "fx/colour_tables.h"

std::uint16_t greyRamp[kGreyRampSize];
std::uint16_t halfTable[kBlendTableSize];
std::uint16_t saturateTable[kBlendTableSize];

void buildGreyRamp() {
    for (int i = 0; i < kGreyRampSize; ++i) greyRamp[i] = packRgb565(i, i, i);
}

void buildBlendTables() {
    for (int c = 0; c < kBlendTableSize; ++c) {
        // 0x7BCF keeps bits 14-11, 9-6 and 3-0 of the shifted word: the bit each channel
        // shifts into its lower neighbour is cleared, and so is bit 5, the lowest bit of
        // the halved green. Two entries then add without any carry between channels.
        halfTable[c] = static_cast<std::uint16_t>((c >> 1) & 0x7BCF);

        // A sum of two halved colours has each field at most twice its halved maximum;
        // a field with its top bit set would overflow when doubled, so it saturates.
        // The doubling goes through 8-bit channels and the RGB565 packing of the ramp.
        const int red = c >> 11;
        const int green = (c >> 5) & 0x3F;
        const int blue = c & 0x1F;
        const int r8 = red >= 16 ? 255 : red * 16;
        const int g8 = green >= 32 ? 255 : green * 8;
        const int b8 = blue >= 16 ? 255 : blue * 16;
        saturateTable[c] = packRgb565(r8, g8, b8);
    }
}
