// The bitmap font: glyph table, clip rectangle, widths and the inverted saturating mix.
#include "fx/bitmap_font.h"

#include <algorithm>

#include "fx/colour_tables.h"
#include "gfx/screen.h"

BitmapFont::BitmapFont(const char* name, platform::InstanceHandle module) {
    loadBmp(name, &image, module);
    setClip(0, 0, screenWidth, screenHeight);
    clearGlyphs();
}

BitmapFont::BitmapFont(const BmpImage& picture) : image(picture) {
    setClip(0, 0, screenWidth, screenHeight);
    clearGlyphs();
}

void BitmapFont::clearGlyphs() {
    for (Glyph& g : glyphs) g = Glyph{0, 0, 0, 0};
}

void BitmapFont::setGlyph(unsigned char ch, int x, int y, int w, int h) {
    glyphs[ch] = Glyph{x, y, w, h};
}

void BitmapFont::defineGlyphGrid(const char* const* rows, int cellWidth, int cellHeight) {
    for (int r = 0; rows[r] != nullptr; ++r) {
        for (int k = 0; rows[r][k] != '\0'; ++k) {
            setGlyph(static_cast<unsigned char>(rows[r][k]), k * cellWidth, r * cellHeight,
                     cellWidth, cellHeight);
        }
    }
}

void BitmapFont::setClip(int left, int top, int right, int bottom) {
    clipLeft = left;
    clipTop = top;
    clipRight = right;
    clipBottom = bottom;
}

int BitmapFont::textWidth(const char* text) const {
    int width = 0;
    for (const char* p = text; *p != '\0'; ++p) width += glyphs[static_cast<unsigned char>(*p)].w;
    return width;
}

void BitmapFont::drawGlyph(std::uint16_t* dst, const std::uint16_t* colours, int pitch,
                           unsigned char ch, int x, int y, int colourIndex) const {
    const Glyph& g = glyphs[ch];
    if (g.w <= 0 || g.h <= 0) return;  // undefined character (lower case, for one)

    // A rectangle that reaches outside the picture would read past its pixels; such a
    // glyph, or a picture that did not load, draws nothing.
    const std::int32_t pictureRows = image.height < 0 ? -image.height : image.height;
    if (image.pixels == nullptr || image.bits != 8 || g.x < 0 || g.y < 0 ||
        static_cast<std::int64_t>(g.x) + g.w > image.width ||
        static_cast<std::int64_t>(g.y) + g.h > pictureRows) {
        return;
    }

    // The visible part: the glyph rectangle cut to the clip rectangle. Cutting on the
    // left or at the top moves the first source column or row by the same amount.
    const std::int64_t firstX = std::max<std::int64_t>(x, clipLeft);
    const std::int64_t endX = std::min<std::int64_t>(static_cast<std::int64_t>(x) + g.w, clipRight);
    const std::int64_t firstY = std::max<std::int64_t>(y, clipTop);
    const std::int64_t endY = std::min<std::int64_t>(static_cast<std::int64_t>(y) + g.h, clipBottom);
    if (firstX >= endX || firstY >= endY) return;

    // Per ink pixel: saturateTable[0xFFFF - halfTable[c] - halfTable[d]]. The complement
    // of the sum of the two halved colours, per channel 62 - the sum (126 for green),
    // saturated: dark text over a dark frame gives white.
    const int index = std::clamp(colourIndex, 0, 255);
    const unsigned inverse = 0xFFFFu - halfTable[colours[index]];
    const int columns = static_cast<int>(endX - firstX);
    const std::uint8_t* source = image.pixels + (g.y + (firstY - y)) * image.bpl + g.x + (firstX - x);
    std::uint16_t* target = dst + firstY * pitch + firstX;
    for (std::int64_t row = firstY; row < endY; ++row) {
        for (int c = 0; c < columns; ++c) {
            if (source[c] != 0) continue;  // background of the glyph cell
            target[c] = saturateTable[(inverse - halfTable[target[c]]) & 0xFFFFu];
        }
        source += image.bpl;
        target += pitch;
    }
}
