// The three 256 x 256 textures: grid plane (IDB_TEXTURE1), floor and ceiling
// (IDB_TEXTURE2), tunnel wall (IDB_TEXTURE3).
//
// All three repeat every 256 pixels in both directions: the effects wrap their texture
// coordinates by masking, so every motif sits on a grid that divides 256 and every
// distance is measured on the torus. Each palette is a cool ramp (entries 0-127) and a
// warm ramp (128-255), so the 32 shade levels darken every colour along its own hue.
#include <cmath>
#include <functional>

#include "art/art.h"
#include "art/art_math.h"
#include "art/art_theme.h"

namespace art {

namespace {

constexpr int kSize = 256;

using theme::cool;
using theme::coolWarmPalette;
using theme::warm;

// Renders a tile-able texture by averaging 3 x 3 samples a pixel of `paint` (u, v in
// texture pixels, 0..256).
IndexedPicture renderTexture(const std::function<Rgb(double, double)>& paint, const Palette& palette) {
    Image image(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Rgb sum;
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) sum = sum + paint(x + (sx + 0.5) / 3.0, y + (sy + 0.5) / 3.0);
            image.at(x, y) = sum * (1.0 / 9.0);
        }
    }
    IndexedPicture picture;
    picture.width = kSize;
    picture.height = kSize;
    picture.palette = palette;
    picture.indices = quantize(image, palette);
    return picture;
}

// Light falls from the top left: how much a surface tilted towards (nx, ny) catches it.
double lightFrom(double nx, double ny) { return (-nx - ny) * 0.70710678; }

// --- IDB_TEXTURE1: polar targets, seen through the grid's inversion -----------------
//
// The grid effect maps the screen around its focus point onto texture coordinates of at
// most about 36 texels around texel (0, 0): the focus itself shows the middle, and the
// rest of the screen shows one ring of the texture, whose radius swings between 0 and
// 36 texels as the effect animates, stretched into rays. So the texture carries a polar
// chequer centred on (0, 0): sectors alternate light and dark and shift by half a sector
// from one ring band to the next, which turns into rays that flip as the ring sweeps
// through the bands. The same target repeats on a 128-texel lattice so that the picture
// tiles; the spaces between the targets hold bevelled diamonds.

constexpr double kTargetSpacing = 128.0;
constexpr double kCoreRadius = 5.0;
constexpr double kBandWidth = 6.0;
constexpr int kBands = 8;
constexpr int kSectors = 16;
constexpr double kTargetRadius = kCoreRadius + kBands * kBandWidth;  // 53

// Colour of the grid texture at texel position (u, v).
Rgb gridPaint(double u, double v) {
    const double dx = wrapDelta(u, 0.0, kTargetSpacing), dy = wrapDelta(v, 0.0, kTargetSpacing);
    const double r = std::sqrt(dx * dx + dy * dy);

    if (r < kCoreRadius) return warm(0.99 - 0.08 * r / kCoreRadius);  // white-hot centre
    if (r < kTargetRadius) {
        const int band = static_cast<int>((r - kCoreRadius) / kBandWidth);
        const double within = (r - kCoreRadius - band * kBandWidth) / kBandWidth;  // 0..1 across the band
        const double profile = detSin(kPi * within);
        const double turn = (detAtan2(dy, dx) + kPi) / kTwoPi;  // 0..1 around
        const double sector = turn * kSectors + ((band & 1) != 0 ? 0.5 : 0.0);
        const bool light = (static_cast<int>(std::floor(sector)) & 1) == 0;
        if (!light) return cool(0.1 + 0.1 * profile);
        // The leading edge of each light sector catches a highlight: crisp lines along
        // the rays on screen.
        const double intoSector = sector - std::floor(sector);
        if (intoSector < 0.1) return (band & 1) == 0 ? cool(0.97) : warm(0.95);
        // Light sectors: cool in even bands, warm in odd ones, brightest mid-band and
        // fading a little towards the rim.
        const double fade = 1.0 - 0.25 * (r / kTargetRadius);
        return (band & 1) == 0 ? cool((0.5 + 0.45 * profile) * fade + 0.05) : warm((0.46 + 0.48 * profile) * fade + 0.05);
    }
    // Rim of the target: a lit ring, then the dark field.
    if (r < kTargetRadius + 3.0) return cool(0.7 - 0.15 * (r - kTargetRadius));
    // Bevelled diamonds half way between the targets, lit from the top left.
    const double ex = wrapDelta(u, 64.0, kTargetSpacing), ey = wrapDelta(v, 64.0, kTargetSpacing);
    const double diamond = std::fabs(ex) + std::fabs(ey);
    if (diamond < 16.0) {
        if (diamond < 8.0) return warm(0.7 - 0.02 * diamond);
        const double nx = ex >= 0 ? 1.0 : -1.0, ny = ey >= 0 ? 1.0 : -1.0;
        return cool(0.45 + 0.3 * lightFrom(nx * 0.70710678, ny * 0.70710678));
    }
    // Dark field with a faint diagonal weave.
    const double weave = std::fabs(wrapDelta(u + v, 0.0, 16.0)) < 1.0 || std::fabs(wrapDelta(u - v, 0.0, 16.0)) < 1.0 ? 0.05 : 0.0;
    return cool(0.12 + weave);
}

