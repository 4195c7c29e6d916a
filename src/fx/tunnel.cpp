// The tunnel: per-pixel angle and depth tables, a 256-level shade table, the frame fill.
#include "fx/tunnel.h"

#include <algorithm>
#include <cmath>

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
    const int halfWidth = screenWidth / 2;
    const int halfHeight = screenHeight / 2;
    double angle = 0.0;
    double depth = 0.0;
    int k = 0;
    for (int y = -halfHeight; y < halfHeight; ++y) {
        for (int x = -halfWidth; x < halfWidth; ++x, ++k) {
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
            if (k >= kTablePixels) continue;  // a frame larger than the tables
            const int angleByte = static_cast<int>(angle) & 0xFF;
            const int depthByte = static_cast<int>(depth) & 0xFF;
            texelTable[k] = static_cast<std::uint16_t>((angleByte << kTextureBits) | depthByte);
        }
    }
}

void Tunnel::drawTunnel(std::uint16_t* dst, int depthOffset, int angleOffset, int level) {
    if (texels == nullptr) return;  // never set up
    level = std::clamp(level, 0, kLevels - 1);
    const std::uint16_t* shade = shadeTable + level * 256;
    // Only the low byte of each offset matters: (byte + offset) & 255 is the same for
    // offset and offset & 255, negative offsets included.
    const int rowShift = angleOffset & kTextureMask;
    const int columnShift = depthOffset & kTextureMask;

    // This frame's texture: entry (row, column) is the shaded texel (row + rowShift,
    // column + columnShift), both wrapped. Each row is read as two runs, before and after
    // the column wrap, so the inner loops need no mask.
    for (int row = 0; row < kTextureSize; ++row) {
        const std::uint8_t* source = texels + (((row + rowShift) & kTextureMask) << kTextureBits);
        std::uint16_t* out = frameTexture + (row << kTextureBits);
        const int firstRun = kTextureSize - columnShift;
        for (int c = 0; c < firstRun; ++c) out[c] = shade[source[c + columnShift]];
        for (int c = firstRun; c < kTextureSize; ++c) out[c] = shade[source[c - firstRun]];
    }

    const int count = std::min(screenPixels, kTablePixels);
    const std::uint16_t* index = texelTable;
    const std::uint16_t* colours = frameTexture;
    for (int k = 0; k < count; ++k) dst[k] = colours[index[k]];
}
