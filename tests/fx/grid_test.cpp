// The plane deformation: grid coordinates, 16.16 stepping and wrapping, block placement.
#include <gtest/gtest.h>

#include <vector>

#include "fx/blend.h"
#include "fx/colour_tables.h"
#include "fx/grid.h"
#include "gfx/screen.h"

namespace {

constexpr std::uint16_t kUntouched = 0xDEAD;

// A 256 x 256 texture whose texel tells its place: value = (17 row + column) & 255, and
// an identity colour map, so a drawn pixel names the texel it came from.
struct Texture {
    std::vector<std::uint8_t> texels = std::vector<std::uint8_t>(256 * 256);
    std::vector<std::uint16_t> colours = std::vector<std::uint16_t>(256);
    Texture() {
        for (int row = 0; row < 256; ++row) {
            for (int column = 0; column < 256; ++column) texels[row * 256 + column] = at(column, row);
        }
        for (int i = 0; i < 256; ++i) colours[i] = static_cast<std::uint16_t>(i);
    }
    static std::uint8_t at(int column, int row) { return static_cast<std::uint8_t>(17 * row + column); }
};

GridPoint point(std::int32_t u, std::int32_t v) { return GridPoint{u, v}; }

TEST(Grid, CentreGridPointIsZero) {
    publishScreenSize(512, 384);
    std::vector<GridPoint> grid(gridPointCount());
    ASSERT_EQ(grid.size(), 65u * 49u);
    for (float a : {0.0f, 0.3f, 2.5f}) {
        computeGrid(a, 256.0f, 192.0f, grid.data());  // grid point (32, 24)
        EXPECT_EQ(grid[24 * 65 + 32].u, 0) << "a " << a;
        EXPECT_EQ(grid[24 * 65 + 32].v, 0) << "a " << a;
    }
}

TEST(Grid, AtZeroTheCoordinatesAreTheQuarterTurnedOffset) {
    // a = 0: s = 0, c = 1, so u = -dy 2^23 / dist and v = dx 2^23 / dist. Grid point (0, 0)
    // with the centre at (256, 192): dx = 32, dy = 24, dist = 5 x 40 + 1.4 = 201.4 (float).
    publishScreenSize(512, 384);
    std::vector<GridPoint> grid(gridPointCount());
    computeGrid(0.0f, 256.0f, 192.0f, grid.data());
    const double dist = 201.4f;
    EXPECT_EQ(grid[0].u, static_cast<std::int32_t>(-24.0 * 8388608.0 / dist));  // -999635
    EXPECT_EQ(grid[0].v, static_cast<std::int32_t>(32.0 * 8388608.0 / dist));   // 1332847
    // The last point (64, 48) mirrors it: dx = -32, dy = -24.
    EXPECT_EQ(grid.back().u, -grid[0].u);
    EXPECT_EQ(grid.back().v, -grid[0].v);
}

TEST(Grid, CoordinatesStayBoundedFarFromTheCentre) {
    publishScreenSize(512, 384);
    std::vector<GridPoint> grid(gridPointCount());
    computeGrid(0.77f, -5000.0f, 9000.0f, grid.data());
    // Their length stays below sqrt(s^2 + c^2) 2^23 / 5: at most about 36.2 texels.
    for (const GridPoint& p : grid) {
        ASSERT_LT(std::abs(p.u), 37 * 65536);
        ASSERT_LT(std::abs(p.v), 37 * 65536);
    }
}

TEST(Grid, CoordinatesWrapOnTheTexture) {
    Texture texture;
    struct Case {
        std::int32_t u, v;
        int column, row;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {256 * 65536, 0, 0, 0},           // u of 256 texels reads column 0 again
        {-65536, 0, 255, 0},              // one texel left of 0
        {-1, -1, 255, 255},               // just below 0: bits 16-23 are all ones
        {0, -2 * 65536, 0, 254},
        {5 * 65536 + 0xFFFF, 0x7FFF0000, 5, 255},
        {static_cast<std::int32_t>(0x80000000u), 3 * 65536, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << ", v " << c.v);
        std::vector<std::uint16_t> block(8 * 8, kUntouched);
        const GridPoint p = point(c.u, c.v);
        fillBlock(p, p, p, p, block.data(), 8, texture.colours.data(), texture.texels.data());
        for (std::uint16_t pixel : block) ASSERT_EQ(pixel, Texture::at(c.column, c.row));
    }
}

TEST(Grid, BlockStepsBetweenItsCornersWithoutReachingTheFarOnes) {
    // Corners eight texels apart: the block shows texels 0..7 in both directions; the
    // right column and bottom row (texel 8) belong to the neighbouring blocks.
    Texture texture;
    const std::int32_t eight = 8 * 65536;
    std::vector<std::uint16_t> block(10 * 9, kUntouched);  // pitch 10, one spare row
    fillBlock(point(0, 0), point(0, eight), point(eight, 0), point(eight, eight), block.data(), 10,
              texture.colours.data(), texture.texels.data());
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 10; ++x) {
            const std::uint16_t expected = (x < 8 && y < 8) ? Texture::at(x, y) : kUntouched;
            ASSERT_EQ(block[y * 10 + x], expected) << "x " << x << ", y " << y;
        }
    }
}

TEST(Grid, StepsAreSignedDivisionsTruncatingTowardZero) {
    // A right corner 7/65536 texel to the left: the step is -7 / 8 = 0, so every pixel
    // stays in column 0. A shift would give -1 and wander into column 255.
    Texture texture;
    std::vector<std::uint16_t> block(8 * 8, kUntouched);
    fillBlock(point(0, 0), point(0, -7), point(-7, 0), point(-7, -7), block.data(), 8,
              texture.colours.data(), texture.texels.data());
    for (std::uint16_t pixel : block) ASSERT_EQ(pixel, Texture::at(0, 0));
}