// --- IDB_TEXTURE2: floor panels with circuitry, vents and chips ----------------------

enum class Motif { Circuit, Vent, Chip };

// Hand-placed so that no two neighbours (the texture wraps) repeat a motif in a row.
const Motif kFloorMotifs[4][4] = {
    {Motif::Circuit, Motif::Vent, Motif::Circuit, Motif::Chip},
    {Motif::Chip, Motif::Circuit, Motif::Vent, Motif::Circuit},
    {Motif::Circuit, Motif::Chip, Motif::Circuit, Motif::Vent},
    {Motif::Vent, Motif::Circuit, Motif::Chip, Motif::Circuit},
};

struct Trace {
    std::vector<Vec2> points;  // panel-local, 0..64
};

// A bus of three parallel traces turning through 45 degrees, with two lone vias; the
// circuit panels show it in four orientations.
const std::vector<Trace>& busLayout() {
    static const std::vector<Trace> traces = {
        {{{12, 14}, {30, 14}, {40, 24}, {40, 52}}},
        {{{12, 24}, {26, 24}, {32, 30}, {32, 52}}},
        {{{12, 34}, {20, 34}, {24, 38}, {24, 52}}},
        {{{50, 40}}},
        {{{50, 50}}},
    };
    return traces;
}

// The bus layout turned for panel number `panel` (0..15).
std::vector<Trace> panelTraces(int panel) {
    std::vector<Trace> out;
    const int turn = panel % 4;
    for (const Trace& t : busLayout()) {
        Trace turned;
        for (const Vec2& p : t.points) {
            Vec2 q = p;
            if (turn == 1) q = {64 - p.y, p.x};
            if (turn == 2) q = {64 - p.x, 64 - p.y};
            if (turn == 3) q = {p.y, 64 - p.x};
            turned.points.push_back(q);
        }
        out.push_back(turned);
    }
    return out;
}

