// What the effects need of their pictures, and what they use when a picture is unusable.
//
// The texture effects address their texture as 256 x 256 bytes, 256 bytes a row, and
// mask every coordinate to 8 bits, so any such picture is read safely. A picture that
// failed to load (the loader leaves a zeroed record) or has another geometry would make
// them read outside the pixels; they take the blank texture instead and draw black.
// Start-up only (demo thread); nothing here is called per frame.
#pragma once

#include <cstdint>

#include "assets/bmp.h"

constexpr int kTextureBits = 8;                 // texel coordinates are 8-bit
constexpr int kTextureSize = 1 << kTextureBits;  // 256 texels a side
constexpr int kTextureMask = kTextureSize - 1;

// True for an 8-bit, 256 x 256 picture with pixels: rows of exactly 256 bytes.
bool isTexture256(const BmpImage& image);

// 256 x 256 zero bytes: palette index 0 everywhere.
const std::uint8_t* blankTexture();

// `buildShadeTable` of `image` into `table` (kShadeTableSize words), or all black when
// the picture has no palette (buildShadeTable must not see a null palette).
void buildShadeTableOrBlack(const BmpImage& image, std::uint16_t* table);
