// The tunnel: its per-pixel angle and depth bytes, its shade table and the frame fill.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fx/tunnel.h"
#include "fx_test_support.h"
#include "gfx/screen.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;

// Frame index of the pixel (x, y) relative to the centre (256, 192).
int centred(int x, int y) { return (y + kHeight / 2) * kWidth + (x + kWidth / 2); }

class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        publishScreenSize(kWidth, kHeight);
        tunnel = std::make_unique<Tunnel>();
    }
    std::unique_ptr<Tunnel> tunnel;
    TunnelShading shading;  // kept from draw to draw, as a run of the show keeps it
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(kWidth * kHeight, 0xBEEF);
};

TEST_F(TunnelTest, AngleAndDepthBytesAroundTheCentre) {
    TestPicture texture(256, 256, [](int, int) { return std::uint8_t{0}; });
    tunnel->initTunnel(texture.image);
    struct Case {
        int x, y, angle, depth;
    };
    const Case cases[] = {
        {1, 1, 231, 40},   {1, -1, 41, 40},   {-1, 1, 162, 40}, {-1, -1, 111, 40},
        {1, 0, 136, 252},  // 256 - (1024 + 4) wrapped
        {-1, 0, 17, 252},  {3, 4, 248, 47},
        {-256, -192, 94, 248},  // the top-left pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << ", y " << c.y);
        EXPECT_EQ(tunnel->angleAt(centred(c.x, c.y)), c.angle);
        EXPECT_EQ(tunnel->depthAt(centred(c.x, c.y)), c.depth);
    }
}

