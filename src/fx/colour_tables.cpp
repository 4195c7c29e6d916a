// The colour tables: grey ramp, halving table and saturating table, made by the compiler.
#include "fx/colour_tables.h"

namespace {

constexpr std::array<std::uint16_t, kGreyRampSize> makeGreyRamp() {
    std::array<std::uint16_t, kGreyRampSize> ramp{};
    for (int i = 0; i < kGreyRampSize; ++i) ramp[i] = packRgb565(i, i, i);
    return ramp;
}

constexpr std::array<std::uint16_t, kBlendTableSize> makeHalfTable() {
    std::array<std::uint16_t, kBlendTableSize> table{};
    // 0x7BCF keeps bits 14-11, 9-6 and 3-0 of the shifted word: the bit each channel
    // shifts into its lower neighbour is cleared, and so is bit 5, the lowest bit of
    // the halved green. Two entries then add without any carry between channels.
    for (int c = 0; c < kBlendTableSize; ++c) table[c] = static_cast<std::uint16_t>((c >> 1) & 0x7BCF);
    return table;
}

constexpr std::array<std::uint16_t, kBlendTableSize> makeSaturateTable() {
    std::array<std::uint16_t, kBlendTableSize> table{};
    for (int c = 0; c < kBlendTableSize; ++c) {
        // A sum of two halved colours has each field at most twice its halved maximum;
        // a field with its top bit set would overflow when doubled, so it saturates.
        // The doubling goes through 8-bit channels and the RGB565 packing of the ramp.
        const int red = c >> 11;
        const int green = (c >> 5) & 0x3F;
        const int blue = c & 0x1F;
        const int r8 = red >= 16 ? 255 : red * 16;
        const int g8 = green >= 32 ? 255 : green * 8;
        const int b8 = blue >= 16 ? 255 : blue * 16;
        table[c] = packRgb565(r8, g8, b8);
    }
    return table;
}

}  // namespace

constinit const std::array<std::uint16_t, kGreyRampSize> greyRamp = makeGreyRamp();
constinit const std::array<std::uint16_t, kBlendTableSize> halfTable = makeHalfTable();
constinit const std::array<std::uint16_t, kBlendTableSize> saturateTable = makeSaturateTable();
