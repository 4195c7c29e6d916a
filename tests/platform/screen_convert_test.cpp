// The shared RGB565-to-screen conversion: exact channel widening, the emulated ramp,
// and a table rebuilt only when the ramp changes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/screen_convert.h"

using namespace platform;

namespace {

// Scales every entry of all three channels of the identity ramp by percent/100 in int arithmetic,
// so 50 turns 65535 into 32767 and 0 gives an all-black ramp.
GammaRamp scaledRamp(int percent) {
    GammaRamp ramp = identityGammaRamp();
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = static_cast<std::uint16_t>(ramp.red[i] * percent / 100);
        ramp.green[i] = static_cast<std::uint16_t>(ramp.green[i] * percent / 100);
        ramp.blue[i] = static_cast<std::uint16_t>(ramp.blue[i] * percent / 100);
    }
    return ramp;
}

}  // namespace

// Screen pixels are 0x00RRGGBB; each case is traced through the 5-6-5 fields, e.g. 0x8410 has red
// 16, green 32 and blue 16.
TEST(ScreenConvert, IdentityRampKeepsTheExtremesOfEveryChannel) {
    ScreenConverter converter;
    struct Case {
        std::uint16_t rgb565;
        std::uint32_t screen;
    };
    const Case cases[] = {
        {0xFFFF, 0xFFFFFF},  // white stays white: 31 -> 255, not 248
        {0x0000, 0x000000},
        {0xF800, 0xFF0000},
        {0x07E0, 0x00FF00},
        {0x001F, 0x0000FF},
        {0x0821, 0x080408},  // the lowest step of each channel: 1 -> 8, 1 -> 4
        {0x8410, 0x848284},  // mid grey: 16 -> 132, 32 -> 130
    };
    for (const Case& c : cases) EXPECT_EQ(converter.pixel(c.rgb565), c.screen) << std::hex << c.rgb565;
}

// Strictly rising values mean no two inputs share an output; 31 is 11111, and repeating its top
// bits below gives 11111111 = 255.
TEST(ScreenConvert, ChannelWideningRepeatsTheTopBits) {
    EXPECT_EQ(expand5(31), 255u);
    EXPECT_EQ(expand6(63), 255u);
    EXPECT_EQ(expand5(0), 0u);
    EXPECT_EQ(expand6(0), 0u);
    for (std::uint32_t v = 1; v < 32; ++v) EXPECT_GT(expand5(v), expand5(v - 1));
    for (std::uint32_t v = 1; v < 64; ++v) EXPECT_GT(expand6(v), expand6(v - 1));
}

// The ramp's entries are 16-bit and only their top byte reaches the screen, so halving 65535 to
// 32767 yields 127 (0x7F) in each channel.
TEST(ScreenConvert, RampScalesEachChannelThroughItsOwnTable) {
    ScreenConverter converter;
    converter.setRamp(scaledRamp(50));
    EXPECT_EQ(converter.pixel(0xFFFF), 0x7F7F7FU);  // 65535 * 50 / 100 = 32767 -> 127
    converter.setRamp(scaledRamp(0));
    EXPECT_EQ(converter.pixel(0xFFFF), 0u);

    // Zeroing only the red table leaves green and blue of white at full, and pure red 0xF800 goes
    // to black.
    GammaRamp noRed = identityGammaRamp();
    for (auto& entry : noRed.red) entry = 0;
    converter.setRamp(noRed);
    EXPECT_EQ(converter.pixel(0xFFFF), 0x00FFFFu);
    EXPECT_EQ(converter.pixel(0xF800), 0u);
}

// A new converter already holds the identity ramp, so setting it again builds nothing; ramps
// compare by content, so two separately made 90% ramps cost one rebuild.
TEST(ScreenConvert, TableIsRebuiltOnlyWhenTheRampChanges) {
    ScreenConverter converter;
    const int built = converter.buildCount();
    converter.setRamp(identityGammaRamp());
    EXPECT_EQ(converter.buildCount(), built);
    converter.setRamp(scaledRamp(90));
    converter.setRamp(scaledRamp(90));
    EXPECT_EQ(converter.buildCount(), built + 1);
    converter.setRamp(identityGammaRamp());
    EXPECT_EQ(converter.pixel(0xFFFF), 0xFFFFFFu);
}

