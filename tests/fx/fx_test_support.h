// Test helpers: in-memory pictures for the effects, and the expected shade of a colour.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "assets/bmp.h"

// An 8-bit picture whose buffers the test owns; `image` points into them.
struct TestPicture {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;
    BmpImage image;

    // width x height pixels (rows padded to 4 bytes), every pixel from `texel(column, row)`,
    // palette entry p = (red(p), green(p), blue(p)).
    TestPicture(int width, int height, const std::function<std::uint8_t(int, int)>& texel,
                const std::function<void(int, std::uint8_t*)>& colour = greyPalette) {
        const int bpl = (width + 3) & ~3;
        pixels.assign(static_cast<std::size_t>(bpl) * height, 0xEE);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * bpl + x] = texel(x, y);
        }
        palette.assign(1024, 0);
        for (int p = 0; p < 256; ++p) colour(p, &palette[4 * static_cast<std::size_t>(p)]);
        image.width = width;
        image.height = height;
        image.bits = 8;
        image.bpl = bpl;
        image.pixels = pixels.data();
        image.palette = palette.data();
    }

    // Palette entry p is the grey of brightness p.
    static void greyPalette(int p, std::uint8_t* rgb) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(p);
    }
};

// The RGB565 shade of (r, g, b) at `level` of `levels` (32 for shade tables, 256 for
// the tunnel): each channel scaled with integer division, then its top bits packed.
inline std::uint16_t expectedShade(int r, int g, int b, int level, int levels) {
    const int rs = r * level / levels, gs = g * level / levels, bs = b * level / levels;
    return static_cast<std::uint16_t>(((rs & 0xF8) << 8) | ((gs & 0xFC) << 3) | (bs >> 3));
}
