// The colour tables every blend trusts: greys, halving, saturating sums.
#include <gtest/gtest.h>

#include <vector>

#include "fx/blend.h"
#include "fx/colour_tables.h"

namespace {

class ColourTables : public ::testing::Test {};

// The saturating sum of two colours through the tables.
std::uint16_t saturatingSum(std::uint16_t a, std::uint16_t b) {
    return saturateTable[halfTable[a] + halfTable[b]];
}

TEST_F(ColourTables, GreyRampEnds) {
    EXPECT_EQ(greyRamp[0], 0x0000);
    EXPECT_EQ(greyRamp[128], 0x8410);
    EXPECT_EQ(greyRamp[255], 0xFFFF);  // full white, not 248-white
}

TEST_F(ColourTables, HalfTableDropsTheCrossingBitsAndGreensLowestBit) {
    EXPECT_EQ(halfTable[0xFFFF], 0x7BCF);  // not 0x7BEF: the halved green is even
    EXPECT_EQ(halfTable[0x0000], 0x0000);
    EXPECT_EQ(halfTable[0xF800], 0x7800);  // red 31 -> 15
    EXPECT_EQ(halfTable[0x07E0], 0x03C0);  // green 63 -> 30 (31 with its low bit cleared)
    EXPECT_EQ(halfTable[0x001F], 0x000F);  // blue 31 -> 15
    EXPECT_EQ(halfTable[0x0821], 0x0000);  // the lowest bit of each channel vanishes
}

TEST_F(ColourTables, SaturateTableDoublesOrClamps) {
    struct Case {
        std::uint16_t index;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {0x7BCF, 0xF79E},  // every field doubled
        {0x8000, 0xF800},  // red's top bit: red saturated, the rest 0
        {0x0400, 0x07E0},  // green's top bit
        {0x0010, 0x001F},  // blue's top bit
        {0x0000, 0x0000},
        {0x0841, 0x1082},  // 1, 2, 1 -> 2, 4, 2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturateTable[c.index], c.expected) << std::hex << "index 0x" << c.index;
    }
}

TEST_F(ColourTables, SaturatingSums) {
    struct Case {
        std::uint16_t a, b, expected;
    };
    const Case cases[] = {
        {0xFFFF, 0xFFFF, 0xFFFF},  // white plus white stays white
        {0xF800, 0xF800, 0xF800},  // pure red plus pure red stays pure red
        {0xF800, 0x001F, 0xF01E},  // no leak between channels; red and blue lose their lowest bit
        {0x8410, 0x8410, 0xFFFF},  // mid grey doubled saturates every channel
        {0x0000, 0x1234, 0x1214},  // adding black only drops the low bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturatingSum(c.a, c.b), c.expected) << std::hex << c.a << " + " << c.b;
    }
}

TEST_F(ColourTables, HalvedSumsNeverCarryAcrossChannels) {
    // The largest halved colour doubled is still inside every field.
    const int largest = halfTable[0xFFFF] + halfTable[0xFFFF];
    EXPECT_EQ(largest, 0xF79E);
    EXPECT_EQ(largest >> 11, 30);
    EXPECT_EQ((largest >> 5) & 0x3F, 60);
    EXPECT_EQ(largest & 0x1F, 30);
}

// The vector blends compute what the tables hold: every one of the 65536 words.
TEST_F(ColourTables, ComputedBlendsMatchTheTables) {
    for (int c = 0; c < kBlendTableSize; ++c) {
        const auto colour = static_cast<std::uint16_t>(c);
        ASSERT_EQ(halveColour(colour), halfTable[c]) << std::hex << c;
        ASSERT_EQ(saturateHalves(colour), saturateTable[c]) << std::hex << c;
    }
}

// The picture blend against the table walk, over frame lengths that leave vector
// remainders and runs of every size.
TEST_F(ColourTables, PictureBlendMatchesTheTableWalk) {
    std::uint16_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = static_cast<std::uint16_t>(i * 0x9E37 + 0x1234);
    for (const int count : {0, 1, 7, 8, 9, 511, 512, 513, 5000}) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(count));
        std::vector<std::uint16_t> frame(static_cast<std::size_t>(count));
        std::uint32_t state = 7;
        for (int k = 0; k < count; ++k) {
            state = state * 1664525u + 1013904223u;
            pixels[k] = static_cast<std::uint8_t>(state >> 24);
            frame[k] = static_cast<std::uint16_t>(state >> 8);
        }
        std::vector<std::uint16_t> expected = frame;
        for (int k = 0; k < count; ++k) expected[k] = saturatingSum(expected[k], colours[pixels[k]]);
        addPictureSaturated(frame.data(), pixels.data(), colours, count);
        EXPECT_EQ(frame, expected) << count << " pixels";

        std::vector<std::uint16_t> eight = expected;
        if (count >= 8) {
            std::uint16_t halves[8];
            for (int k = 0; k < 8; ++k) halves[k] = halfTable[colours[k]];
            addHalvesSaturated8(eight.data(), halves);
            for (int k = 0; k < 8; ++k) EXPECT_EQ(eight[k], saturatingSum(expected[k], colours[k])) << k;
        }
    }
}

}  // namespace
