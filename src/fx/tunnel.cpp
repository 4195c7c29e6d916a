// The tunnel: per-pixel angle and depth tables, a 256-level shade table, the frame fill.
#include "fx/tunnel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fx/colour_tables.h"
#include "fx/effect_images.h"
#include "gfx/logger.h"
#include "gfx/screen.h"

void Tunnel::initTunnel(const char* name, platform::InstanceHandle module) {
    BmpImage image;
    loadBmp(name, &image, module);
    initTunnel(image);
}

void Tunnel::initTunnel(const BmpImage& image) {
    // A picture that failed to load, or that is not an 8-bit 256 x 256 palette picture,
    // would be read outside its pixels: the blank texture and a black table stand in.
    const bool usable = isTexture256(image) && image.palette != nullptr;
    if (!usable) logPrint(logFile, "fx/tunnel: texture is not an 8-bit 256x256 picture, drawing black");
    texture = image;
    texels = usable ? image.pixels : blankTexture();
    ++tablesBuilt;  // a shaded texture made before is built afresh on the next draw

    // Shade table: level b of palette entry p is the colour scaled by b / 256 (integer
    // division), packed to RGB565. Level 0 is black, level 255 is 255/256 of the colour.
    for (int b = 0; b < kLevels; ++b) {
        for (int p = 0; p < 256; ++p) {
            std::uint16_t entry = 0;
            if (usable) {
                const std::uint8_t* rgb = image.palette + 4 * p;
                entry = packRgb565(rgb[0] * b / 256, rgb[1] * b / 256, rgb[2] * b / 256);
            }
            shadeTable[b * 256 + p] = entry;
        }
    }

    // Angle and depth bytes, visited top row first, left to right, relative to the centre.
    // For x != 0, with q = atan(y / x):
    //   angle = 120 q, moved into place per half plane: +136 (+1 more below the centre
    //           row) on the right, +17 above or on the centre row on the left. Around the
    //           centre the value runs through 754 units, nearly three wraps of a byte; the
    //           offsets decide where the seams between the quadrants fall.
    //   depth = 256 - (|1024 cos(q) / x| + 4) = 252 - 1024 / distance: far from the
    //           centre it nears 252; within 4 pixels it turns negative and wraps.
    // Column x = 0 has no angle of its own: it repeats its left neighbour (x = -1).
    // Each byte is the low 8 bits of the truncated value (two's complement wrap).
    //
    // The four pixels (+-x, +-y) share one quotient up to its sign (rounding is the same
    // either way), atan is odd and cos even, and |1024 cos(q) / x| ignores the sign of x:
    // so 120 q and the depth are computed once per (|x|, |y|), a quarter of the calls,
    // and each pixel gets exactly the doubles the formula gives it.
    const int halfWidth = screenWidth / 2;
    const int halfHeight = screenHeight / 2;
    const int rowPixels = 2 * halfWidth;
    std::vector<double> turn(static_cast<std::size_t>(halfWidth) + 1);   // 120 atan(|y| / |x|)
    std::vector<double> depths(static_cast<std::size_t>(halfWidth) + 1);  // by |x|
    const auto fillRow = [&](int y) {
        double angle = 0.0;
        double depth = 0.0;
        int k = (y + halfHeight) * rowPixels;
        for (int x = -halfWidth; x < halfWidth; ++x, ++k) {
            if (x != 0) {
                const int distance = x < 0 ? -x : x;
                const bool negative = (x < 0) != (y < 0);  // the sign of y / x (-0 for y = 0, x < 0)
                angle = negative ? -turn[distance] : turn[distance];
                if (x > 0) {
                    angle += 136.0;
                    if (y > 0) angle += 1.0;
                } else if (y <= 0) {
                    angle += 17.0;
                }
                depth = depths[distance];
            }
            if (k >= kTablePixels) return;  // a frame larger than the tables
            const int angleByte = static_cast<int>(angle) & 0xFF;
            const int depthByte = static_cast<int>(depth) & 0xFF;
            texelTable[k] = static_cast<std::uint16_t>((depthByte << kTextureBits) | angleByte);
        }
    };
    for (int rowDistance = 0; rowDistance <= halfHeight; ++rowDistance) {
        for (int distance = 1; distance <= halfWidth; ++distance) {
            const double q = std::atan(static_cast<double>(rowDistance) / static_cast<double>(distance));
            turn[distance] = 120.0 * q;
            depths[distance] = 256.0 - (std::fabs(1024.0 * std::cos(q) / distance) + 4.0);
        }
        fillRow(-rowDistance);
        if (rowDistance != 0 && rowDistance < halfHeight) fillRow(rowDistance);
    }
}

