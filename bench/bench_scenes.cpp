// One frame of each scene at a chosen time of the show, with the real pictures and
// tables, beside a plain copy of one frame (393,216 bytes) measured in the same run, so
// the figures read as "n memcpys"; and the start-up without the tune.
//
// The frames are drawn and blended into the blur buffer as in the show; no display is
// set up, so the blit itself (the platform's conversion for the screen) is not counted.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frame_baseline.h"
#include "app/demo.h"
#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "gfx/screen.h"
#include "music/music.h"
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

// The show's silent tune and its assets, loaded once.
Music& silentTune() {
    static Music* tune = new Music;
    return *tune;
}

const show::ShowAssets& loadedShow() {
    static const show::ShowAssets* assets = [] {
        platform::setCurrent(&silentPlatform());
        publishScreenSize(kWidth, kHeight);
        return demoStartup(silentTune()).release();
    }();
    platform::setCurrent(&silentPlatform());
    return *assets;
}

// A run of the show at its start values, its clock started.
std::unique_ptr<show::ShowRun> freshRun() {
    loadedShow();
    auto run = std::make_unique<show::ShowRun>();
    run->timer.init();
    return run;
}

// Scene 0 at 30 s: the tunnel at full brightness, sparks and scratches, the blur.
void BM_OpeningAt30(benchmark::State& state) {
    const show::ShowAssets& assets = loadedShow();
    const auto run = freshRun();
    for (auto _ : state) {
        show::openingFrame(assets, *run, 30.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpeningAt30);

// Scene 0 at 60 s: the tunnel, the standing title logo, the blur.
void BM_OpeningAt60(benchmark::State& state) {
    const show::ShowAssets& assets = loadedShow();
    const auto run = freshRun();
    for (auto _ : state) {
        show::openingFrame(assets, *run, 60.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpeningAt60);

// Scene 1 at 100 s: tint, grid, overlay, ribbon (shape 3), the word "OLD", the blur.
void BM_GridSceneAt100(benchmark::State& state) {
    const show::ShowAssets& assets = loadedShow();
    const auto run = freshRun();
    for (auto _ : state) {
        show::gridSceneFrame(assets, *run, 100.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GridSceneAt100);

// Scene 2 at 135 s: the floor and ceiling, all 800 stars, the blur.
void BM_StarSceneAt135(benchmark::State& state) {
    const show::ShowAssets& assets = loadedShow();
    const auto run = freshRun();
    for (auto _ : state) {
        show::starSceneFrame(assets, *run, 135.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StarSceneAt135);

// The whole start-up except the tune (no wave device): pictures, tables, objects.
void BM_StartupWithoutTune(benchmark::State& state) {
    loadedShow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(demoStartup(silentTune()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartupWithoutTune)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
