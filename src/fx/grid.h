// The grid scene's plane deformation: a 256 x 256 texture seen through a moving,
// rotating inversion around a centre point.
//
// Texture coordinates are exact only on a coarse grid, one point every 8 pixels each
// way (computeGrid); each 8 x 8 block of pixels is filled by bilinear stepping between
// its four corners (fillBlock, called by drawGrid for every block).
//
// Coordinates are 16.16 fixed point: bits 16-23 are the texel column (u) or row (v),
// higher bits wrap, so every texture read is masked and never leaves the texture.
// Demo thread only; per pixel two adds, two shifts and masks, two table reads.
#pragma once

#include <cstdint>

constexpr int kGridFractionBits = 16;                       // 16.16 fixed point
constexpr std::int32_t kGridScale = 1 << kGridFractionBits;  // 1.0 = 65536
constexpr int kGridTexelMask = 0xFF;                        // texel = (coord >> 16) & mask
constexpr int kGridBlockBits = 3;                           // blocks of 8 x 8 pixels
constexpr int kGridBlockSize = 1 << kGridBlockBits;

// One grid point: texture coordinates in 16.16 fixed point.
struct GridPoint {
    std::int32_t u;
    std::int32_t v;
};

// Number of grid points for a screen of the published size: (rows + 1) x (cols + 1)
// with cols = screenWidth / 8 and rows = screenHeight / 8.
int gridPointCount();

// Fills `grid` ((rows + 1) x (cols + 1) points, row-major) for animation parameter `a`
// and the deformation centre (cx, cy) in pixels.
void computeGrid(float a, float cx, float cy, GridPoint* grid);

// Fills cols x rows blocks of `dst` (pitch in pixels) through the grid: each pixel is
// colours[texture[row * 256 + column]].
void drawGrid(const GridPoint* grid, std::uint16_t* dst, const std::uint16_t* colours,
              const std::uint8_t* texture, int cols, int rows, int pitch);

// drawGrid, then the 8-bit `picture` (same layout and pitch as dst) coloured by
// `pictureColours` (256 RGB565 words) added with saturation to every pixel the blocks
// cover: as addPictureSaturated after drawGrid, but each pixel is written once.
void drawGridAdding(const GridPoint* grid, std::uint16_t* dst, const std::uint16_t* colours,
                    const std::uint8_t* texture, int cols, int rows, int pitch, const std::uint8_t* picture,
                    const std::uint16_t* pictureColours);

// drawGridAdding with the coloured picture already made: `addedHalves` (same layout and
// pitch as dst) holds each pixel's picture colour halved (halveColour). A picture that
// stays the same from frame to frame is then coloured once, not at every pixel of every
// frame.
void drawGridAddingHalves(const GridPoint* grid, std::uint16_t* dst, const std::uint16_t* colours,
                          const std::uint8_t* texture, int cols, int rows, int pitch,
                          const std::uint16_t* addedHalves);

// Fills one 8 x 8 block at `dst` by stepping between its four corners: top-left,
// bottom-left, top-right, bottom-right. The right and bottom corners belong to the
// neighbouring blocks: the block covers corner-relative positions 0..7.
void fillBlock(const GridPoint& topLeft, const GridPoint& bottomLeft, const GridPoint& topRight,
               const GridPoint& bottomRight, std::uint16_t* dst, int pitch,
               const std::uint16_t* colours, const std::uint8_t* texture);