void Tunnel::drawTunnel(std::uint16_t* dst, int depthOffset, int angleOffset, int level,
                        TunnelShading& shading) const {
    if (texels == nullptr) return;  // never set up
    level = std::clamp(level, 0, kLevels - 1);
    const std::uint16_t* shade = shadeTable + level * 256;
    // Only the low byte of each offset matters: (byte + offset) & 255 is the same for
    // offset and offset & 255, negative offsets included.
    const int rowShift = angleOffset & kTextureMask;
    const int columnShift = depthOffset & kTextureMask;

    // The texture at this level, column-major: entry (column, row) is the shaded texel
    // (row, column). Column-major because along a screen row the angle (the texture row)
    // moves by about one step a pixel while the depth barely changes: neighbouring pixels
    // then read neighbouring entries instead of one 512-byte texture row apart each, and
    // the reads stay in the first-level cache. Filled in 16 x 16 tiles, so that both the
    // texture reads and the transposed writes of a tile stay in the cache too. Built again
    // only when the level changes: through most of the scene it holds still.
    if (level != shading.level || shading.tunnel != this || shading.tables != tablesBuilt) {
        constexpr int kTile = 16;
        for (int rowTile = 0; rowTile < kTextureSize; rowTile += kTile) {
            for (int columnTile = 0; columnTile < kTextureSize; columnTile += kTile) {
                for (int row = rowTile; row < rowTile + kTile; ++row) {
                    const std::uint8_t* source = texels + (row << kTextureBits);
                    for (int column = columnTile; column < columnTile + kTile; ++column) {
                        shading.colours[(column << kTextureBits) + row] = shade[source[column]];
                    }
                }
            }
        }
        shading.tunnel = this;
        shading.tables = tablesBuilt;
        shading.level = level;
    }

    // Four pixels a step: one 64-bit read of their indices, the offsets added to each
    // byte alone (each wraps within its byte), and one 64-bit write of their colours.
    // The frame is not in the first-level cache, and four times fewer writes keep the
    // store queue from filling while each line is fetched.
    const std::uint64_t shifts = 0x0001000100010001ull * static_cast<std::uint64_t>((columnShift << 8) | rowShift);
    constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
    const auto addBytewise = [shifts](std::uint64_t four) {
        return ((four & kLowBits) + (shifts & kLowBits)) ^ ((four ^ shifts) & ~kLowBits);
    };
    const int count = std::min(screenPixels, kTablePixels);
    const std::uint16_t* index = texelTable;
    const std::uint16_t* colours = shading.colours;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        std::uint64_t four;
        std::memcpy(&four, index + k, sizeof four);
        four = addBytewise(four);
        const std::uint64_t pixels = static_cast<std::uint64_t>(colours[four & 0xFFFF]) |
                                     static_cast<std::uint64_t>(colours[(four >> 16) & 0xFFFF]) << 16 |
                                     static_cast<std::uint64_t>(colours[(four >> 32) & 0xFFFF]) << 32 |
                                     static_cast<std::uint64_t>(colours[four >> 48]) << 48;
        std::memcpy(dst + k, &pixels, sizeof pixels);
    }
    for (; k < count; ++k) dst[k] = colours[addBytewise(index[k]) & 0xFFFF];
}