// Distance from (px, py) to the segment ab.
double segDist(double px, double py, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
    t = clamp01(t);
    const double cx = a.x + t * dx - px, cy = a.y + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

// Colour of the floor texture at texel position (u, v).
Rgb floorPaint(double u, double v) {
    static const std::vector<std::vector<Trace>> traces = [] {
        std::vector<std::vector<Trace>> all;
        for (int p = 0; p < 16; ++p) all.push_back(panelTraces(p));
        return all;
    }();
    const int tx = static_cast<int>(u) / 64, ty = static_cast<int>(v) / 64;
    const double lu = u - tx * 64, lv = v - ty * 64;
    const double edge = std::fmin(std::fmin(lu, 64 - lu), std::fmin(lv, 64 - lv));

    // Panel frame: dark seam, then a thin lit rim on the top and left sides.
    if (edge < 1.5) return cool(0.04);
    if (edge < 4.0) {
        const bool lit = edge == lu || edge == lv;
        return cool(lit ? 0.62 : 0.2);
    }
    // Brushed base plate: a soft vertical gradient, lighter at the top of each panel.
    Rgb base = cool(0.2 - 0.06 * (lv / 64.0));

    switch (kFloorMotifs[ty][tx]) {
        case Motif::Circuit: {
            const auto& list = traces[static_cast<std::size_t>(ty * 4 + tx)];
            double best = 1e9;
            double padBest = 1e9;
            for (const Trace& t : list) {
                for (std::size_t i = 0; i + 1 < t.points.size(); ++i) best = std::fmin(best, segDist(lu, lv, t.points[i], t.points[i + 1]));
                for (const Vec2& end : {t.points.front(), t.points.back()}) {
                    padBest = std::fmin(padBest, std::sqrt((lu - end.x) * (lu - end.x) + (lv - end.y) * (lv - end.y)));
                }
            }
            if (padBest < 4.2) {
                if (padBest < 1.6) return cool(0.08);
                return cool(0.86);
            }
            const double trace = 1.0 - smoothstep(1.2, 2.0, best);
            const double glow = detExp(-best * 0.45) * 0.12;
            return mixRgb(cool(0.2 + glow), cool(0.6), trace);
        }
        case Motif::Vent: {
            // Five horizontal slots with a glowing warm interior.
            const double inX = smoothstep(12, 14, lu) * (1 - smoothstep(50, 52, lu));
            const double slot = std::fmod(lv - 10.0 + 64.0, 9.0);
            const bool rows = lv > 10 && lv < 55;
            if (rows && inX > 0 && slot < 5.0) {
                const double depth = 1.0 - std::fabs(slot - 2.5) / 2.5;
                return mixRgb(base, warm(0.35 + 0.3 * depth), inX);
            }
            if (rows && inX > 0 && slot < 6.0) return cool(0.5);  // lit lip under each slot
            return base;
        }
        case Motif::Chip: {
            // A square chip with a glowing die and pins on all four sides.
            const double cx = std::fabs(lu - 32), cy = std::fabs(lv - 32);
            const double body = std::fmax(cx, cy);
            if (body < 15.0) {
                if (body < 6.0) return warm(0.78 - 0.06 * body);
                if (body > 13.5) return cool(0.45);
                return warm(0.16);
            }
            if (body < 21.0) {
                const double along = cx > cy ? lv : lu;
                const double pin = std::fmod(along - 32 + 64 + 2, 6.0);
                const double across = std::fmin(cx, cy);
                if (pin < 3.0 && across < 13.0) return cool(0.7);
            }
            return base;
        }
    }
    return base;
}

// --- IDB_TEXTURE3: tunnel wall, columns = depth, rows = angle ------------------------
//
// The tunnel shows most of the screen with depth bytes 230..250, so the outer part of
// the frame always holds about twenty neighbouring columns stretched into rays, while
// the rest of the texture crowds into the middle. Every 32 columns carry one section:
// a ring of light, a metal rib, then dark wall panels with small lamps. As the depth
// offset runs, each ring leaves the centre and sweeps out past the edge of the screen.
// Along the angle (rows) the wall is divided into 32-row segments, about 24 around.

// Colour of the tunnel texture at texel position (u = depth, v = angle).
Rgb tunnelPaint(double u, double v) {
    const double p = std::fmod(u, 32.0);  // position in the section
    const double q = std::fmod(v, 32.0);  // position in the segment
    const int section = static_cast<int>(u / 32.0);
    const double joint = std::fmin(q, 32.0 - q);  // distance to the segment joint

    if (p < 3.0) {
        // Ring light: white core, broken only at the segment joints.
        if (joint < 1.0) return cool(0.2);
        return cool(0.96 - 0.25 * std::fabs(p - 1.5) / 1.5);
    }
    if (p < 12.0) {
        // Rib: rounded metal, lit on the side facing the ring light, bolts per segment.
        const double x = (p - 3.0) / 9.0;
        const double bump = detSin(kPi * x);
        const double bolt = std::sqrt((p - 7.5) * (p - 7.5) + (q - 16.0) * (q - 16.0));
        if (bolt < 1.8) return cool(0.78);
        if (joint < 1.0) return cool(0.12);
        return cool(0.2 + 0.3 * bump + 0.18 * (1.0 - x));
    }
    // Wall panels: dark, a faint glow from the ring light ahead, lit joint edges.
    if (joint < 1.2) return cool(0.04);
    double t = 0.12 + 0.06 * detExp(-(p - 12.0) / 4.0);
    if (joint < 2.6) t += 0.1;
    Rgb wall = cool(t);
    // Greeble lines along the depth on both sides of the lamp.
    if ((std::fabs(q - 8.0) < 0.7 || std::fabs(q - 24.0) < 0.7) && p > 14.0 && p < 30.0) wall = cool(t + 0.1);
    // Lamps: short, so that they stay points near the centre and short streaks outside.
    const double lx = (p - 22.0) / 2.2, ly = (q - 16.0) / 3.0;
    const double lamp = lx * lx + ly * ly;
    const bool warmLamp = (section & 1) == 0;
    if (lamp < 1.0) return warmLamp ? warm(0.95 - 0.25 * lamp) : cool(0.95 - 0.25 * lamp);
    const double halo = detExp(-lamp * 0.6) * 0.6;
    return mixRgb(wall, warmLamp ? warm(0.55) : cool(0.6), halo);
}

}  // namespace

IndexedPicture makeGridTexture() { return renderTexture(gridPaint, coolWarmPalette()); }
IndexedPicture makeFloorTexture() { return renderTexture(floorPaint, coolWarmPalette()); }
IndexedPicture makeTunnelTexture() { return renderTexture(tunnelPaint, coolWarmPalette()); }

}  // namespace art
