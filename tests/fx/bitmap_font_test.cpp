// The bitmap font: glyph grid, widths, clipping and the inverted saturating mix.
#include <gtest/gtest.h>

#include <vector>

#include "fx/bitmap_font.h"
#include "fx/colour_tables.h"
#include "fx_test_support.h"
#include "gfx/screen.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
const char* const kRows[] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789!-.:", "?         ", nullptr};

// Ink (palette index 0) where the picture coordinates satisfy an uneven pattern, so a
// wrong source column, row or cell shows.
bool patternInk(int px, int py) { return (px * 7 + py * 3) % 5 == 0; }

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        publishScreenSize(kWidth, kHeight);
    }

    // A 310 x 170 font picture (rows padded to 312 bytes) set up as the show does.
    static BitmapFont makeFont(const TestPicture& picture) {
        BitmapFont font(picture.image);
        font.setClip(0, 0, kWidth, kHeight);
        font.defineGlyphGrid(kRows, 31, 33);
        return font;
    }

    TestPicture patterned{310, 170, [](int x, int y) { return static_cast<std::uint8_t>(patternInk(x, y) ? 0 : 1); }};
    TestPicture solid{310, 170, [](int, int) { return std::uint8_t{0}; }};
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(kWidth * kHeight, 0);

    int countChanged() const {
        int n = 0;
        for (std::uint16_t p : frame) n += p != 0;
        return n;
    }
};

TEST_F(FontTest, GlyphGridAndTextWidths) {
    const BitmapFont font = makeFont(solid);
    EXPECT_EQ(patterned.image.bpl, 312);
    // Later cells overwrite earlier ones: the space is the last of the nine.
    EXPECT_EQ(font.glyph(' ').x, 279);
    EXPECT_EQ(font.glyph(' ').y, 132);
    EXPECT_EQ(font.glyph(' ').w, 31);
    EXPECT_EQ(font.glyph('R').x, 7 * 31);
    EXPECT_EQ(font.glyph('R').y, 33);

    struct Case {
        const char* text;
        int width;
    };
    const Case cases[] = {{"AB", 62}, {"A B", 93}, {"ab", 0}, {"", 0}, {"?", 31}, {"GREETINGS:", 310}, {"Ab", 31}};
    for (const Case& c : cases) EXPECT_EQ(font.textWidth(c.text), c.width) << '"' << c.text << '"';
}

TEST_F(FontTest, ClippedGlyphsDrawTheirVisiblePartFromTheRightSourcePixels) {
    const BitmapFont font = makeFont(patterned);
    struct Case {
        unsigned char ch;
        int x, y;
    };
    const Case cases[] = {
        {'A', 100, 100},  // fully inside
        {'A', -10, 50},   // from its eleventh source column, at frame column 0
        {'M', 500, 50},   // 12 columns left of the right edge
        {'7', 200, 370},  // 14 rows above the bottom
        {'?', -20, -30},  // top-left corner cut both ways
        {'Z', 495, 360},  // bottom-right corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.ch << "' at " << c.x << ", " << c.y);
        std::fill(frame.begin(), frame.end(), 0);
        font.drawGlyph(frame.data(), greyRamp.data(), kWidth, c.ch, c.x, c.y, 0);
        const Glyph& g = font.glyph(c.ch);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= c.x && x < c.x + g.w && y >= c.y && y < c.y + g.h;
                const bool ink = inside && patternInk(g.x + x - c.x, g.y + y - c.y);
                ASSERT_EQ(frame[y * kWidth + x], ink ? 0xFFFF : 0) << "pixel " << x << ", " << y;
            }
        }
    }
}

TEST_F(FontTest, VisibleAreaOfClippedGlyphs) {
    const BitmapFont font = makeFont(solid);  // every cell pixel is ink
    struct Case {
        unsigned char ch;
        int x, y, pixels;
    };
    const Case cases[] = {
        {'A', -10, 50, 21 * 33},   // 31 - 10 columns
        {'A', 500, 50, 12 * 33},   // 512 - 500 columns
        {'A', 100, 370, 31 * 14},  // 384 - 370 rows
        {'A', 512, 50, 0},         // starts at the right edge
        {'A', -31, 50, 0},         // ends at the left edge
        {'A', 100, 384, 0},
        {'A', 100, -33, 0},
        {'a', 100, 100, 0},        // lower case is undefined
    };
    for (const Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        font.drawGlyph(frame.data(), greyRamp.data(), kWidth, c.ch, c.x, c.y, 0);
        EXPECT_EQ(countChanged(), c.pixels) << "'" << c.ch << "' at " << c.x << ", " << c.y;
    }
}

TEST_F(FontTest, ClipRectangleLimitsDrawing) {
    BitmapFont font = makeFont(solid);
    font.setClip(110, 105, 120, 200);
    font.drawGlyph(frame.data(), greyRamp.data(), kWidth, 'B', 100, 100, 0);
    EXPECT_EQ(countChanged(), 10 * 28);  // columns 110..119, rows 105..132
    EXPECT_EQ(frame[105 * kWidth + 110], 0xFFFF);
    EXPECT_EQ(frame[104 * kWidth + 110], 0);
    EXPECT_EQ(frame[105 * kWidth + 120], 0);
}

TEST_F(FontTest, InkIsTheInvertedSaturatingMix) {
    const BitmapFont font = makeFont(solid);
    struct Case {
        int colourIndex;
        std::uint16_t background, expected;
    };
    const Case cases[] = {
        {0, 0x0000, 0xFFFF},    // black text over black: white
        {255, 0x0000, 0xFFFF},  // white over black: still white (saturated)
        {255, 0xFFFF, 0x10C2},  // white over white: 62 - 30 - 30 = 2 (green 6)
        {255, 0x8410, 0x8450},  // white over mid grey: red 16, green 34, blue 16
        {300, 0xFFFF, 0x10C2},  // an index past the ramp is held at 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.colourIndex << " over 0x" << std::hex << c.background);
        std::fill(frame.begin(), frame.end(), c.background);
        font.drawGlyph(frame.data(), greyRamp.data(), kWidth, 'H', 40, 40, c.colourIndex);
        EXPECT_EQ(frame[50 * kWidth + 50], c.expected);
        EXPECT_EQ(frame[30 * kWidth + 50], c.background);  // outside the glyph
    }
}

TEST_F(FontTest, GlyphOutsideThePictureOrNoPictureDrawsNothing) {
    BitmapFont font = makeFont(solid);
    font.setGlyph('Z', 300, 150, 31, 33);  // reaches past the 310 x 170 picture
    font.drawGlyph(frame.data(), greyRamp.data(), kWidth, 'Z', 100, 100, 0);
    EXPECT_EQ(countChanged(), 0);

    BitmapFont empty{BmpImage{}};  // what a failed load leaves
    empty.defineGlyphGrid(kRows, 31, 33);
    EXPECT_EQ(empty.textWidth("AB"), 62);
    empty.drawGlyph(frame.data(), greyRamp.data(), kWidth, 'A', 100, 100, 0);
    EXPECT_EQ(countChanged(), 0);
}

}  // namespace
