// The packing of screen colours into the R, G, B bytes that PNG files and ffmpeg get:
// every byte in its place, for every length (the four-pixel body and the tail).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture.h"

namespace {

TEST(PackRgb, PutsRedGreenBlueInOrderForEveryLength) {
    std::uint32_t state = 12345;
    for (std::size_t count = 0; count <= 13; ++count) {
        std::vector<std::uint32_t> screen(count);
        for (std::uint32_t& p : screen) {
            state = state * 214013 + 2531011;
            p = state & 0x00FFFFFF;
        }
        if (count > 0) screen[0] = 0x00FF0080;  // extremes: full red, no green, half blue
        // One guard byte past the end catches a tail written one byte too far.
        std::vector<std::uint8_t> rgb(count * 3 + 1, 0xA5);
        render::packRgb(screen.data(), count, rgb.data());
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(rgb[i * 3 + 0], (screen[i] >> 16) & 0xFF) << "red of pixel " << i << " of " << count;
            EXPECT_EQ(rgb[i * 3 + 1], (screen[i] >> 8) & 0xFF) << "green of pixel " << i << " of " << count;
            EXPECT_EQ(rgb[i * 3 + 2], screen[i] & 0xFF) << "blue of pixel " << i << " of " << count;
        }
        EXPECT_EQ(rgb[count * 3], 0xA5) << count;
    }
}

}  // namespace
