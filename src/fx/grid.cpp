// The plane deformation: grid coordinates, block fill and the whole-frame pass.
#include "fx/grid.h"

#include <cmath>
#include <cstring>

#include "fx/blend.h"
#include "fx/wide_clones.h"
#include "gfx/screen.h"

namespace {

// The texel of a 16.16 coordinate pair: bits 16-23 of v are the row, of u the column.
// Taken from the unsigned bit pattern, so negative coordinates wrap like positive ones.
inline unsigned texelIndex(std::uint32_t u, std::uint32_t v) {
    return ((v >> (kGridFractionBits - 8)) & (kGridTexelMask << 8)) |
           ((u >> kGridFractionBits) & kGridTexelMask);
}

// (to - from) / 8, a signed division truncating toward zero (not a shift: -1 / 8 is 0,
// where -1 >> 3 would be -1). Taken in 64 bits so that no difference overflows.
inline std::int32_t eighth(std::int32_t to, std::int32_t from) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(to) - from) / kGridBlockSize);
}

}  // namespace

int gridPointCount() {
    return (screenWidth / kGridBlockSize + 1) * (screenHeight / kGridBlockSize + 1);
}

void computeGrid(float a, float cx, float cy, GridPoint* grid) {
    const int cols = static_cast<int>(screenWidth * 0.125);
    const int rows = static_cast<int>(screenHeight * 0.125);
    // Two different angles: the sine is kept in single precision, the cosine in double.
    // The angles themselves are single-precision products of a.
    const float s = static_cast<float>(std::sin(static_cast<double>(10.0f * a)));
    const double c = std::cos(static_cast<double>(12.0f * a));
    const float centreX = cx * 0.125f;  // the centre in grid units
    const float centreY = cy * 0.125f;
    for (int i = 0; i <= rows; ++i) {
        const float dy = centreY - static_cast<float>(i);
        for (int j = 0; j <= cols; ++j) {
            const float dx = centreX - static_cast<float>(j);
            // The inversion: the vector (dx, dy), turned and scaled by (s, c), divided by
            // five times its length plus 1.4. Far from the centre the coordinates approach
            // a finite limit (their length stays below sqrt(s^2 + c^2) x 2^23 / 5, about
            // 36 texels at most); at the centre they are 0. 8388608 = 2^23.
            const float dist = static_cast<float>(
                5.0 * std::sqrt(static_cast<double>(dx * dx + dy * dy)) + 1.4);
            const double u = (s * dx - c * dy) * 8388608.0 / dist;
            const double v = (s * dy + c * dx) * 8388608.0 / dist;
            grid->u = static_cast<std::int32_t>(u);
            grid->v = static_cast<std::int32_t>(v);
            ++grid;
        }
    }
}

void fillBlock(const GridPoint& topLeft, const GridPoint& bottomLeft, const GridPoint& topRight,
               const GridPoint& bottomRight, std::uint16_t* dst, int pitch,
               const std::uint16_t* colours, const std::uint8_t* texture) {
    // The left and right edges step down one pixel row at a time; along each row the
    // coordinates step from the left edge towards the right one. The adds wrap in 32
    // bits (unsigned), as the coordinates themselves do.
    std::int32_t leftU = topLeft.u, leftV = topLeft.v;
    std::int32_t rightU = topRight.u, rightV = topRight.v;
    const std::int32_t leftStepU = eighth(bottomLeft.u, topLeft.u);
    const std::int32_t leftStepV = eighth(bottomLeft.v, topLeft.v);
    const std::int32_t rightStepU = eighth(bottomRight.u, topRight.u);
    const std::int32_t rightStepV = eighth(bottomRight.v, topRight.v);
    for (int row = 0; row < kGridBlockSize; ++row) {
        const std::uint32_t du = static_cast<std::uint32_t>(eighth(rightU, leftU));
        const std::uint32_t dv = static_cast<std::uint32_t>(eighth(rightV, leftV));
        std::uint32_t u = static_cast<std::uint32_t>(leftU);
        std::uint32_t v = static_cast<std::uint32_t>(leftV);
        for (int x = 0; x < kGridBlockSize; ++x) {
            dst[x] = colours[texture[texelIndex(u, v)]];
            u += du;
            v += dv;
        }
        dst += pitch;
        leftU = static_cast<std::int32_t>(static_cast<std::uint32_t>(leftU) + leftStepU);
        leftV = static_cast<std::int32_t>(static_cast<std::uint32_t>(leftV) + leftStepV);
        rightU = static_cast<std::int32_t>(static_cast<std::uint32_t>(rightU) + rightStepU);
        rightV = static_cast<std::int32_t>(static_cast<std::uint32_t>(rightV) + rightStepV);
    }
}

