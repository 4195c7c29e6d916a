// The star morph: sphere walk, logo point file, and the per-frame projection and sprites.
#include "fx/star_morph.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "assets/byte_reader.h"
#include "assets/unpacker.h"
#include "fx/blend.h"
#include "fx/colour_tables.h"
#include "fx/effect_images.h"
#include "gfx/logger.h"
#include "gfx/screen.h"

namespace {

constexpr const char* kPointFile = "IDR_MIRAL3D";
constexpr int kMaxSpherePoints = 20 * 21 * 2;  // every ring pair of the walk: 840

// A projected coordinate that can be truncated to an int and still be compared with the
// frame. Anything larger is far off screen (or not a number, after a division by a depth
// of zero) and is not drawn.
bool projectable(double value) { return std::fabs(value) < 1.0e9; }

}  // namespace

StarMorph::StarMorph() : saturate(saturateTable.data()), half(halfTable.data()) {
    std::fill(std::begin(shadeTable), std::end(shadeTable), std::uint16_t{0});
}

StarMorph::StarMorph(platform::InstanceHandle module) : StarMorph() { loadLogoPoints(module); }

void StarMorph::buildSphere(float radius, int n) {
    // A walk that zig-zags between neighbouring latitude rings along 21 meridians
    // (k = 20 repeats k = 0): for ring pair j it visits, at each meridian, the point on
    // ring j + 1 and then the one on ring j. Rings are pi/20 apart in latitude, meridians
    // pi/10 apart in longitude. 840 points fill all twenty pairs; the show asks for 800,
    // so the walk stops after the second point of j = 19, k = 0.
    sphere.clear();
    sphere.reserve(static_cast<std::size_t>(std::clamp(n, 0, kMaxSpherePoints)));
    const double r = radius;
    for (int j = 0; j < 20 && static_cast<int>(sphere.size()) < n; ++j) {
        for (int k = 0; k <= 20 && static_cast<int>(sphere.size()) < n; ++k) {
            for (int c = j + 1; c >= j && static_cast<int>(sphere.size()) < n; --c) {
                const double phi = k * 0.3141592653589793;
                const double theta = c * 0.15707963267948966;
                sphere.emplace_back(r * std::cos(phi) * std::sin(theta),
                                    r * std::sin(phi) * std::sin(theta), r * std::cos(theta));
            }
        }
    }
    count = static_cast<int>(sphere.size());
    // Every sphere point needs a partner: without logo points of its own, a point morphs
    // into itself.
    for (std::size_t i = logo.size(); i < sphere.size(); ++i) logo.push_back(sphere[i]);
}

void StarMorph::loadLogoPoints(const std::uint8_t* data, std::size_t size) {
    buildSphere(kSphereRadius, kPoints);
    // Until a record is read, a logo point is its sphere partner: a missing or short
    // file leaves the object a sphere where the records are missing.
    logo.assign(sphere.begin(), sphere.end());
    ByteReader in(data, size);
    // Only whole records count: a partial last one keeps its sphere partner.
    for (std::size_t i = 0; i < std::size_t{kPoints} && in.remaining() >= kRecordBytes; ++i) {
        // (f0, f1, f2) -> (0.2 f0, 0.2 f2, -10): the logo lies flat in the plane z = -10;
        // f1 is not used. The products are single precision, then widened.
        const float f0 = in.f32();
        in.skip(4);
        const float f2 = in.f32();
        logo[i] = Vec3(f0 * 0.2f, f2 * 0.2f, -10.0);
    }
}

void StarMorph::loadLogoPoints(platform::InstanceHandle module) {
    std::vector<std::uint8_t> bytes;
    if (unpackResource(module, kPointFile)) {
        // Bytes past the 800 records are never used.
        if (!readUnpacked(kPointFile, kPoints * kRecordBytes, &bytes)) {
            logPrint(logFile, "fx/starmorph: cannot open %s, the logo stays a sphere", kPointFile);
        }
        deleteUnpacked(kPointFile);
    } else {
        reportUnpackFailure("fx/starmorph", kPointFile, "the logo stays a sphere");
    }
    loadLogoPoints(bytes.data(), bytes.size());
}

void StarMorph::loadStar(const char* name, platform::InstanceHandle module) {
    BmpImage image;
    loadBmp(name, &image, module);
    setStar(image);
}

void StarMorph::setStar(const BmpImage& image) {
    star = image;
    buildShadeTableOrBlack(image, shadeTable);
    buildSpriteHalves();
}

void StarMorph::buildSpriteHalves() {
    // Every level of the sprite, already halved: a star row is then one contiguous run of
    // halves, blended with vector code. Only small 8-bit sprites are kept this way.
    spriteHalves.clear();
    const int rows = star.height < 0 ? -star.height : star.height;
    const int columns = star.width;
    if (star.pixels == nullptr || star.bits != 8 || rows <= 0 || columns <= 0 || rows * columns > kMaxSpriteArea) {
        return;
    }
    spriteHalves.resize(static_cast<std::size_t>(kShadeLevels) * rows * columns);
    std::uint16_t* out = spriteHalves.data();
    for (int level = 0; level < kShadeLevels; ++level) {
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* source = star.pixels + r * star.bpl;
            for (int c = 0; c < columns; ++c) *out++ = halveColour(shadeTable[level * 256 + source[c]]);
        }
    }
}

