// One frame of each scene at a chosen time of the show, with the real pictures and
// tables, beside a plain copy of one frame (393,216 bytes) measured in the same run, so
// the figures read as "n memcpys"; and the start-up without the tune.
//
// The frames are drawn and blended into the blur buffer as in the show; no display is
// set up, so the blit itself (the platform's conversion for the screen) is not counted.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "frame_baseline.h"
#include "app/demo.h"
#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "app/timer.h"
#include "gfx/screen.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr int kWidth = bench::kFrameWidth;
constexpr int kHeight = bench::kFrameHeight;

// A headless platform without a wave device: the start-up then skips loading the tune.
platform::HeadlessPlatform& silentPlatform() {
    static platform::HeadlessPlatform* instance = [] {
        platform::HeadlessConfig config;
        config.waveOutFails = true;
        return new platform::HeadlessPlatform(config);
    }();
    return *instance;
}

// The show loaded once, its state at the start values.
void setUpShow() {
    static bool loaded = false;
    platform::setCurrent(&silentPlatform());
    if (!loaded) {
        publishScreenSize(kWidth, kHeight);
        demoStartup();
        loaded = true;
    }
    show::resetShow();
    show::deformGrid.assign(static_cast<std::size_t>(gridPointCount()), GridPoint{0, 0});
    Timer::init();
}

// Scene 0 at 30 s: the tunnel at full brightness, sparks and scratches, the blur.
void BM_OpeningAt30(benchmark::State& state) {
    setUpShow();
    for (auto _ : state) {
        show::openingFrame(30.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpeningAt30);

// Scene 0 at 60 s: the tunnel, the standing title logo, the blur.
void BM_OpeningAt60(benchmark::State& state) {
    setUpShow();
    for (auto _ : state) {
        show::openingFrame(60.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpeningAt60);

// Scene 1 at 100 s: tint, grid, overlay, ribbon (shape 3), the word "OLD", the blur.
void BM_GridSceneAt100(benchmark::State& state) {
    setUpShow();
    for (auto _ : state) {
        show::gridSceneFrame(100.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GridSceneAt100);

// Scene 2 at 135 s: the floor and ceiling, all 800 stars, the blur.
void BM_StarSceneAt135(benchmark::State& state) {
    setUpShow();
    for (auto _ : state) {
        show::starSceneFrame(135.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StarSceneAt135);

// The whole start-up except the tune (no wave device): pictures, tables, objects.
void BM_StartupWithoutTune(benchmark::State& state) {
    setUpShow();
    for (auto _ : state) {
        demoStartup();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartupWithoutTune)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
