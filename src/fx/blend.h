// Whole-frame and sprite blends through the colour tables, in the form the compiler
// turns into vector code.
//
// The average and the saturating sum of two RGB565 colours are defined by halfTable and
// saturateTable (colour_tables.h). Both tables are simple per-channel rules: a halved
// colour is (c >> 1) & 0x7BCF, and saturateTable[h] doubles each field of h, or sets it
// to its maximum when the field's top bit is set. Computed with shifts, masks and
// compares on 16-bit lanes these give exactly the tables' words (the tests compare all
// 65536 of them), eight pixels per 128-bit step, where the table walk reads two 128 KiB
// tables at scattered places for every pixel. Only the picture's own colours (256 words)
// are still looked up, eight at a time straight into a vector.
// Demo thread only; nothing allocates.
#pragma once

#include <cstdint>
#include <cstring>

// halfTable[c], computed.
constexpr std::uint16_t halveColour(std::uint16_t c) { return static_cast<std::uint16_t>((c >> 1) & 0x7BCF); }

// saturateTable[h], computed: each field doubled, or all ones where its top bit is set
// (red bit 15, green bit 10, blue bit 4). The doubled word loses the top bits that the
// shift moves into the next field up (bits 11 and 5), which saturate instead.
constexpr std::uint16_t saturateHalves(std::uint16_t h) {
    const unsigned doubled = (static_cast<unsigned>(h) << 1) & 0xF7DEu;
    const unsigned red = (h & 0x8000u) != 0 ? 0xF800u : 0u;
    const unsigned green = (h & 0x0400u) != 0 ? 0x07E0u : 0u;
    const unsigned blue = (h & 0x0010u) != 0 ? 0x001Fu : 0u;
    return static_cast<std::uint16_t>(doubled | red | green | blue);
}

// dst[k] = saturateTable[halfTable[dst[k]] + halves[k]] for k = 0 .. count - 1: colours
// already halved, added to the frame with saturation.
void addHalvesSaturated(std::uint16_t* dst, const std::uint16_t* halves, int count);

// Eight RGB565 pixels in one 128-bit vector (a vector type of g++ and clang, which
// becomes SSE2 on x86-64, WebAssembly SIMD where enabled, and plain code elsewhere).
typedef std::uint16_t PixelVector8 __attribute__((vector_size(16)));

// saturateTable[halfTable[frame] + added] for eight pixels at once. The compare of each
// field's top bit becomes a mask by negation: 0 - 1 is all ones.
inline PixelVector8 saturatedSum8(PixelVector8 frame, PixelVector8 added) {
    const PixelVector8 h = ((frame >> 1) & 0x7BCF) + added;
    const PixelVector8 zero = {};
    const PixelVector8 red = (zero - (h >> 15)) & 0xF800;
    const PixelVector8 green = (zero - ((h >> 10) & 1)) & 0x07E0;
    const PixelVector8 blue = (zero - ((h >> 4) & 1)) & 0x001F;
    return ((h << 1) & 0xF7DE) | red | green | blue;
}

// The same for the eight pixels at dst, in place.
inline void addVectorSaturated8(std::uint16_t* dst, PixelVector8 added) {
    PixelVector8 frame;
    std::memcpy(&frame, dst, sizeof frame);
    const PixelVector8 sum = saturatedSum8(frame, added);
    std::memcpy(dst, &sum, sizeof sum);
}

// The same for exactly eight pixels (a star sprite's row): one vector step.
inline void addHalvesSaturated8(std::uint16_t* dst, const std::uint16_t* halves) {
    PixelVector8 added;
    std::memcpy(&added, halves, sizeof added);
    addVectorSaturated8(dst, added);
}

// dst[k] = saturateTable[halfTable[dst[k]] + halfTable[colours[pixels[k]]]] for
// k = 0 .. count - 1: the picture, coloured by `colours` (256 RGB565 words, e.g. one
// level of a shade table), added to the frame.
void addPictureSaturated(std::uint16_t* dst, const std::uint8_t* pixels, const std::uint16_t* colours,
                         int count);