TEST(Grid, DrawGridPlacesEveryBlockBetweenItsFourGridPoints) {
    // A grid whose point (i, j) holds (8 j, 8 i) texels maps pixel (x, y) to texel (x, y):
    // any mix-up of corners or block positions shows.
    publishScreenSize(128, 64);
    Texture texture;
    const int cols = 16, rows = 8;
    std::vector<GridPoint> grid;
    for (int i = 0; i <= rows; ++i) {
        for (int j = 0; j <= cols; ++j) grid.push_back(point(j * 8 * 65536, i * 8 * 65536));
    }
    std::vector<std::uint16_t> frame(128 * 64, kUntouched);
    drawGrid(grid.data(), frame.data(), texture.colours.data(), texture.texels.data(), cols, rows, 128);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) ASSERT_EQ(frame[y * 128 + x], Texture::at(x, y)) << x << ", " << y;
    }
}

TEST(Grid, FrameNotAMultipleOfEightLeavesTheRemainderUntouched) {
    publishScreenSize(100, 21);  // 12 x 2 blocks: columns 96..99 and rows 16..20 are left
    Texture texture;
    std::vector<GridPoint> grid(gridPointCount());
    ASSERT_EQ(grid.size(), 13u * 3u);
    computeGrid(0.4f, 50.0f, 10.0f, grid.data());
    std::vector<std::uint16_t> frame(100 * 21, kUntouched);
    drawGrid(grid.data(), frame.data(), texture.colours.data(), texture.texels.data(), 100 / 8, 21 / 8, 100);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool covered = x < 96 && y < 16;
            ASSERT_EQ(frame[y * 100 + x] != kUntouched, covered) << "x " << x << ", y " << y;
        }
    }
}

// drawGrid fills each block exactly as fillBlock does, for grids that step by uneven,
// negative and truncated amounts, and for rows with coordinates so far apart that their
// differences need more than 32 bits (those rows go block by block).
TEST(Grid, DrawGridMatchesFillBlockEverywhere) {
    Texture texture;
    const int cols = 21, rows = 5, pitch = cols * 8 + 3;
    std::uint32_t state = 99;
    auto next = [&state](std::int32_t range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::int32_t>(static_cast<std::int64_t>(state % (2u * static_cast<std::uint32_t>(range))) - range);
    };
    for (const std::int32_t range : {1 << 12, 1 << 26, 0x7FFFFFFF}) {
        std::vector<GridPoint> grid;
        for (int k = 0; k < (rows + 1) * (cols + 1); ++k) grid.push_back(point(next(range), next(range)));
        if (range == (1 << 26)) grid[3 * (cols + 1) + 4] = point(INT32_MIN, INT32_MAX);  // one far point
        std::vector<std::uint16_t> expected(static_cast<std::size_t>(pitch) * rows * 8, kUntouched);
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                const GridPoint* top = grid.data() + i * (cols + 1) + j;
                const GridPoint* bottom = top + cols + 1;
                fillBlock(top[0], bottom[0], top[1], bottom[1], expected.data() + i * 8 * pitch + j * 8, pitch,
                          texture.colours.data(), texture.texels.data());
            }
        }
        std::vector<std::uint16_t> frame(expected.size(), kUntouched);
        drawGrid(grid.data(), frame.data(), texture.colours.data(), texture.texels.data(), cols, rows, pitch);
        EXPECT_EQ(frame, expected) << "coordinates within " << range;
    }
}

// The plane with a picture added in the same pass gives what the two passes give, on
// rows drawn together and on rows drawn block by block (far-apart coordinates); so does
// the plane with the picture given as an image of halved colours.
TEST(Grid, DrawGridAddingMatchesTheTwoPasses) {
    Texture texture;
    const int cols = 9, rows = 4, pitch = cols * 8;
    std::vector<GridPoint> grid;
    for (int k = 0; k < (rows + 1) * (cols + 1); ++k) grid.push_back(point(k * 700001 - 9000000, k * -390001));
    grid[2 * (cols + 1) + 3] = point(INT32_MAX, INT32_MIN);  // rows 1 and 2 go block by block
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(pitch) * rows * 8);
    for (std::size_t k = 0; k < picture.size(); ++k) picture[k] = static_cast<std::uint8_t>(k * 37 + (k >> 5));
    std::uint16_t pictureColours[256];
    for (int i = 0; i < 256; ++i) pictureColours[i] = static_cast<std::uint16_t>(i * 0x9E37 + 0x0841);
    std::uint16_t planeColours[256];
    for (int i = 0; i < 256; ++i) planeColours[i] = static_cast<std::uint16_t>(i * 0x3F1 + 0x8000);

    std::vector<std::uint16_t> expected(picture.size(), kUntouched);
    drawGrid(grid.data(), expected.data(), planeColours, texture.texels.data(), cols, rows, pitch);
    addPictureSaturated(expected.data(), picture.data(), pictureColours, static_cast<int>(expected.size()));
    std::vector<std::uint16_t> frame(picture.size(), kUntouched);
    drawGridAdding(grid.data(), frame.data(), planeColours, texture.texels.data(), cols, rows, pitch, picture.data(),
                   pictureColours);
    EXPECT_EQ(frame, expected);

    std::vector<std::uint16_t> halves(picture.size());
    for (std::size_t k = 0; k < picture.size(); ++k) halves[k] = halveColour(pictureColours[picture[k]]);
    std::vector<std::uint16_t> fromHalves(picture.size(), kUntouched);
    drawGridAddingHalves(grid.data(), fromHalves.data(), planeColours, texture.texels.data(), cols, rows, pitch,
                         halves.data());
    EXPECT_EQ(fromHalves, expected);
}

}  // namespace
