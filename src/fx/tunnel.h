// The opening scene's textured tunnel.
//
// All trigonometry is done once, at set-up: for every pixel of the frame an angle byte
// (120 units a radian around the centre) and a depth byte (252 - 1024 / distance).
// Per frame, drawTunnel adds two moving offsets to these bytes, reads the 256 x 256
// texture at (row = angle, column = depth) and converts the texel through a 256-level
// shade table, so one argument fades the whole tunnel.
//
// The level is the same for every pixel of a frame, and most frames keep the one before:
// drawTunnel resolves it once for each of the 65536 texels (the coloured texture, kept by
// the caller in a TunnelShading and built again only when the level or the tunnel's
// tables change) and then needs one read of that texture per pixel,
// indexed by the pixel's angle and depth bytes kept side by side in one 16-bit word, the
// offsets added to both bytes at once (four pixels' words in one 64-bit add).
// That texture is kept column-major (the angle, which changes fastest along a screen
// row, is its low index), so neighbouring pixels read neighbouring words.
// The tunnel's tables are only read once built, so one tunnel may serve any number of
// callers, each with its own TunnelShading. No floating point and no allocation per frame.
#pragma once

#include <cstdint>

#include "assets/bmp.h"
#include "assets/resource_store.h"

class Tunnel;

// The tunnel's texture shaded at one level, column-major, as the last drawTunnel left it.
// A new one (level -1) holds nothing yet; one per run of the show.
struct TunnelShading {
    const Tunnel* tunnel = nullptr;  // whose tables it was made from
    std::uint32_t tables = 0;        // ... at which set-up of them
    int level = -1;                  // the brightness level, -1 before the first draw
    std::uint16_t colours[256 * 256];
};

class Tunnel {
public:
    static constexpr int kTablePixels = 512 * 384;  // the per-pixel tables fit this frame
    static constexpr int kLevels = 256;              // brightness levels of the shade table

    // Loads picture `name` (the show passes "IDB_TEXTURE3") and builds all the tables.
    void initTunnel(const char* name, platform::InstanceHandle module = programInstance());
    // Builds the tables from an already loaded picture, which must outlive the tunnel
    // (used by initTunnel and by tests). A picture that is not 8-bit 256 x 256 with a
    // palette gives a black tunnel.
    void initTunnel(const BmpImage& texture);

    // Fills the whole frame (screenWidth x screenHeight, rows packed): the pixel k is
    // shade[level][texture[(angle[k] + angleOffset) & 255][(depth[k] + depthOffset) & 255]].
    // level is 0 (black) .. 255; values outside are clamped. `shading` keeps the shaded
    // texture for the next call.
    void drawTunnel(std::uint16_t* dst, int depthOffset, int angleOffset, int level, TunnelShading& shading) const;

    // The angle and depth bytes of frame pixel k (k < kTablePixels).
    std::uint8_t angleAt(int k) const { return static_cast<std::uint8_t>(texelTable[k]); }
    std::uint8_t depthAt(int k) const { return static_cast<std::uint8_t>(texelTable[k] >> 8); }
    // Shade table entry for brightness `level` and palette index `index`.
    std::uint16_t shadeAt(int level, int index) const { return shadeTable[level * 256 + index]; }

private:
    // Per pixel: the depth byte (the texture column) in the high byte, the angle byte (the
    // row) in the low byte: the index into the column-major frame texture.
    std::uint16_t texelTable[kTablePixels];
    BmpImage texture;
    const std::uint8_t* texels = nullptr;  // texture.pixels, or the blank texture
    std::uint16_t shadeTable[kLevels * 256];
    std::uint32_t tablesBuilt = 0;  // counts the set-ups: a shading made before is stale
};
