// The star scene's point object: 800 star sprites that first form a spinning sphere and
// then gather into a flat logo, each sprite added to the frame with saturation at a
// brightness that depends on its depth.
//
// Two point sets are kept, partner by partner: the sphere (computed) and the logo (read
// from the raw resource "IDR_MIRAL3D": 800 records of three little-endian floats, of
// which the first and the third place the point in the plane z = -10). Set-up on the
// demo thread at start-up; drawStarMorph runs once a frame on the demo thread and
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/bmp.h"
#include "assets/resource_store.h"
#include "math/vecmath.h"

class StarMorph {
public:
    static constexpr int kPoints = 800;           // points of each set
    static constexpr float kSphereRadius = 10.0f;
    static constexpr std::size_t kRecordBytes = 12;  // three little-endian floats

    // Empty: no points, no sprite; the colour tables are the process-wide ones.
    StarMorph();
    // As the show builds it: the sphere and the logo points (loadLogoPoints(module)).
    explicit StarMorph(platform::InstanceHandle module);

    // Fills the sphere set with n points of the zig-zag walk over the sphere of radius r
    // (at most 840) and sets the count.
    void buildSphere(float radius, int n);
    // Builds the sphere, then reads the logo set from "IDR_MIRAL3D". A point file that
    // cannot be unpacked or opened leaves the logo set equal to the sphere; a short one
    // keeps the sphere for the records it lacks.
    void loadLogoPoints(platform::InstanceHandle module = programInstance());
    // The same with the point file's bytes already in memory (tests).
    void loadLogoPoints(const std::uint8_t* data, std::size_t size);

    // Loads the star sprite `name` (the show uses "IDB_STAR") and builds its shade table.
    void loadStar(const char* name, platform::InstanceHandle module = programInstance());
    // Takes an already loaded sprite (8 bits, which must outlive the object) and builds
    // its shade table.
    void setStar(const BmpImage& image);
    // The two colour tables of the additive blend (65536 entries each).
    void setColourTables(const std::uint16_t* saturate, const std::uint16_t* half);

    // Draws one frame of the morph into `dst` (pitch screenWidth): t seconds since the
    // scene began (stars appear at 300 a second), zoom (1 = normal), m the morph amount
    // (0 sphere .. 1 logo; more is held at 1).
    void drawStarMorph(std::uint16_t* dst, float t, double zoom, double m) const;

    int pointCount() const { return count; }
    const Vec3& spherePoint(int i) const { return sphere[static_cast<std::size_t>(i)]; }
    const Vec3& logoPoint(int i) const { return logo[static_cast<std::size_t>(i)]; }

private:
    static constexpr int kMaxSpriteArea = 64 * 64;  // larger sprites are blended through the tables
    static constexpr int kVectorRow = 8;            // sprite rows of this width go in one vector step

    // Fills spriteHalves from the sprite and its shade table.
    void buildSpriteHalves();

    std::vector<Vec3> sphere;
    std::vector<Vec3> logo;
    int count = 0;
    const std::uint16_t* saturate;
    const std::uint16_t* half;
    std::uint16_t shadeTable[kShadeTableSize];
    BmpImage star;
    // halfTable of every shade level of every sprite pixel: level-major, then row-major.
    std::vector<std::uint16_t> spriteHalves;
};
