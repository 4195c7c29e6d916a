// Scene 1 (73 to 128 s): a deformed texture plane centred on a focus point that
// spirals out from the middle, its colours scaled every frame by the colour found around
// that point in the previous frame (the picture feeds back on itself); the full-screen
// logo added on top with saturation; a ribbon of 1024 points turning in 3D and morphing
// through four shapes; the word script; a light gamma flicker. Shown through the motion
// blur.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "app/word_script.h"
#include "fx/blend.h"
#include "fx/colour_tables.h"
#include "fx/effect_images.h"
#include "fx/line.h"
#include "gfx/screen.h"
#include "math/ribbon.h"

namespace show {

namespace {

constexpr float kFocusSpiralRate = 35.0f;     // pixels a second, up to kFocusRadius
constexpr float kFocusRadius = 140.0f;
constexpr float kProbeHalf = 4.0f;            // the probe box reaches 4 pixels each way
constexpr int kTintLevel = 30;                // shade level of the grid's colours
constexpr float kGridRate = 0.25f;            // computeGrid's animation parameter per second
constexpr float kMorphSeconds = 10.0f;        // a shape pair every 10 s
constexpr float kMorphRate = 0.2f;            // the blend takes 5 s of the 10
constexpr int kLastMorphIndex = 2;
constexpr float kOverlayRate = 15.0f;         // overlay levels a second, up to 31
constexpr int kOverlayTopLevel = 31;
constexpr float kRibbonTurn = 6.28f;          // the single-precision 6.28 (6.2800002098...)
constexpr int kRibbonCentreY = 195;
constexpr double kRibbonFocal = 32.0;
constexpr double kRibbonDepth = 62.0;         // every point lies within 61 of the origin
constexpr int kRibbonMark = 3;                // marks sit 3 pixels up-left and down-right
constexpr double kRibbonShade = 5.0;          // grey per unit of depth from the centre plane
constexpr int kFlickerBase = 90;              // gamma 90..99 %

// A ribbon point projected to the screen, with the depth that shades its segment.
struct ProjectedPoint {
    int x;
    int y;
    double z;
};

// Point i of the blend of shapes k and k + 1, turned and projected.
ProjectedPoint project(const RibbonShapes& shapes, const Matrix3& matrix, int k, int i, float phase, int centreX) {
    Vec3 p;
    curvePoint(shapes, p, k, i, phase);
    matrix.transform(p, p);
    const double depth = p.z + kRibbonDepth;
    return ProjectedPoint{static_cast<int>(p.x * kRibbonFocal / depth + centreX),
                          static_cast<int>(p.y * kRibbonFocal / depth + kRibbonCentreY), p.z};
}

// Whether both ends of a segment may be drawn.
bool onScreen(const ProjectedPoint& p) {
    // The right and bottom edges themselves pass: drawLine guards its own writes.
    return p.x >= 0 && p.x <= screenWidth && p.y >= 0 && p.y <= screenHeight;
}

// `overlay` made for `picture` (count pixels) in `colours`, remade only when they differ
// from last time. False when the frame is larger than the room the run made for it.
bool prepareOverlayImage(OverlayImage& overlay, const std::uint8_t* picture, int count,
                         const std::uint16_t* colours) {
    if (count < 0 || static_cast<std::size_t>(count) > overlay.pixels.size()) return false;
    std::uint16_t halves[256];
    for (int i = 0; i < 256; ++i) halves[i] = halveColour(colours[i]);
    if (picture == overlay.picture && count == overlay.count &&
        std::memcmp(halves, overlay.halves, sizeof halves) == 0) {
        return true;
    }
    std::uint16_t* const image = overlay.pixels.data();
    for (int k = 0; k < count; ++k) image[k] = halves[picture[k]];
    std::memcpy(overlay.halves, halves, sizeof halves);
    overlay.picture = picture;
    overlay.count = count;
    return true;
}

// Writes `colour` at (x, y) when its linear index lies inside the frame.
void mark(std::uint16_t* dst, int x, int y, std::uint16_t colour) {
    const int k = y * screenWidth + x;
    if (k >= 0 && k < screenPixels) dst[k] = colour;
}

}  // namespace

void computeTint(const std::uint16_t* frame, const std::uint16_t* shades, float fx, float fy, std::uint16_t* tint) {
    int x0 = static_cast<int>(fx - kProbeHalf);
    int x1 = static_cast<int>(fx + kProbeHalf);
    int y0 = static_cast<int>(fy - kProbeHalf);
    int y1 = static_cast<int>(fy + kProbeHalf);
    if (x0 < 1) x0 = 0;
    if (y0 < 1) y0 = 0;
    if (x1 >= screenWidth) x1 = screenWidth;
    if (y1 >= screenHeight) y1 = screenHeight;

    // Red bits 11-15, the upper five bits of green (6-10), blue bits 0-4.
    int sumRed = 0;
    int sumGreen = 0;
    int sumBlue = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint16_t* row = frame + y * screenWidth;
        for (int x = x0; x < x1; ++x) {
            sumRed += row[x] >> 11;
            sumGreen += (row[x] >> 6) & 31;
            sumBlue += row[x] & 31;
        }
    }
    const double n = std::sqrt(static_cast<double>(sumRed * sumRed + sumGreen * sumGreen + sumBlue * sumBlue));
    if (n == 0.0) {
        // Only black around the focus point: the plane is drawn black this frame.
        std::fill(tint, tint + 256, std::uint16_t{0});
        return;
    }
    const double kRed = sumRed / n;
    const double kGreen = sumGreen / n;
    const double kBlue = sumBlue / n;
    for (int i = 0; i < 256; ++i) {
        const std::uint16_t c = shades[i];
        const int red = static_cast<int>((c >> 11) * kRed);
        const int green = static_cast<int>(((c >> 6) & 31) * kGreen);
        const int blue = static_cast<int>((c & 31) * kBlue);
        // The five-bit green goes back into bits 5-9, one place below where it was read:
        // the tinted plane carries green at half its weight.
        tint[i] = static_cast<std::uint16_t>((red << 11) | (green << 5) | blue);
    }
}