void StarMorph::setColourTables(const std::uint16_t* saturateColours, const std::uint16_t* halfColours) {
    saturate = saturateColours;
    half = halfColours;
}

void StarMorph::drawStarMorph(std::uint16_t* dst, float t, double zoom, double m) const {
    const int spriteRows = star.height < 0 ? -star.height : star.height;
    const int spriteColumns = star.width;
    if (star.pixels == nullptr || star.bits != 8 || spriteRows <= 0 || spriteColumns <= 0) return;

    // Rotation and offset fade out as the morph completes (k = 1 - m): the sphere spins
    // and bobs in front of the viewer, the logo faces it, turned half over about x.
    // 6.283 and 3.1415 are the constants as written, not 2 pi and pi.
    if (m > 1.0) m = 1.0;
    const double k = 1.0 - m;
    const double h = t * 0.5;
    const Matrix3 rz = rotationZ(k * std::cos(h) * -6.283);
    const Matrix3 ry = rotationY(k * std::sin(h) * 6.283);
    const Matrix3 rx = rotationX(m * 3.1415 + k * std::cos(h) * 6.283);
    Matrix3 turn;
    rx.multiply(turn, ry);
    turn.multiply(turn, rz);
    // The angles 3t and 4t and the difference 16 - t are single precision, like t.
    const double sin3 = std::sin(static_cast<double>(3.0f * t));
    const double cos3 = std::cos(static_cast<double>(3.0f * t));
    const double sin4 = std::sin(static_cast<double>(4.0f * t));
    const Vec3 offset(k * 10 * sin3, k * (8 - std::fabs((16.0f - t) * sin4)), k * (75 + 10 * cos3));

    // Stars appear at 300 a second: point i is drawn while i < 300 t.
    float visible = t * 300;
    if (visible > static_cast<float>(count)) visible = static_cast<float>(count);
    if (visible <= 0) return;

    const double depthScale = zoom * 0.1;
    // The focal length shrinks from 1024 to 256 over the first three seconds.
    float focal = 1024 - 256 * t;
    if (focal < 256) focal = 256;
    const int centreX = screenWidth / 2;
    const int centreY = screenHeight / 2;
    const float morph = static_cast<float>(m);
    const std::uint16_t* saturateColours = saturate;
    const std::uint16_t* halfColours = half;
    // The show's own tables are simple per-channel rules, computed in vector form from
    // the halved sprite; other tables are walked as given.
    const bool computedBlend = saturate == saturateTable.data() && half == halfTable.data() && !spriteHalves.empty();
    const int spriteArea = spriteRows * spriteColumns;

    for (int i = 0; i < visible; ++i) {
        Vec3 v = lerp(sphere[static_cast<std::size_t>(i)], logo[static_cast<std::size_t>(i)], morph);
        turn.transform(v, v);
        v.z *= depthScale;
        add(v, offset, v);
        v.y = std::clamp(v.y, -12.0, 12.0);

        const double px = focal * v.x / v.z + centreX;
        const double py = focal * v.y / v.z + centreY;
        if (!projectable(px) || !projectable(py)) continue;
        const int sx = static_cast<int>(px);
        const int sy = static_cast<int>(py);

        // Depth shade: 31 ((z - 120) / 120)^2, clamped to 0..31: black at depth 120,
        // brightest at 0 and from 240 on. 0.0021527777... = 31 / 14400.
        const double z = std::fabs(v.z);
        double levelValue = (z * z - 240 * z + 14400) * 0.0021527777777777778;
        levelValue = std::clamp(levelValue, 0.0, 31.0);
        const std::uint16_t* shade = shadeTable + static_cast<int>(levelValue) * 256;

        // The sprite's top-left corner is (sx, sy); only pixels with 0 < X < screenWidth
        // and 0 < Y < screenHeight are drawn, so row 0 and column 0 of the frame never are.
        const int firstColumn = std::max(0, 1 - sx);
        const int endColumn = std::min(spriteColumns, screenWidth - sx);
        const int firstRow = std::max(0, 1 - sy);
        const int endRow = std::min(spriteRows, screenHeight - sy);
        if (firstColumn >= endColumn || firstRow >= endRow) continue;
        // Additive: every sprite pixel is added with per-channel saturation.
        if (computedBlend) {
            const std::uint16_t* halves = spriteHalves.data() + static_cast<int>(levelValue) * spriteArea;
            const bool wholeRows = firstColumn == 0 && endColumn == kVectorRow && spriteColumns == kVectorRow;
            for (int r = firstRow; r < endRow; ++r) {
                const std::uint16_t* rowHalves = halves + r * spriteColumns;
                std::uint16_t* target = dst + static_cast<std::ptrdiff_t>(sy + r) * screenWidth + sx;
                if (wholeRows) {
                    addHalvesSaturated8(target, rowHalves);
                } else {
                    for (int c = firstColumn; c < endColumn; ++c) {
                        target[c] = saturateHalves(static_cast<std::uint16_t>(halveColour(target[c]) + rowHalves[c]));
                    }
                }
            }
            continue;
        }
        for (int r = firstRow; r < endRow; ++r) {
            const std::uint8_t* source = star.pixels + r * star.bpl;
            std::uint16_t* target = dst + static_cast<std::ptrdiff_t>(sy + r) * screenWidth + sx;
            for (int c = firstColumn; c < endColumn; ++c) {
                target[c] = saturateColours[halfColours[shade[source[c]]] + halfColours[target[c]]];
            }
        }
    }
}
