// IDB_FONT1 (the bitmap font) and IDB_STAR (the star sprite).
#include <cmath>

#include "art/art.h"
#include "art/art_math.h"
#include "art/art_theme.h"

namespace art {

const char* const kFontRows[5] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789!-.:", "?         "};

namespace {

// Glyph units -> pixels: the 18 x 20 centre-line grid plus the stroke radius fills 23 x 25
// pixels, leaving a 4-pixel margin on every side of the 31 x 33 cell. Integer units land
// on pixel edges, so stems and bars are exactly 5 pixels wide with crisp sides.
constexpr double kGlyphInset = 4.0 + kStrokeRadius;
constexpr int kSamples = 4;  // per axis, for the ink decision of a pixel

}  // namespace

IndexedPicture makeFont() {
    IndexedPicture font;
    font.width = 310;
    font.height = 170;
    font.indices.assign(static_cast<std::size_t>(font.width) * font.height, 1);  // background
    font.palette.add(theme::kWhite);  // index 0: ink
    font.palette.add(theme::kBlack);  // index 1: background

    for (int row = 0; row < 5; ++row) {
        for (int k = 0; kFontRows[row][k] != '\0'; ++k) {
            const StrokeGlyph& glyph = strokeGlyph(kFontRows[row][k]);
            if (glyph.strokes.empty()) continue;  // the space cells stay empty
            const int cellX = k * kFontCellWidth, cellY = row * kFontCellHeight;
            for (int y = 0; y < kFontCellHeight; ++y) {
                for (int x = 0; x < kFontCellWidth; ++x) {
                    // A pixel is ink when at least half of its samples lie on a stroke.
                    int hits = 0;
                    for (int sy = 0; sy < kSamples; ++sy) {
                        for (int sx = 0; sx < kSamples; ++sx) {
                            const double gx = x + (sx + 0.5) / kSamples - kGlyphInset;
                            const double gy = y + (sy + 0.5) / kSamples - kGlyphInset;
                            if (strokeDistance(glyph, gx, gy) <= kStrokeRadius) ++hits;
                        }
                    }
                    if (hits * 2 >= kSamples * kSamples) {
                        font.indices[static_cast<std::size_t>(cellY + y) * font.width + cellX + x] = 0;
                    }
                }
            }
        }
    }
    return font;
}

IndexedPicture makeStar() {
    // One ramp from black through deep blue and cyan to white: the sprite is added to
    // the frame, so black is transparent and the ramp is the star's glow.
    IndexedPicture star;
    star.width = 8;
    star.height = 8;
    star.palette.addRamp(256, {{0.0, theme::kBlack},
                               {0.25, theme::kIndigo},
                               {0.5, theme::kBlue},
                               {0.75, theme::kCyan},
                               {0.9, theme::kIce},
                               {1.0, theme::kWhite}});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The centre lies between the four middle pixels.
            const double dx = x - 3.5, dy = y - 3.5;
            const double r2 = dx * dx + dy * dy;
            const double core = detExp(-r2 / 2.6);
            // Two faint spikes along the axes give it the twinkle of a star.
            const double spikes = 0.22 * (detExp(-dx * dx * 1.6) + detExp(-dy * dy * 1.6)) * detExp(-r2 / 14.0);
            // Fade to exact black at the sprite's border ring.
            const double edge = smoothstep(4.6, 2.2, std::sqrt(r2));
            const double v = clamp01((core + spikes) * edge);
            star.indices.push_back(static_cast<std::uint8_t>(std::floor(v * 255.0 + 0.5)));
        }
    }
    return star;
}

}  // namespace art