// The table is built a quarter at a time from the mirror images of each pixel; every
// byte must still be the formula's at that very pixel, on the show's screen and on an
// odd one (whose rows hold one pixel fewer than the screen's width).
TEST_F(TunnelTest, EveryPixelHoldsTheFormulasBytes) {
    TestPicture texture(256, 256, [](int, int) { return std::uint8_t{0}; });
    for (const auto& [width, height] : {std::pair{kWidth, kHeight}, std::pair{37, 21}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        publishScreenSize(width, height);
        tunnel->initTunnel(texture.image);
        int k = 0;
        double angle = 0.0;
        double depth = 0.0;
        int wrong = 0;
        for (int y = -height / 2; y < height / 2; ++y) {
            for (int x = -width / 2; x < width / 2; ++x, ++k) {
                if (x != 0) {
                    const double q = std::atan(static_cast<double>(y) / static_cast<double>(x));
                    angle = 120.0 * q;
                    if (x > 0) {
                        angle += 136.0;
                        if (y > 0) angle += 1.0;
                    } else if (y <= 0) {
                        angle += 17.0;
                    }
                    depth = 256.0 - (std::fabs(1024.0 * std::cos(q) / x) + 4.0);
                }
                const int expectedAngle = static_cast<int>(angle) & 0xFF;
                const int expectedDepth = static_cast<int>(depth) & 0xFF;
                if (tunnel->angleAt(k) != expectedAngle || tunnel->depthAt(k) != expectedDepth) {
                    if (++wrong <= 5) {
                        ADD_FAILURE() << "x " << x << ", y " << y << ": angle " << int{tunnel->angleAt(k)} << " / "
                                      << expectedAngle << ", depth " << int{tunnel->depthAt(k)} << " / "
                                      << expectedDepth;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    publishScreenSize(kWidth, kHeight);
}

TEST_F(TunnelTest, CentreColumnRepeatsItsLeftNeighbour) {
    TestPicture texture(256, 256, [](int, int) { return std::uint8_t{0}; });
    tunnel->initTunnel(texture.image);
    for (int y : {-192, -50, -1, 0, 1, 77, 191}) {
        SCOPED_TRACE(testing::Message() << "y " << y);
        EXPECT_EQ(tunnel->angleAt(centred(0, y)), tunnel->angleAt(centred(-1, y)));
        EXPECT_EQ(tunnel->depthAt(centred(0, y)), tunnel->depthAt(centred(-1, y)));
    }
}

TEST_F(TunnelTest, ShadeTableHas256Levels) {
    TestPicture texture(256, 256, [](int, int) { return std::uint8_t{0}; });
    tunnel->initTunnel(texture.image);
    EXPECT_EQ(tunnel->shadeAt(0, 255), 0x0000);
    EXPECT_EQ(tunnel->shadeAt(255, 255), 0xFFFF);  // 255 x 255 / 256 = 254: still top bits
    EXPECT_EQ(tunnel->shadeAt(128, 255), 0x7BEF);  // 127 in every channel
    EXPECT_EQ(tunnel->shadeAt(200, 100), expectedShade(100, 100, 100, 200, 256));
}

TEST_F(TunnelTest, LevelZeroIsBlack) {
    TestPicture texture(256, 256, [](int x, int y) { return static_cast<std::uint8_t>(x ^ y); });
    tunnel->initTunnel(texture.image);
    tunnel->drawTunnel(frame.data(), 17, -3, 0, shading);
    for (std::uint16_t pixel : frame) ASSERT_EQ(pixel, 0);
}

TEST_F(TunnelTest, AngleSelectsTheRowAndDepthTheColumnWithWrappingOffsets) {
    // Texel (column, row) = (31 row + 7 column) & 255 with a grey palette: every pixel
    // shows which texel it read.
    auto texel = [](int column, int row) { return static_cast<std::uint8_t>(31 * row + 7 * column); };
    TestPicture texture(256, 256, texel);
    tunnel->initTunnel(texture.image);
    struct Case {
        int depthOffset, angleOffset, level;
    };
    const Case cases[] = {{0, 0, 255}, {-300, -1, 255}, {1000, 255, 77}, {-1, 256, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets " << c.depthOffset << ", " << c.angleOffset);
        tunnel->drawTunnel(frame.data(), c.depthOffset, c.angleOffset, c.level, shading);
        for (int k = 0; k < kWidth * kHeight; ++k) {
            const int row = (tunnel->angleAt(k) + c.angleOffset) & 0xFF;
            const int column = (tunnel->depthAt(k) + c.depthOffset) & 0xFF;
            const int value = texel(column, row);
            ASSERT_EQ(frame[k], expectedShade(value, value, value, c.level, 256)) << "pixel " << k;
        }
    }
    // The top-left pixel by hand: angle 94 - 1 = 93 (the row), depth 248 - 300 = -52,
    // wrapped to 204 (the column).
    tunnel->drawTunnel(frame.data(), -300, -1, 255, shading);
    const int value = texel(204, 93);
    EXPECT_EQ(frame[0], expectedShade(value, value, value, 255, 256));
}

// The shaded texture is kept from frame to frame while the level holds: a new picture
// must still show at once, at the same level.
TEST_F(TunnelTest, ANewPictureShowsAtTheSameLevel) {
    TestPicture white(256, 256, [](int, int) { return std::uint8_t{255}; });
    TestPicture grey(256, 256, [](int, int) { return std::uint8_t{100}; });
    tunnel->initTunnel(white.image);
    tunnel->drawTunnel(frame.data(), 0, 0, 200, shading);
    EXPECT_EQ(frame[1234], expectedShade(255, 255, 255, 200, 256));
    tunnel->initTunnel(grey.image);
    tunnel->drawTunnel(frame.data(), 0, 0, 200, shading);
    for (std::uint16_t pixel : frame) ASSERT_EQ(pixel, expectedShade(100, 100, 100, 200, 256));
}

TEST_F(TunnelTest, UnusablePictureDrawsBlack) {
    BmpImage missing;  // what a failed load leaves: all zero
    tunnel->initTunnel(missing);
    tunnel->drawTunnel(frame.data(), 0, 0, 255, shading);
    for (std::uint16_t pixel : frame) ASSERT_EQ(pixel, 0);
}

}  // namespace
