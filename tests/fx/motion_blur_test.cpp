// Motion blur: the half-and-half blend, its known sequence, and its present.
#include <gtest/gtest.h>

#include <vector>

#include "fx/motion_blur.h"
#include "gfx/screen.h"

namespace {
class MotionBlurTest : public ::testing::Test {
protected:
    void SetUp() override {
        publishScreenSize(512, 384);
        blur.init();
    }
    // The shown pixels, all checked to hold one value; returns it.
    std::uint16_t shownUniform() {
        const std::uint16_t* shown = blur.pixels();
        for (int i = 1; i < screenPixels; ++i) EXPECT_EQ(shown[i], shown[0]) << i;
        return shown[0];
    }
    MotionBlur blur;
};
}  // namespace

TEST_F(MotionBlurTest, WhiteAfterResetApproachesWhiteInHalves) {
    std::vector<std::uint16_t> white(static_cast<std::size_t>(screenPixels), 0xFFFF);
    blur.reset();
    const std::uint16_t expected[] = {0x7BCF, 0xB596, 0xD69A};
    for (std::uint16_t value : expected) {
        blur.blend(white.data());
        ASSERT_EQ(shownUniform(), value);
    }
    for (int i = 0; i < 20; ++i) blur.blend(white.data());
    EXPECT_EQ(shownUniform(), 0xEF5D);  // where a still white picture settles
    EXPECT_EQ(white[0], 0xFFFF);        // the frame itself is not changed
}

TEST_F(MotionBlurTest, BlackHalvesWhatIsShown) {
    std::vector<std::uint16_t> white(static_cast<std::size_t>(screenPixels), 0xFFFF);
    std::vector<std::uint16_t> black(white.size(), 0);
    for (int i = 0; i < 30; ++i) blur.blend(white.data());
    blur.blend(black.data());
    EXPECT_EQ(shownUniform(), 0x738E);  // 0xEF5D halved channel by channel
}

TEST_F(MotionBlurTest, LowestBitsOfANewFrameNeverArriveInOneStep) {
    // The lowest bit of red and blue and the two lowest of green: 0x0861.
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(screenPixels), 0x0861);
    blur.reset();
    blur.blend(frame.data());
    EXPECT_EQ(shownUniform(), 0);
}

TEST_F(MotionBlurTest, PixelsBlendIndependentlyOfTheirNeighbours) {
    // A word holds two pixels: the shift must not carry bits from one into the other.
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(screenPixels));
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = (i & 1) ? 0xFFFF : 0x0000;
    blur.reset();
    blur.blend(frame.data());
    const std::uint16_t* shown = blur.pixels();
    EXPECT_EQ(shown[0], 0x0000);
    EXPECT_EQ(shown[1], 0x7BCF);
    EXPECT_EQ(shown[2], 0x0000);
}

TEST(MotionBlurOddSize, LastPixelOfAnOddFrameIsBlendedToo) {
    publishScreenSize(3, 3);
    MotionBlur blur;
    blur.init();
    std::vector<std::uint16_t> white(9, 0xFFFF);
    blur.blend(white.data());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(blur.pixels()[i], 0x7BCF) << i;
    blur.free();
    EXPECT_EQ(blur.pixels(), nullptr);
    blur.apply(white.data());  // after free: nothing, no crash
    publishScreenSize(512, 384);
}