void drawRibbon(std::uint16_t* dst, const RibbonShapes& shapes, const Matrix3& matrix, int k, float phase) {
    const int centreX = static_cast<int>(screenWidth * 0.5) - 5;
    // Each point is projected once and serves as the end of one segment and the start
    // of the next.
    ProjectedPoint p = project(shapes, matrix, k, 0, phase, centreX);
    for (int j = 0; j < kRibbonPoints - 1; ++j) {
        const ProjectedPoint q = project(shapes, matrix, k, j + 1, phase, centreX);
        if (onScreen(p) && onScreen(q)) {
            // Points far in front of or behind the centre plane are brighter.
            const double shade = std::min(std::fabs(q.z) * kRibbonShade, 255.0);
            const std::uint16_t colour = greyRamp[static_cast<int>(shade)];
            mark(dst, p.x - kRibbonMark, p.y - kRibbonMark, colour);
            mark(dst, q.x - kRibbonMark, q.y - kRibbonMark, colour);
            mark(dst, p.x + kRibbonMark, p.y + kRibbonMark, colour);
            mark(dst, q.x + kRibbonMark, q.y + kRibbonMark, colour);
            drawLine(dst, p.x, p.y, q.x, q.y, colour);
        }
        p = q;
    }
}

void gridSceneFrame(const ShowAssets& assets, ShowRun& run, double t) {
    GridSceneState& gridScene = run.grid;
    std::uint16_t* const frame = run.frame.data();
    const BmpImage& gridTexture = assets.gridTexture;
    const BmpImage& overlayLogo = assets.overlayLogo;
    const float s = static_cast<float>(t - kOpeningEnd);

    // The focus point spirals out from the middle to a circle of radius 140 in 4 s.
    const float angle = s * 2.0f / 3.0f;  // radians: one turn every 3 pi s
    const float radius = std::min(kFocusSpiralRate * s, kFocusRadius);
    const int cx = static_cast<int>(screenWidth * 0.5);
    const int cy = static_cast<int>(screenHeight * 0.5);
    const float fx = static_cast<float>(std::sin(static_cast<double>(angle)) * radius + cx);
    const float fy = static_cast<float>(std::cos(static_cast<double>(angle)) * radius + cy);

    GridPoint* const deformGrid = run.deformGrid.data();
    computeGrid(s * kGridRate, fx, fy, deformGrid);
    // The probe reads the previous frame: nothing has been drawn in this one yet.
    computeTint(frame, assets.gridShades + kTintLevel * 256, fx, fy, gridScene.tint);
    const std::uint8_t* texels = isTexture256(gridTexture) ? gridTexture.pixels : blankTexture();

    // The phase comes from the index before it is raised, the ribbon reads the index
    // after: the frame that raises it shows the far shape of the new pair.
    const float u = s - kMorphSeconds * static_cast<float>(gridScene.morphIndex);
    if (u > kMorphSeconds && gridScene.morphIndex < kLastMorphIndex) ++gridScene.morphIndex;
    gridScene.ribbonPhase = u * kMorphRate;

    // The plane, and the overlay logo added on top: it rises to full strength (level 31)
    // in about 2.07 s. Where the blocks cover the whole frame both go in one pass.
    const int level = std::clamp(static_cast<int>(s * kOverlayRate), 0, kOverlayTopLevel);
    const bool overlay = overlayLogo.pixels != nullptr && overlayLogo.bits == 8 &&
                         overlayLogo.width == screenWidth && std::abs(overlayLogo.height) == screenHeight &&
                         overlayLogo.bpl == screenWidth;
    const std::uint16_t* overlayColours = assets.overlayShades + level * 256;
    const int cols = screenWidth / kGridBlockSize;
    const int rows = screenHeight / kGridBlockSize;
    const bool whole = cols * kGridBlockSize == screenWidth && rows * kGridBlockSize == screenHeight;
    if (overlay && whole && prepareOverlayImage(gridScene.overlay, overlayLogo.pixels, screenPixels, overlayColours)) {
        drawGridAddingHalves(deformGrid, frame, gridScene.tint, texels, cols, rows, screenWidth,
                             gridScene.overlay.pixels.data());
    } else {
        drawGrid(deformGrid, frame, gridScene.tint, texels, cols, rows, screenWidth);
        if (overlay) addPictureSaturated(frame, overlayLogo.pixels, overlayColours, screenPixels);
    }

    // rotationX . rotationY . rotationZ, built with two products.
    const double a = s * 0.0625;
    const Matrix3 rx = rotationX(std::sin(s * 0.125) * kRibbonTurn);
    const Matrix3 ry = rotationY(std::cos(a) * kRibbonTurn);
    const Matrix3 rz = rotationZ(std::sin(a) * -kRibbonTurn);
    Matrix3 xy;
    rx.multiply(xy, ry);
    xy.multiply(gridScene.ribbonMatrix, rz);
    drawRibbon(frame, assets.ribbonShapes, gridScene.ribbonMatrix, gridScene.morphIndex,
               gridScene.ribbonPhase);

    if (t > kGridSceneEnd) {
        run.scene = 2;
        run.blur.reset();  // the star scene comes up from black
    }

    runWordScript(assets, run, s);

    setGamma(GammaOp::Scale, run.random.next() % 10 + kFlickerBase);
    run.blur.apply(frame);
}

}  // namespace show
