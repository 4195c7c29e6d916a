// The mirrored floor: turning tables, perspective rows and their mirrored copies.
#include "fx/floor_plane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "fx/effect_images.h"
#include "fx/wide_clones.h"
#include "gfx/logger.h"
#include "gfx/screen.h"

namespace {

constexpr int kRun = 256;  // pixels of a row whose texel indices are gathered at once

}  // namespace

void FloorPlane::setupFloor(const char* name, platform::InstanceHandle module) {
    BmpImage image;
    loadBmp(name, &image, module);
    setupFloor(image);
}

void FloorPlane::setupFloor(const BmpImage& image) {
    // 256 steps of 0.02454 rad make one turn (2 pi / 256 = 0.024544), in fixed point
    // with 8 fraction bits.
    for (int i = 0; i < 256; ++i) {
        sineTable[i] = static_cast<std::int32_t>(std::sin(i * 0.02454) * kFloorScale);
        cosineTable[i] = static_cast<std::int32_t>(std::cos(i * 0.02454) * kFloorScale);
    }
    // A picture that failed to load, or that is not an 8-bit 256 x 256 palette picture,
    // would be read outside its pixels: the blank texture and a black table stand in.
    const bool usable = isTexture256(image) && image.palette != nullptr;
    if (!usable) logPrint(logFile, "fx/floor: texture is not an 8-bit 256x256 picture, drawing black");
    texture = image;
    texels = usable ? image.pixels : blankTexture();
    if (usable) {
        buildShadeTable(image, shadeTable);
    } else {
        std::fill(std::begin(shadeTable), std::end(shadeTable), std::uint16_t{0});
    }
}

int FloorMotion::angleIndex() const {
    // The angle modulo 256 table steps, truncated: the index moves on every two frames.
    const int index = static_cast<int>(turn - 256 * static_cast<int>(turn / 256));
    return index & 0xFF;
}

MIRAL_WIDE_CLONES
void FloorPlane::drawFloor(std::uint16_t* dst, double speed, FloorMotion& motion, DemoRandom& random) const {
    if (texels == nullptr) return;  // never set up
    motion.scroll = static_cast<std::int32_t>(motion.scroll - speed);
    motion.turn = static_cast<float>(motion.turn + 0.5);
    const int n = motion.angleIndex();
    const double sn = sineTable[n];
    const double cn = cosineTable[n];
    const int width = screenWidth;
    const int height = screenHeight;
    const unsigned scroll = static_cast<unsigned>(motion.scroll);  // added modulo 2^32

    int r = 0;
    while (r < kFloorRows) {
        // Row r of the plane lies e = r - 200 (negative) below the horizon. D is the
        // distance into the texture; f the sideways position of column x, both scaled by
        // 1 / e. The plane darkens towards the horizon: level 31 at r = 0, 0 at r = 199.
        const int e = r - kFloorRows;
        const double depth = 10000.0 / e;
        const int level = static_cast<int>((kFloorRows - r) * 0.005 * 31);
        const std::uint16_t* shade = shadeTable + level * 256;
        // The products of the depth are the same for the whole row.
        const double depthU = cn * depth;
        const double depthV = sn * depth;

        // The lower copy (mirrored, row height - r) is written first and the upper copy
        // (row r) second, so where they overlap the upper one wins. For r = 0 the lower
        // row is one past the last row and is not drawn.
        const int lowerRow = height - r;
        const bool lowerVisible = lowerRow >= 0 && lowerRow < height;
        const bool upperVisible = r < height;
        std::uint16_t* lower = lowerVisible ? dst + static_cast<std::ptrdiff_t>(lowerRow) * width : nullptr;
        std::uint16_t* upper = upperVisible ? dst + static_cast<std::ptrdiff_t>(r) * width : nullptr;
        std::uint16_t* out = lowerVisible ? lower : upper;
        if (lowerVisible || upperVisible) {
            // Two passes over each run of the row: first the texel indices (divisions,
            // products and conversions only, which the compiler can vectorise), then the
            // texture and shade reads.
            for (int start = 0; start < width; start += kRun) {
                const int end = std::min(width, start + kRun);
                std::uint16_t texel[kRun];
                for (int x = start; x < end; ++x) {
                    const double f = (x - kFloorCentreX) * 62.5 / e;
                    // U, V: the rotated position, 8 fraction bits; the arithmetic shift
                    // keeps the sign, the mask wraps into the texture.
                    const std::int32_t u = static_cast<std::int32_t>(sn * f + depthU);
                    const std::int32_t v = static_cast<std::int32_t>(cn * f - depthV);
                    const unsigned row =
                        (static_cast<unsigned>(u >> kFloorFractionBits) + scroll) & kTextureMask;
                    const unsigned column = static_cast<unsigned>(v >> kFloorFractionBits) & kTextureMask;
                    texel[x - start] = static_cast<std::uint16_t>((row << kTextureBits) | column);
                }
                for (int x = start; x < end; ++x) out[x] = shade[texels[texel[x - start]]];
            }
            if (lowerVisible && upperVisible && lower != upper) {
                std::memcpy(upper, lower, static_cast<std::size_t>(width) * sizeof(std::uint16_t));
            }
        }
        // The next row is one or two further on: the gaps keep what the frame held.
        r += 1 + random.next() % 2;
    }
}
