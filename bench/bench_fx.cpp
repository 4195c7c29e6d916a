// The effect renderers over a full 512 x 384 frame, each beside a plain copy of one
// frame (393,216 bytes) measured in the same run, so the figures read as "n memcpys".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_baseline.h"
#include "fx/blend.h"
#include "fx/colour_tables.h"
#include "fx/floor_plane.h"
#include "fx/grid.h"
#include "fx/star_morph.h"
#include "fx/tunnel.h"
#include "gfx/screen.h"

namespace {

constexpr int kWidth = bench::kFrameWidth;
constexpr int kHeight = bench::kFrameHeight;
constexpr int kPixels = bench::kFramePixels;

// A 256 x 256 picture with a grey-to-blue palette and an uneven pattern, so that the
// texture reads are spread like the real ones.
struct Picture {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(1024);
    BmpImage image;
    // The image fields below hold raw pointers into `pixels` and `palette`, so `image` is usable
    // only while this Picture lives.
    Picture(int width, int height) : pixels(static_cast<std::size_t>(width) * height) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The value stays within 127.5 ± 64 ± 63, that is 0.5 to 254.5, so the cast to a
                // byte never wraps.
                const double v = 127.5 + 64 * std::sin(x * 0.098) + 63 * std::cos(y * 0.196 + x * 0.01);
                pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v);
            }
        }
        // The palette has four bytes per entry (1024 = 256 × 4); only the first three of each
        // entry are set, and the fourth stays zero.
        for (int p = 0; p < 256; ++p) {
            palette[4 * p] = static_cast<std::uint8_t>(p / 2);
            palette[4 * p + 1] = static_cast<std::uint8_t>(p / 3);
            palette[4 * p + 2] = static_cast<std::uint8_t>(p);
        }
        image.width = width;
        image.height = height;
        image.bits = 8;
        // Eight bits per pixel means one byte each, so a line holds exactly `width` bytes.
        image.bpl = width;
        image.pixels = pixels.data();
        image.palette = palette.data();
    }
};

// Every benchmark calls this first, so the effects' set-up sees the 512 × 384 size that the memcpy
// baseline also uses.
void setUpTables() {
    publishScreenSize(kWidth, kHeight);
}

void BM_Tunnel(benchmark::State& state) {
    setUpTables();
    Picture texture(256, 256);
    auto tunnel = std::make_unique<Tunnel>();
    tunnel->initTunnel(texture.image);
    std::vector<std::uint16_t> frame(kPixels);
    auto shading = std::make_unique<TunnelShading>();
    int offset = 0;
    for (auto _ : state) {
        tunnel->drawTunnel(frame.data(), offset, offset, 200, *shading);
        // Stepping the offset each iteration moves the texture reads, so a frame never repeats the
        // previous one.
        --offset;
        // This keeps the writes to `frame` from being optimised away, since nothing ever reads
        // them.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Tunnel);

void BM_GridWithComputeGrid(benchmark::State& state) {
    setUpTables();
    Picture texture(256, 256);
    std::vector<std::uint16_t> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = greyRamp[i];
    std::vector<GridPoint> grid(gridPointCount());
    std::vector<std::uint16_t> frame(kPixels);
    float s = 20.0f;
    for (auto _ : state) {
        // computeGrid runs inside the timed loop, so its cost is counted together with drawGrid.
        // The centre circles around (256, 192) with radius 100.
        computeGrid(s * 0.25f, 256.0f + 100.0f * std::sin(s), 192.0f + 100.0f * std::cos(s), grid.data());
        // The two counts passed here are 512 / 8 = 64 and 384 / 8 = 48.
        drawGrid(grid.data(), frame.data(), colours.data(), texture.pixels.data(), kWidth / 8, kHeight / 8, kWidth);
        s += 0.016f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GridWithComputeGrid);

void BM_Floor(benchmark::State& state) {
    setUpTables();
    Picture texture(256, 256);
    auto floor = std::make_unique<FloorPlane>();
    floor->setupFloor(texture.image);
    std::vector<std::uint16_t> frame(kPixels);
    FloorMotion motion;
    DemoRandom random;
    for (auto _ : state) {
        floor->drawFloor(frame.data(), 5.0, motion, random);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor);

void BM_Stars800(benchmark::State& state) {
    setUpTables();
    Picture sprite(8, 8);
    // Each row is the same: byte 255 at column 4, falling by 20 per column away from it, down to
    // 175 at column 0.
    for (int i = 0; i < 64; ++i) sprite.pixels[i] = static_cast<std::uint8_t>(255 - 20 * std::abs(i % 8 - 4));
    auto morph = std::make_unique<StarMorph>();
    morph->loadLogoPoints(nullptr, 0);  // the sphere for both sets
    morph->setStar(sprite.image);
    std::vector<std::uint16_t> frame(kPixels);
    float t = 5.0f;  // all 800 points visible
    for (auto _ : state) {
        morph->drawStarMorph(frame.data(), t, 1.0, t * 0.0625);
        t += 0.016f;
        // The wrap keeps t between 5 and 14.
        if (t > 14.0f) t = 5.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stars800);

void BM_OverlayBlend(benchmark::State& state) {
    setUpTables();
    Picture logo(kWidth, kHeight);
    std::vector<std::uint16_t> shades(kShadeTableSize);
    buildShadeTable(logo.image, shades.data());
    // Starting from a non-zero colour means the saturated add has something to add to, not just a
    // copy.
    std::vector<std::uint16_t> frame(kPixels, 0x4A69);
    for (auto _ : state) {
        // The table is read from entry 31 × 256 = 7936 onward, so buildShadeTable must have filled
        // at least that far.
        addPictureSaturated(frame.data(), logo.pixels.data(), shades.data() + 31 * 256, kPixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OverlayBlend);

}  // namespace

BENCHMARK_MAIN();