// Both pitches count pixels, not bytes: the fourth target column keeps its marker and the source's
// extra columns are never read.
TEST(ScreenConvert, ConvertHonoursBothPitches) {
    ScreenConverter converter;
    // 3 x 2 picture in rows of 5 pixels; target rows of 4 pixels.
    const std::vector<std::uint16_t> source = {0xFFFF, 0xF800, 0x001F, 0x1234, 0x1234,
                                               0x07E0, 0x0000, 0xFFFF, 0x1234, 0x1234};
    std::vector<std::uint32_t> target(8, 0xDEADBEEF);
    converter.convert(source.data(), 3, 2, 5, target.data(), 4);
    const std::vector<std::uint32_t> expected = {0xFFFFFF, 0xFF0000, 0x0000FF, 0xDEADBEEF,
                                                 0x00FF00, 0x000000, 0xFFFFFF, 0xDEADBEEF};
    EXPECT_EQ(target, expected);
}

// Every path this processor offers, and the conversion in a canvas's byte order, give the
// pixel of every colour under uneven ramps, with rows whose length leaves a remainder
// after the vector steps.
TEST(ScreenConvert, EveryPathConvertsEveryColourAlike) {
    // Uneven tables: red wraps through uint16 and jumps around, green falls from 65535, and blue
    // is i squared, so a path that assumed a monotonic or shared table would differ.
    GammaRamp uneven = identityGammaRamp();
    for (int i = 0; i < 256; ++i) {
        uneven.red[i] = static_cast<std::uint16_t>((i * 7919 + 13) * 31);
        uneven.green[i] = static_cast<std::uint16_t>(65535 - i * 200);
        uneven.blue[i] = static_cast<std::uint16_t>((i * i) & 0xFFFF);
    }
    // 1037 × 64 = 66368 pixels cover all 65536 colours, and 1037 leaves 13 pixels after any step
    // of 16.
    constexpr int kWidth = 16 * 64 + 13;  // 1037: every colour across 64 rows and a tail
    constexpr int kHeight = 64;
    std::vector<std::uint16_t> source(static_cast<std::size_t>(kWidth) * kHeight);
    // 40503 is odd, so k × 40503 taken mod 65536 visits every 16-bit colour exactly once over the
    // first 65536 pixels.
    for (std::size_t k = 0; k < source.size(); ++k) source[k] = static_cast<std::uint16_t>(k * 40503u);
    const ScreenConverter::Path paths[] = {ScreenConverter::Path::Plain, ScreenConverter::Path::Ssse3,
                                           ScreenConverter::Path::Avx2, ScreenConverter::Path::Avx512,
                                           ScreenConverter::Path::Simd128};
    for (const GammaRamp& ramp : {identityGammaRamp(), scaledRamp(37), uneven}) {
        ScreenConverter converter;
        converter.setRamp(ramp);
        std::vector<std::uint32_t> expected(source.size());
        std::vector<std::uint8_t> expectedRgba;
        // Reference model: each field is widened to 8 bits, indexes its channel's 256-entry ramp,
        // and only the top byte of the entry is kept.
        for (std::size_t k = 0; k < source.size(); ++k) {
            const std::uint16_t c = source[k];
            const std::uint32_t r = ramp.red[expand5(c >> 11)] >> 8;
            const std::uint32_t g = ramp.green[expand6((c >> 5) & 63)] >> 8;
            const std::uint32_t b = ramp.blue[expand5(c & 31)] >> 8;
            expected[k] = (r << 16) | (g << 8) | b;
            expectedRgba.insert(expectedRgba.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                     static_cast<std::uint8_t>(b), 255});
        }
        for (const ScreenConverter::Path path : paths) {
            // Paths this processor cannot run are skipped, so the plain path is the only one every
            // machine checks.
            if (!ScreenConverter::offers(path)) continue;
            std::vector<std::uint32_t> target(source.size(), 0xDEADBEEF);
            converter.convertVia(path, source.data(), kWidth, kHeight, kWidth, target.data(), kWidth);
            EXPECT_EQ(target, expected) << "path " << static_cast<int>(path);
        }
        // The canvas's order: the bytes red, green, blue, 255 of each pixel.
        std::vector<std::uint32_t> rgba(source.size(), 0xDEADBEEF);
        // Compared as bytes in memory, the expected order is red, green, blue, 255 whatever the
        // host's byte order.
        converter.convertToRgba(source.data(), kWidth, kHeight, kWidth, rgba.data(), kWidth);
        std::vector<std::uint8_t> bytes(rgba.size() * 4);
        std::memcpy(bytes.data(), rgba.data(), bytes.size());
        EXPECT_EQ(bytes, expectedRgba);
    }
}
