// The star scene's mirrored floor: a textured plane in perspective, turning slowly and
// scrolling, drawn in the upper part of the frame and mirrored in the lower part, both
// fading to black towards the middle. Rows are drawn with random gaps (the next row is
// one or two further on, drawn from the show's generator), which gives a flickering
// scan-line look over the black frame the scene clears beforehand.
//
// Texture coordinates U, V are fixed point with 8 fraction bits. The floor's tables are
// only read once set up; where it has scrolled and turned to belongs to the caller (a
// FloorMotion per run of the show), as does the generator it draws from. No allocation
// per frame.
#pragma once

#include <cstdint>

#include "assets/bmp.h"
#include "assets/resource_store.h"
#include "math/random.h"

constexpr int kFloorFractionBits = 8;                       // U, V: 8 fraction bits
constexpr std::int32_t kFloorScale = 1 << kFloorFractionBits;  // 1.0 = 256
constexpr int kFloorRows = 200;      // plane rows per copy, from the top edge to the horizon
constexpr int kFloorCentreX = 384;   // the perspective's horizontal centre (not 256)

// How far a floor has moved: both 0 at the start, moved by each drawFloor call.
struct FloorMotion {
    std::int32_t scroll = 0;  // texture rows, truncated after every step
    float turn = 0.0f;        // turning angle in table steps, half a step a frame

    // The sine/cosine table index the current angle selects (0..255).
    int angleIndex() const;
};

class FloorPlane {
public:
    // Loads picture `name` (the show passes "IDB_TEXTURE2") and sets up the tables.
    void setupFloor(const char* name, platform::InstanceHandle module = programInstance());
    // The same with an already loaded picture, which must outlive the floor (tests). A
    // picture that is not 8-bit 256 x 256 gives a black floor.
    void setupFloor(const BmpImage& texture);

    // Scrolls `motion` by `speed` texture rows (the show passes 5.0), turns it by half a
    // table step, and draws the rows of both copies into `dst` (screenWidth x
    // screenHeight, packed); the gaps between rows are drawn from `random`.
    void drawFloor(std::uint16_t* dst, double speed, FloorMotion& motion, DemoRandom& random) const;

    std::int32_t sine(int i) const { return sineTable[i]; }
    std::int32_t cosine(int i) const { return cosineTable[i]; }
    // Shade table entry for level 0..31 and palette index.
    std::uint16_t shadeAt(int level, int index) const { return shadeTable[level * 256 + index]; }

private:
    std::int32_t sineTable[256];    // trunc(sin(i x 0.02454) x 256)
    std::int32_t cosineTable[256];  // trunc(cos(i x 0.02454) x 256)
    BmpImage texture;
    const std::uint8_t* texels = nullptr;  // texture.pixels, or the blank texture
    std::uint16_t shadeTable[kShadeTableSize];
};
