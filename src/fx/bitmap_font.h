// The word script's fixed-cell bitmap font.
//
// One rectangle of the font picture per byte value; palette index 0 of the picture is
// ink, anything else background. Ink is not copied: each ink pixel is mixed with the
// frame pixel under it as saturateTable[~(halfTable[text] + halfTable[frame])], an
// inverted saturating mix, so dark text over a dark frame comes out white and the ink
// darkens as text and background brighten. Drawing is limited to a clip rectangle.
// Demo thread only; no allocation while drawing.
#pragma once

#include <cstdint>

#include "assets/bmp.h"
#include "assets/resource_store.h"

// One glyph's rectangle in the font picture. w = 0 or h = 0: undefined (not drawn, no width).
struct Glyph {
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
};

class BitmapFont {
public:
    // Loads picture `name` (the show passes "IDB_FONT1"), clips to the frame, and leaves
    // every glyph undefined.
    explicit BitmapFont(const char* name, platform::InstanceHandle module = programInstance());
    // The same with an already loaded picture, which must outlive the font (tests).
    explicit BitmapFont(const BmpImage& image);

    // Sets the rectangle of character `ch`.
    void setGlyph(unsigned char ch, int x, int y, int w, int h);
    // Cuts a grid of cells: character k of row string r gets the cell at
    // (k x cellWidth, r x cellHeight). `rows` ends with a null pointer; a character met
    // again later takes the later cell.
    void defineGlyphGrid(const char* const* rows, int cellWidth, int cellHeight);
    // Limits drawing to columns left .. right - 1 and rows top .. bottom - 1.
    void setClip(int left, int top, int right, int bottom);
    // The sum of the glyph widths of `text` (undefined characters add 0).
    int textWidth(const char* text) const;
    // Mixes glyph `ch` into `dst` (pitch in pixels) with its top-left corner at (x, y),
    // in colour colours[colourIndex] (colourIndex 0..255, clamped).
    void drawGlyph(std::uint16_t* dst, const std::uint16_t* colours, int pitch, unsigned char ch,
                   int x, int y, int colourIndex) const;

    const Glyph& glyph(unsigned char ch) const { return glyphs[ch]; }

private:
    void clearGlyphs();

    Glyph glyphs[256];
    BmpImage image;
    std::int32_t clipLeft = 0;
    std::int32_t clipTop = 0;
    std::int32_t clipRight = 0;
    std::int32_t clipBottom = 0;
};
