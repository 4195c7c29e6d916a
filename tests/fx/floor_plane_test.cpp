// The mirrored floor: scroll and turn, perspective rows, gaps from the show's generator.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fx/floor_plane.h"
#include "fx_test_support.h"
#include "gfx/screen.h"
#include "math/random.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr std::uint16_t kUntouched = 0xDEAD;

std::uint16_t greyAt31(int value) { return expectedShade(value, value, value, 31, 32); }

class FloorTest : public ::testing::Test {
protected:
    void SetUp() override {
        publishScreenSize(kWidth, kHeight);
        floor = std::make_unique<FloorPlane>();
    }
    // Draws one frame of the floor with this test's motion and generator.
    void draw(double speed) { floor->drawFloor(frame.data(), speed, motion, random); }

    // A frame with one guard row past its end.
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(kWidth * (kHeight + 1), kUntouched);
    std::uint16_t& pixel(int x, int y) { return frame[y * kWidth + x]; }
    std::unique_ptr<FloorPlane> floor;
    FloorMotion motion;
    DemoRandom random;
};

TEST_F(FloorTest, TurningTables) {
    TestPicture texture(256, 256, [](int, int) { return std::uint8_t{0}; });
    floor->setupFloor(texture.image);
    EXPECT_EQ(floor->sine(0), 0);
    EXPECT_EQ(floor->cosine(0), 256);
    EXPECT_EQ(floor->sine(64), 255);      // sin(1.57056) x 256 = 255.99..., truncated
    EXPECT_EQ(floor->cosine(128), -255);  // truncated toward zero
    EXPECT_EQ(motion.turn, 0.0f);
}

TEST_F(FloorTest, ScrollAndTurnPerCall) {
    TestPicture texture(256, 256, [](int, int) { return std::uint8_t{0}; });
    floor->setupFloor(texture.image);
    draw(5.0);
    EXPECT_EQ(motion.angleIndex(), 0);  // angle 0.5
    draw(5.0);
    EXPECT_EQ(motion.angleIndex(), 1);  // angle 1.0: one table step every two calls
    for (int i = 2; i < 10; ++i) draw(5.0);
    EXPECT_EQ(motion.scroll, -50);
    for (int i = 10; i < 511; ++i) draw(5.0);
    EXPECT_EQ(motion.angleIndex(), 255);
    draw(5.0);
    EXPECT_EQ(motion.turn, 256.0f);
    EXPECT_EQ(motion.angleIndex(), 0);  // a whole turn

    motion.scroll = 0;  // a fractional speed truncates toward zero after each step
    draw(2.5);
    EXPECT_EQ(motion.scroll, -2);
    draw(2.5);
    EXPECT_EQ(motion.scroll, -4);
}

TEST_F(FloorTest, TopRowAtFullLevelAndNothingPastTheLastRow) {
    TestPicture texture(256, 256, [](int, int) { return std::uint8_t{200}; });
    floor->setupFloor(texture.image);
    draw(5.0);
    for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(pixel(x, 0), greyAt31(200)) << "x " << x;
        ASSERT_EQ(pixel(x, kHeight), kUntouched) << "x " << x;  // the lower copy of row 0
    }
}

TEST_F(FloorTest, PerspectiveCentredOnColumn384) {
    // First call: angle 0.5 selects index 0 (sin 0, cos 256); the scroll is -5. On row 0
    // (e = -200) the depth is 10000 / -200 = -50, so U = 256 x -50 = -12800 on the whole
    // row: texel row (-50 - 5) & 255 = 201. Sideways f = (x - 384) x 62.5 / -200 gives
    // V = 256 f: column 0 at x = 384, 120 at x = 0, and floor(-39.6875) & 255 = 216 at x = 511.
    TestPicture byRow(256, 256, [](int, int row) { return static_cast<std::uint8_t>(row); });
    TestPicture byColumn(256, 256, [](int column, int) { return static_cast<std::uint8_t>(column); });
    floor->setupFloor(byRow.image);
    draw(5.0);
    EXPECT_EQ(pixel(0, 0), greyAt31(201));
    EXPECT_EQ(pixel(384, 0), greyAt31(201));
    EXPECT_EQ(pixel(511, 0), greyAt31(201));

    auto second = std::make_unique<FloorPlane>();
    second->setupFloor(byColumn.image);
    FloorMotion secondMotion;
    DemoRandom secondRandom;
    second->drawFloor(frame.data(), 5.0, secondMotion, secondRandom);
    EXPECT_EQ(pixel(384, 0), greyAt31(0));
    EXPECT_EQ(pixel(0, 0), greyAt31(120));
    EXPECT_EQ(pixel(511, 0), greyAt31(216));
}

TEST_F(FloorTest, RowsSkippedByTheGeneratorKeepTheFrameAndTheLowerCopyMirrors) {
    TestPicture texture(256, 256, [](int x, int y) { return static_cast<std::uint8_t>(255 - ((x ^ y) & 15)); });
    floor->setupFloor(texture.image);

    // Replay the generator: one draw per drawn row, the next row 1 or 2 further on.
    std::vector<bool> visited(200, false);
    DemoRandom replay;
    for (int r = 0; r < 200; r += 1 + replay.next() % 2) visited[r] = true;
    const int nextDraw = replay.next();

    std::fill(frame.begin(), frame.end(), 0);
    draw(5.0);
    EXPECT_EQ(random.next(), nextDraw);  // exactly one draw per row

    auto rowIsBlack = [&](int y) {
        for (int x = 0; x < kWidth; ++x) {
            if (pixel(x, y) != 0) return false;
        }
        return true;
    };
    // Rows 0..184 hold only the upper copy (the lower one covers 185..383); every row
    // there is bright enough (level 2 or more) not to be black when drawn.
    for (int r = 0; r <= 184; ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        EXPECT_EQ(!rowIsBlack(r), static_cast<bool>(visited[r]));
        if (r == 0) continue;
        const int mirrored = kHeight - r;
        EXPECT_EQ(!rowIsBlack(mirrored), static_cast<bool>(visited[r]));
        for (int x = 0; x < kWidth; x += 37) ASSERT_EQ(pixel(x, mirrored), pixel(x, r));
    }
}

TEST_F(FloorTest, UnusablePictureDrawsBlackRows) {
    floor->setupFloor(BmpImage{});
    draw(5.0);
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(pixel(x, 0), 0);
    EXPECT_EQ(motion.scroll, -5);
}

}  // namespace
