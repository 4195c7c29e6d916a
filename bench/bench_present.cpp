// Per-frame costs of showing a frame, each beside a plain copy of one frame measured in
// the same run: the motion-blur blend (target: at most 2x the copy) and the RGB565 to
// screen conversion through a non-identity gamma ramp (target: at most 4x the copy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frame_baseline.h"
#include "fx/motion_blur.h"
#include "gfx/screen.h"
#include "platform/screen_convert.h"

namespace {

constexpr int kWidth = bench::kFrameWidth;
constexpr int kHeight = bench::kFrameHeight;

std::vector<std::uint16_t> testFrame() {
    std::vector<std::uint16_t> frame(kWidth * kHeight);
    std::uint32_t state = 1;
    for (auto& pixel : frame) {
        state = state * 214013u + 2531011u;
        pixel = static_cast<std::uint16_t>(state >> 16);
    }
    return frame;
}

platform::GammaRamp rampAt(int percent) {
    platform::GammaRamp ramp = platform::identityGammaRamp();
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = static_cast<std::uint16_t>(ramp.red[i] * percent / 100);
        ramp.green[i] = static_cast<std::uint16_t>(ramp.green[i] * percent / 100);
        ramp.blue[i] = static_cast<std::uint16_t>(ramp.blue[i] * percent / 100);
    }
    return ramp;
}

void BM_MotionBlurBlend(benchmark::State& state) {
    publishScreenSize(kWidth, kHeight);
    MotionBlur blur;
    blur.init();
    const auto frame = testFrame();
    for (auto _ : state) {
        blur.blend(frame.data());
        benchmark::DoNotOptimize(blur.pixels());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kFrameSize));
}
BENCHMARK(BM_MotionBlurBlend);

// A fade in progress: the ramp is the same from frame to frame (table built once).
void BM_ConvertWithRamp(benchmark::State& state) {
    auto converter = std::make_unique<platform::ScreenConverter>();
    converter->setRamp(rampAt(90));
    const auto frame = testFrame();
    std::vector<std::uint32_t> screen(frame.size());
    for (auto _ : state) {
        converter->convert(frame.data(), kWidth, kHeight, kWidth, screen.data(), kWidth);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kFrameSize));
}
BENCHMARK(BM_ConvertWithRamp);

// The same along each path this processor offers (0 plain, 1 SSSE3, 2 AVX2, 3 AVX-512
// VBMI): what a processor without the faster ones would take.
void BM_ConvertWithRampVia(benchmark::State& state) {
    const auto path = static_cast<platform::ScreenConverter::Path>(state.range(0));
    if (static_cast<int>(path) > static_cast<int>(platform::ScreenConverter::bestPath())) {
        state.SkipWithError("this processor does not have that path");
        return;
    }
    auto converter = std::make_unique<platform::ScreenConverter>();
    converter->setRamp(rampAt(90));
    const auto frame = testFrame();
    std::vector<std::uint32_t> screen(frame.size());
    for (auto _ : state) {
        converter->convertVia(path, frame.data(), kWidth, kHeight, kWidth, screen.data(), kWidth);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kFrameSize));
}
BENCHMARK(BM_ConvertWithRampVia)->DenseRange(0, 3);

// The flicker: a different ramp every frame, so the table is rebuilt before each frame.
void BM_ConvertWithChangingRamp(benchmark::State& state) {
    auto converter = std::make_unique<platform::ScreenConverter>();
    const platform::GammaRamp ramps[2] = {rampAt(90), rampAt(97)};
    const auto frame = testFrame();
    std::vector<std::uint32_t> screen(frame.size());
    int which = 0;
    for (auto _ : state) {
        converter->setRamp(ramps[which ^= 1]);
        converter->convert(frame.data(), kWidth, kHeight, kWidth, screen.data(), kWidth);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kFrameSize));
}
BENCHMARK(BM_ConvertWithChangingRamp);

// The table rebuild alone (what a new ramp costs before the frame's conversion).
void BM_RebuildTable(benchmark::State& state) {
    auto converter = std::make_unique<platform::ScreenConverter>();
    const platform::GammaRamp ramps[2] = {rampAt(90), rampAt(97)};
    int which = 0;
    for (auto _ : state) {
        converter->setRamp(ramps[which ^= 1]);
        benchmark::DoNotOptimize(converter->pixel(0x1234));
    }
}
BENCHMARK(BM_RebuildTable);

}  // namespace

BENCHMARK_MAIN();