namespace {

constexpr int kMaxRowBlocks = 256;            // blocks in a row that the row pass handles
constexpr std::int32_t kRowPassLimit = 1 << 30;  // coordinates whose differences fit in 32 bits
constexpr int kLanes = 8;                      // blocks whose coordinates step side by side

typedef std::int32_t Int32x8 __attribute__((vector_size(32)));
typedef std::uint32_t Uint32x8 __attribute__((vector_size(32)));

// Whether every point of two grid rows lies within +-2^30: then every edge and pixel
// coordinate between them does too (each lies between two of the points), every
// difference of two of them fits in 32 bits, and the row pass may divide in 32 bits.
bool rowPassFits(const GridPoint* top, const GridPoint* bottom, int count) {
    bool fits = true;
    for (int j = 0; j < count; ++j) {
        fits &= top[j].u > -kRowPassLimit && top[j].u < kRowPassLimit && top[j].v > -kRowPassLimit &&
                top[j].v < kRowPassLimit && bottom[j].u > -kRowPassLimit && bottom[j].u < kRowPassLimit &&
                bottom[j].v > -kRowPassLimit && bottom[j].v < kRowPassLimit;
    }
    return fits;
}

// The plane's eight pixels of block j in one pixel row, from their texel indices.
inline PixelVector8 planeRow8(const std::uint16_t* colours, const std::uint8_t* texture,
                              const std::uint32_t (*index)[kMaxRowBlocks], int j) {
    return PixelVector8{colours[texture[index[0][j]]], colours[texture[index[1][j]]], colours[texture[index[2][j]]],
                        colours[texture[index[3][j]]], colours[texture[index[4][j]]], colours[texture[index[5][j]]],
                        colours[texture[index[6][j]]], colours[texture[index[7][j]]]};
}

// One row of blocks, a pixel row at a time across all its blocks: the same stepping as
// fillBlock, arranged so that the coordinate work runs over eight blocks at once (vector
// code, the coordinates kept in registers along the eight pixels) and only the texture
// and colour reads remain per pixel. The right edge of a block is the left edge of the
// next, stepping alike, so each edge is stepped once.
// With a picture (and its 256 halved colours), each block's row of 8 pixels is gathered
// into one vector, the picture added with saturation, and written once; with an image of
// halved colours instead, its 8 pixels are read as one vector.
MIRAL_WIDE_CLONES
void drawBlockRow(const GridPoint* top, const GridPoint* bottom, std::uint16_t* dst, const std::uint16_t* colours,
                  const std::uint8_t* texture, int cols, int pitch, const std::uint8_t* picture,
                  const std::uint16_t* pictureHalves, const std::uint16_t* addedHalves) {
    // The blocks rounded up to whole vectors: the edges past the last one are 0.
    const int laneBlocks = (cols + kLanes - 1) / kLanes * kLanes;
    std::int32_t edgeU[kMaxRowBlocks + 1], edgeV[kMaxRowBlocks + 1];
    std::int32_t edgeStepU[kMaxRowBlocks + 1], edgeStepV[kMaxRowBlocks + 1];
    std::uint32_t index[kGridBlockSize][kMaxRowBlocks];  // texel of pixel x of every block
    for (int j = 0; j <= laneBlocks; ++j) {
        const bool edge = j <= cols;
        edgeU[j] = edge ? top[j].u : 0;
        edgeV[j] = edge ? top[j].v : 0;
        edgeStepU[j] = edge ? (bottom[j].u - top[j].u) / kGridBlockSize : 0;
        edgeStepV[j] = edge ? (bottom[j].v - top[j].v) / kGridBlockSize : 0;
    }
    for (int row = 0; row < kGridBlockSize; ++row) {
        for (int j = 0; j < laneBlocks; j += kLanes) {
            Int32x8 left, right, leftV, rightV;
            std::memcpy(&left, edgeU + j, sizeof left);
            std::memcpy(&right, edgeU + j + 1, sizeof right);
            std::memcpy(&leftV, edgeV + j, sizeof leftV);
            std::memcpy(&rightV, edgeV + j + 1, sizeof rightV);
            Uint32x8 u = __builtin_convertvector(left, Uint32x8);
            Uint32x8 v = __builtin_convertvector(leftV, Uint32x8);
            // The differences divided by 8, truncating toward zero, as the shifts a compiler
            // makes of it (clang for WebAssembly divides lane by lane instead): negative
            // lanes are raised by 7 first.
            const Int32x8 spanU = right - left;
            const Int32x8 spanV = rightV - leftV;
            const Uint32x8 du = __builtin_convertvector(
                (spanU + ((spanU >> 31) & (kGridBlockSize - 1))) >> kGridBlockBits, Uint32x8);
            const Uint32x8 dv = __builtin_convertvector(
                (spanV + ((spanV >> 31) & (kGridBlockSize - 1))) >> kGridBlockBits, Uint32x8);
            for (int x = 0; x < kGridBlockSize; ++x) {
                // texelIndex, lane by lane.
                const Uint32x8 texel = ((v >> (kGridFractionBits - 8)) & (kGridTexelMask << 8)) |
                                       ((u >> kGridFractionBits) & kGridTexelMask);
                std::memcpy(index[x] + j, &texel, sizeof texel);
                u += du;
                v += dv;
            }
        }
        std::uint16_t* out = dst + static_cast<std::ptrdiff_t>(row) * pitch;
        if (addedHalves != nullptr) {
            const std::uint16_t* a = addedHalves + static_cast<std::ptrdiff_t>(row) * pitch;
            for (int j = 0; j < cols; ++j) {
                PixelVector8 added;
                std::memcpy(&added, a + j * kGridBlockSize, sizeof added);
                const PixelVector8 sum = saturatedSum8(planeRow8(colours, texture, index, j), added);
                std::memcpy(out + j * kGridBlockSize, &sum, sizeof sum);
            }
        } else if (picture != nullptr) {
            const std::uint8_t* p = picture + static_cast<std::ptrdiff_t>(row) * pitch;
            for (int j = 0; j < cols; ++j) {
                const std::uint8_t* q = p + j * kGridBlockSize;
                const PixelVector8 added = {pictureHalves[q[0]], pictureHalves[q[1]], pictureHalves[q[2]],
                                            pictureHalves[q[3]], pictureHalves[q[4]], pictureHalves[q[5]],
                                            pictureHalves[q[6]], pictureHalves[q[7]]};
                const PixelVector8 sum = saturatedSum8(planeRow8(colours, texture, index, j), added);
                std::memcpy(out + j * kGridBlockSize, &sum, sizeof sum);
            }
        } else {
            for (int j = 0; j < cols; ++j) {
                for (int x = 0; x < kGridBlockSize; ++x) out[j * kGridBlockSize + x] = colours[texture[index[x][j]]];
            }
        }
        for (int j = 0; j <= laneBlocks; ++j) {
            edgeU[j] += edgeStepU[j];
            edgeV[j] += edgeStepV[j];
        }
    }
}

// Both passes: the plane, and the picture when it is given (halves: its colours halved),
// or the image of halved colours when that is given.
void drawGridRows(const GridPoint* grid, std::uint16_t* dst, const std::uint16_t* colours,
                  const std::uint8_t* texture, int cols, int rows, int pitch, const std::uint8_t* picture,
                  const std::uint16_t* pictureColours, const std::uint16_t* pictureHalves,
                  const std::uint16_t* addedHalves) {
    const int stride = cols + 1;  // grid points per grid row
    for (int i = 0; i < rows; ++i) {
        const GridPoint* top = grid + i * stride;
        const GridPoint* bottom = top + stride;
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) * kGridBlockSize * pitch;
        std::uint16_t* blockRow = dst + offset;
        // The row pass, unless the row is wider than its arrays or its coordinates are so
        // far apart that a difference would need 64 bits (never in the show: they stay
        // within about 2^26); then block by block.
        if (cols <= kMaxRowBlocks && rowPassFits(top, bottom, stride)) {
            drawBlockRow(top, bottom, blockRow, colours, texture, cols, pitch,
                         picture != nullptr ? picture + offset : nullptr, pictureHalves,
                         addedHalves != nullptr ? addedHalves + offset : nullptr);
            continue;
        }
        for (int j = 0; j < cols; ++j) {
            fillBlock(top[j], bottom[j], top[j + 1], bottom[j + 1], blockRow + j * kGridBlockSize,
                      pitch, colours, texture);
        }
        if (addedHalves != nullptr) {
            for (int r = 0; r < kGridBlockSize; ++r) {
                addHalvesSaturated(blockRow + r * pitch, addedHalves + offset + r * pitch, cols * kGridBlockSize);
            }
        }
        if (picture == nullptr) continue;
        for (int r = 0; r < kGridBlockSize; ++r) {
            addPictureSaturated(blockRow + r * pitch, picture + offset + r * pitch, pictureColours,
                                cols * kGridBlockSize);
        }
    }
}

}  // namespace

void drawGrid(const GridPoint* grid, std::uint16_t* dst, const std::uint16_t* colours,
              const std::uint8_t* texture, int cols, int rows, int pitch) {
    drawGridRows(grid, dst, colours, texture, cols, rows, pitch, nullptr, nullptr, nullptr, nullptr);
}

void drawGridAdding(const GridPoint* grid, std::uint16_t* dst, const std::uint16_t* colours,
                    const std::uint8_t* texture, int cols, int rows, int pitch, const std::uint8_t* picture,
                    const std::uint16_t* pictureColours) {
    std::uint16_t halves[256];
    for (int i = 0; i < 256; ++i) halves[i] = halveColour(pictureColours[i]);
    drawGridRows(grid, dst, colours, texture, cols, rows, pitch, picture, pictureColours, halves, nullptr);
}

void drawGridAddingHalves(const GridPoint* grid, std::uint16_t* dst, const std::uint16_t* colours,
                          const std::uint8_t* texture, int cols, int rows, int pitch,
                          const std::uint16_t* addedHalves) {
    drawGridRows(grid, dst, colours, texture, cols, rows, pitch, nullptr, nullptr, nullptr, addedHalves);
}
